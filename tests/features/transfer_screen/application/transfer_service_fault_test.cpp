// ctest: TIMEOUT 300
// The receiving side under faults: a peer that sends before anyone listens, symbolic links
// planted in the receive directory, lengths no one could mean, a file system that fills up. Each
// shows that the fault costs at most the item in flight and that the service goes on working.
#include "features/transfer_screen/application/transfer_service.h"

#include "features/discovery_screen/application/ws_server.h"
#include "features/transfer_screen/application/stream_format.h"
#include "support/fake_connection.h"
#include "support/python_peer.h"
#include "support/stream_items.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include <sys/resource.h>
#include <unistd.h>

using namespace wayfern;
using namespace wayfern::test;
namespace sf = wayfern::stream_format;

namespace {

// "text:<text>" or "in:<name>=<content>" (content read when the event arrives).
QString describe(const TransferEvent& event)
{
    if (const auto* text = std::get_if<TextEvent>(&event)) {
        return QStringLiteral("text:") + text->text;
    }
    const auto& entry = *std::get<FileEvent>(event).entry;
    return QStringLiteral("%1:%2=%3").arg(entry.isOutgoing ? QStringLiteral("out") : QStringLiteral("in"), entry.name,
                                           QString::fromUtf8(readAll(entry.path)));
}

struct Receiver {
    explicit Receiver(const QString& base = {})
        : dirs(std::make_shared<SystemStandardDirs>(base.isEmpty() ? temp.path() : base))
    {
    }
    QTemporaryDir temp;
    std::shared_ptr<SystemStandardDirs> dirs;
    TransferService service{TransferService::Deps{dirs, nullptr}};
    QStringList events;
    Subscription subscription = service.messageStream().listen([this](const TransferEvent& e) { events << describe(e); });

    QString receiveDir() { return dirs->receiveDirectory(); }
    QStringList filesOnDisk()
    {
        return QDir(receiveDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }
};

// Caps this process's address space a little above what it uses now, so that an attempt to
// allocate gigabytes fails (and the test with it) instead of passing unnoticed on a large machine.
// AddressSanitizer reserves terabytes of shadow memory up front, so under it the cap is skipped;
// its own allocator refuses absurd sizes instead.
class AddressSpaceCap final {
public:
    static constexpr rlim_t kMarginBytes = 512ull * 1024 * 1024;

    AddressSpaceCap()
    {
#if defined(__SANITIZE_ADDRESS__)
        _active = false;
#else
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &_before) != 0) {
            return;
        }
        const rlim_t used = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit capped = _before;
        capped.rlim_cur = std::min(_before.rlim_cur, used + kMarginBytes);
        _active = used > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
#endif
    }
    ~AddressSpaceCap()
    {
        if (_active) {
            setrlimit(RLIMIT_AS, &_before);
        }
    }
    bool active() const { return _active; }

private:
    rlimit _before{};
    bool _active = false;
};

}  // namespace

// Incoming sockets are published some event-loop turns before a screen connects the service to
// them; a peer may send at once, and may even be gone by then.
TEST(TransferServiceFaults, APeerThatSendsAtOnceLosesNothingBeforeTheServiceConnects)
{
    if (!pythonHasWebsockets()) {
        GTEST_SKIP() << kPython.toStdString() << " has no websockets module (Debian package python3-websockets)";
    }
    const struct {
        const char* row;
        int peerExpects;  // 0: the peer closes as soon as it has sent
    } rows[] = {{"peer stays for a reply", 1}, {"peer leaves right after sending", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        WsServer server;
        const int port = await(server.start());
        QList<ConnectionPtr> accepted;
        auto subscription = server.stream().listen([&](const ConnectionPtr& s) { accepted << s; });
        QTemporaryDir files;
        const QString attachment = files.filePath(QStringLiteral("early.bin"));
        {
            QFile f(attachment);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(200 * 1024, 'e'));
        }
        QStringList sends;
        for (int i = 1; i <= 20; ++i) {
            sends << QStringLiteral("--send") << QStringLiteral("text:item %1").arg(i);
        }
        sends << QStringLiteral("--send") << QStringLiteral("file:") + attachment << QStringLiteral("--send") << QStringLiteral("text:last");
        QProcess peer;
        peer.start(kPython, QStringList{wsPeerScript(), QStringLiteral("ws://127.0.0.1:%1").arg(port), QStringLiteral("--expect"),
                                        QString::number(row.peerExpects)} + sends);
        ASSERT_TRUE(waitUntil([&] { return !accepted.isEmpty(); }, 20000)) << peer.readAllStandardError().toStdString();
        const ConnectionPtr socket = accepted.first();
        // Everything the peer sends is in before the service is connected.
        const qint64 streamBytes = [&] {
            qint64 total = 0;
            for (int i = 1; i <= 20; ++i) {
                total += textItem(QStringLiteral("item %1").arg(i)).size();
            }
            return total + framed(sf::fileHeader(QStringLiteral("early.bin"), 200 * 1024)).size() + 200 * 1024 +
                   textItem(QStringLiteral("last")).size();
        }();
        ASSERT_TRUE(waitUntil([&] { return socket->heldBytes() == streamBytes; }, 20000)) << socket->heldBytes();
        if (row.peerExpects == 0) {
            ASSERT_TRUE(waitUntil([&] { return !socket->isOpen(); }, 20000));
        }
        spinFor(50);

        Receiver receiver;
        await(receiver.service.connect(socket));
        QStringList expected;
        for (int i = 1; i <= 20; ++i) {
            expected << QStringLiteral("text:item %1").arg(i);
        }
        expected << QStringLiteral("in:early.bin=") + QString(200 * 1024, QLatin1Char('e')) << QStringLiteral("text:last");
        ASSERT_TRUE(waitUntil([&] { return receiver.events.size() == expected.size(); }, 20000)) << receiver.events.size();
        EXPECT_EQ(receiver.events, expected);
        if (row.peerExpects > 0) {
            receiver.service.sendText(QStringLiteral("reply"));
        }
        ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !socket->isOpen(); }));
    }
}

TEST(TransferServiceFaults, ASymbolicLinkPlantedUnderTheIncomingNameIsNotFollowed)
{
    const struct {
        const char* row;
        const char* linkTarget;  // relative to a directory outside the receive directory
        bool targetExists;
        bool targetIsDirectory;
    } rows[] = {
        {"link to an existing file elsewhere", "victim.txt", true, false},
        {"dangling link to where a file would be created", "created.txt", false, false},
        {"link to a directory elsewhere", "dir", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        Receiver receiver;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QString::fromLatin1(row.linkTarget));
        if (row.targetExists && row.targetIsDirectory) {
            ASSERT_TRUE(QDir().mkpath(target));
        } else if (row.targetExists) {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        // The incoming name and its first numbered variant are both taken by links.
        ASSERT_TRUE(QFile::link(target, receiver.receiveDir() + QStringLiteral("/report.txt")));
        ASSERT_TRUE(QFile::link(target, receiver.receiveDir() + QStringLiteral("/report (1).txt")));

        auto [mine, peer] = FakeConnection::pair();
        await(receiver.service.connect(mine));
        peer->sendBinary(fileItem(QStringLiteral("report.txt"), "attack") + textItem(QStringLiteral("after")));
        ASSERT_TRUE(waitUntil([&] { return receiver.events.size() == 2; }));
        EXPECT_EQ(receiver.events, (QStringList{"in:report (2).txt=attack", "text:after"}));
        if (row.targetExists && !row.targetIsDirectory) {
            EXPECT_EQ(readAll(target), QByteArray("precious"));
        } else if (row.targetIsDirectory) {
            EXPECT_TRUE(QDir(target).isEmpty());
        } else {
            EXPECT_FALSE(QFileInfo::exists(target));
        }
        EXPECT_TRUE(QFileInfo(receiver.receiveDir() + QStringLiteral("/report.txt")).isSymLink());
        EXPECT_FALSE(QFileInfo(receiver.receiveDir() + QStringLiteral("/report (2).txt")).isSymLink());
    }
}

TEST(TransferServiceFaults, LengthsNoOneCouldMeanAreRefusedWithoutAllocating)
{
    const QByteArray before = textItem(QStringLiteral("before"));
    const QByteArray after = textItem(QStringLiteral("after"));
    const struct {
        const char* row;
        QByteArray bytes;
        QStringList events;
        const char* logged;  // part of the parser's warning; nullptr: no refusal
        QStringList files;
    } rows[] = {
        {"header length 0xFFFFFFFF", before + QByteArray("\xFF\xFF\xFF\xFF", 4) + after, {"text:before"}, "4294967295", {}},
        {"header length just past the limit", before + sf::lengthPrefix(sf::kMaxHeaderBytes + 1) + after, {"text:before"},
         "exceeds the limit", {}},
        {"size 2^63", before + framed(R"({"type":"file","name":"big.bin","size":9223372036854775808})") + "body" + after,
         {"text:before"}, "\"size\"", {}},
        {"size 2^64 - 1", before + framed(R"({"type":"file","name":"big.bin","size":18446744073709551615})") + after,
         {"text:before"}, "\"size\"", {}},
        {"size 1e19", before + framed(R"({"type":"file","name":"big.bin","size":1e19})") + after, {"text:before"}, "\"size\"", {}},
        // The largest size that fits a file offset is read as announced: the file is created
        // and filled as bytes come, never reserved up front.
        {"size 2^63 - 1", before + framed(R"({"type":"file","name":"big.bin","size":9223372036854775807})") + "body",
         {"text:before"}, nullptr, {"big.bin"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        Receiver receiver;
        LogCapture log;
        auto [mine, peer] = FakeConnection::pair();
        await(receiver.service.connect(mine));
        {
            const AddressSpaceCap cap;
            if (cap.active()) {
                // The cap is what makes "without allocating" observable: it must stop a 4 GiB block.
                void* block = std::malloc(size_t(4) << 30);
                EXPECT_EQ(block, nullptr) << "the address space cap lets a 4 GiB allocation through";
                std::free(block);
            } else {
                std::cerr << "address space not capped (sanitizer build or no rlimit); sizes still checked\n";
            }
            peer->sendBinary(row.bytes);
            ASSERT_TRUE(waitUntil([&] { return !receiver.events.isEmpty(); }));
            if (row.logged) {
                ASSERT_TRUE(waitUntil([&] {
                    return log.linesOf(QStringLiteral("wayfern.parser")).join('\n').contains(QLatin1String("stopped reading"));
                }));
            }
            spinFor(50);
        }
        EXPECT_EQ(receiver.events, row.events);
        const QString warnings = log.linesOf(QStringLiteral("wayfern.parser")).join('\n');
        if (row.logged) {
            EXPECT_TRUE(warnings.contains(QLatin1String(row.logged))) << warnings.toStdString();
        }
        EXPECT_EQ(receiver.filesOnDisk(), row.files);
        for (const QString& name : row.files) {
            EXPECT_EQ(readAll(receiver.receiveDir() + QLatin1Char('/') + name), QByteArray("body"));
        }
        // Sending is not affected by what the peer sent.
        EXPECT_NO_THROW(receiver.service.sendText(QStringLiteral("still here")));
    }
}

// Runs only as the child of the test below, inside a private mount namespace where
// WAYFERN_SMALL_FS is a 1 MiB tmpfs.
TEST(TransferServiceFaults, DISABLED_InsideASmallFileSystem)
{
    const QString small = qEnvironmentVariable("WAYFERN_SMALL_FS");
    ASSERT_FALSE(small.isEmpty());
    Receiver receiver(small);
    LogCapture log;
    auto [mine, peer] = FakeConnection::pair();
    await(receiver.service.connect(mine));
    const QByteArray fits(100 * 1024, 'f');
    const QByteArray tooBig(2 * 1024 * 1024, 'b');
    peer->sendBinary(textItem(QStringLiteral("before")) + fileItem(QStringLiteral("fits.bin"), fits));
    for (qsizetype at = 0; at < tooBig.size(); at += 64 * 1024) {
        peer->sendBinary(at == 0 ? framed(sf::fileHeader(QStringLiteral("big.bin"), tooBig.size())) + tooBig.mid(0, 64 * 1024)
                                 : tooBig.mid(at, 64 * 1024));
    }
    ASSERT_TRUE(waitUntil([&] {
        return log.linesOf(QStringLiteral("wayfern.parser")).join('\n').contains(QLatin1String("stopped reading"));
    }));
    spinFor(100);
    EXPECT_EQ(receiver.events, (QStringList{"text:before", QStringLiteral("in:fits.bin=") + QString::fromLatin1(fits)}));
    const QString warnings = log.linesOf(QStringLiteral("wayfern.parser")).join('\n');
    EXPECT_TRUE(warnings.contains(QLatin1String("No space left"))) << warnings.toStdString();
    const QString partial = receiver.receiveDir() + QStringLiteral("/big.bin");
    EXPECT_GT(QFileInfo(partial).size(), 0) << "the partial file stays";
    EXPECT_LT(QFileInfo(partial).size(), tooBig.size());
    // The connection itself still works for sending.
    EXPECT_NO_THROW(receiver.service.sendText(QStringLiteral("still here")));
    EXPECT_TRUE(mine->isOpen());

    // Once there is room again, the next connection receives normally.
    ASSERT_TRUE(QFile::remove(partial));
    auto [next, nextPeer] = FakeConnection::pair();
    await(receiver.service.connect(next));
    nextPeer->sendBinary(fileItem(QStringLiteral("small.txt"), "ok") + textItem(QStringLiteral("after")));
    ASSERT_TRUE(waitUntil([&] { return receiver.events.size() == 4; }));
    EXPECT_EQ(receiver.events.mid(2), (QStringList{"in:small.txt=ok", "text:after"}));
}

TEST(TransferServiceFaults, RunningOutOfSpaceEndsTheWorkerAndNothingElse)
{
    // A private mount namespace (as root, or in a user namespace where those are allowed) gets a
    // small tmpfs that nothing outside the child can see.
    QStringList unshare{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")};
    if (::geteuid() != 0) {
        unshare = QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user")} + unshare;
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("--"), QStringLiteral("/bin/true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
        GTEST_SKIP() << "no private mount namespace here: " << probe.readAllStandardError().toStdString();
    }
    QTemporaryDir mountPoint;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYFERN_SMALL_FS"), mountPoint.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                unshare + QStringList{QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                      QStringLiteral(R"(mount -t tmpfs -o size=1m wayfern-small "$0" && exec "$@")"),
                                      mountPoint.path(), QCoreApplication::applicationFilePath(),
                                      QStringLiteral("--gtest_also_run_disabled_tests"),
                                      QStringLiteral("--gtest_filter=TransferServiceFaults.DISABLED_InsideASmallFileSystem")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test."))) << output.toStdString();
    EXPECT_TRUE(QDir(mountPoint.path()).isEmpty()) << "the small file system was visible outside its namespace";
}
