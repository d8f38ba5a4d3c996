// ctest: TIMEOUT 300
// The service against a peer no one here wrote: Python's `websockets`, over real loopback TCP.
#include "features/transfer_screen/application/transfer_service.h"

#include "features/discovery_screen/application/ws_server.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Both the module probe and the peer launch use this interpreter path, so a Python found elsewhere
// on PATH is never consulted.
const QString kPython = QStringLiteral("/usr/bin/python3");

bool pythonHasWebsockets()
{
    // Runs a one-line import of websockets and reports true only on a normal exit with code 0
    // within ten seconds. A missing interpreter, a timeout or an import error all give false,
    // which makes each test skip instead of fail.
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import websockets")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

QString peerScript()
{
    // WAYFERN_SOURCE_DIR wins when it is set. Otherwise the path starts from the parent of the
    // test source directory compiled into the binary.
    return qEnvironmentVariable("WAYFERN_SOURCE_DIR", QStringLiteral(QT_TESTCASE_SOURCEDIR "/..")) + QStringLiteral("/tests/peers/ws_peer.py");
}

QByteArray pattern(qsizetype size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // Repeatable pseudo-random bytes. The seed is XORed into a fixed start state, and each byte
    // applies three shift-and-XOR updates. Each byte then keeps bits 7 to 14 of the state, so one
    // seed always reproduces the same content.
    quint32 x = 2463534242u ^ seed;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x >> 7);
    }
    return out;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256OfFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Gives an empty string when the file can't be opened or read, so a missing received file
    // shows up as a hash mismatch in the comparison.
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

// Lists compared as text, so a mismatch prints readably.
std::string text(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

QString describe(const TransferEvent& event)
{
    if (const auto* text = std::get_if<TextEvent>(&event)) {
        return QStringLiteral("text:") + text->text;
    }
    // Incoming files are identified by the hash of what landed on disk. Outgoing ones leave the
    // third field empty, which is why expected outgoing lines end in a bare colon, as in
    // "out:nothing:".
    const auto& entry = *std::get<FileEvent>(event).entry;
    return QStringLiteral("%1:%2:%3").arg(entry.isOutgoing ? QStringLiteral("out") : QStringLiteral("in"), entry.name,
                                           entry.isOutgoing ? QString() : sha256OfFile(entry.path));
}

// One Python peer connected to a service through the program's own listener on loopback.
struct PeerSession {
    // Declaration order matters: temp must exist before dirs reads its path, and service must
    // exist before subscription listens to it.
    QTemporaryDir temp;
    QTemporaryDir files;
    std::shared_ptr<SystemStandardDirs> dirs = std::make_shared<SystemStandardDirs>(temp.path());
    // No file picker is given; nothing in these tests opens a dialog.
    TransferService service{TransferService::Deps{dirs, nullptr}};
    WsServer server;
    Subscription accepted;
    ConnectionPtr socket;
    QProcess peer;
    QStringList events;
    Subscription subscription = service.messageStream().listen([this](const TransferEvent& e) { events << describe(e); });

    QString makeFile(const QString& name, const QByteArray& content)
    {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return file.fileName();
    }

    // Starts the peer with what it should send and how many items it should wait for, and
    // connects the service to the socket it opens.
    void start(const QStringList& peerSends, int peerExpects)
    {
        const int port = await(server.start());
        // Installed before the peer is launched, so its connection can't arrive unobserved. The
        // service is connected from inside the accept callback to whichever socket the server
        // opens.
        accepted = server.stream().listen([this](const ConnectionPtr& opened) {
            socket = opened;
            await(service.connect(socket));
        });
        // The URL points at the server's loopback port, and --expect gives the number of items the
        // peer waits for. Each item to send becomes its own --send pair, for example "--send
        // text:bye" or "--send file:/abs/path".
        QStringList args{peerScript(), QStringLiteral("ws://127.0.0.1:%1").arg(port), QStringLiteral("--expect"),
                         QString::number(peerExpects)};
        for (const QString& item : peerSends) {
            args << QStringLiteral("--send") << item;
        }
        peer.start(kPython, args);
        ASSERT_TRUE(peer.waitForStarted());
        // On timeout the peer's stderr is printed to show why it never connected.
        ASSERT_TRUE(waitUntil([this] { return socket != nullptr; }, 20000)) << peer.readAllStandardError().toStdString();
    }

    // What the peer received, in order, once it has finished.
    QStringList peerReceived()
    {
        // Allows up to 240 s, inside the 300 s ctest limit, for large transfers to finish.
        EXPECT_TRUE(waitUntil([this] { return peer.state() == QProcess::NotRunning; }, 240000));
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        QStringList out;
        // Reads one JSON object per stdout line. Lines that don't parse or carry another type,
        // such as the empty tail after the final newline, add nothing.
        for (const QByteArray& line : peer.readAllStandardOutput().split('\n')) {
            const QJsonObject item = QJsonDocument::fromJson(line).object();
            const QString type = item.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("text")) {
                out << QStringLiteral("text:") + item.value(QStringLiteral("text")).toString();
            } else if (type == QLatin1String("file")) {
                out << QStringLiteral("file:%1:%2:%3")
                           .arg(item.value(QStringLiteral("name")).toString())
                           .arg(qint64(item.value(QStringLiteral("size")).toDouble()))
                           .arg(item.value(QStringLiteral("sha256")).toString());
            } else if (type == QLatin1String("done")) {
                out << QStringLiteral("done");
            }
        }
        return out;
    }
};

}  // namespace

TEST(TransferServiceWithPythonPeer, ExchangesTextsAndFilesBothWays)
{
    if (!pythonHasWebsockets()) {
        GTEST_SKIP() << kPython.toStdString() << " has no websockets module (Debian package python3-websockets)";
    }
    PeerSession s;
    // Both sizes sit just past whole mebibytes (+17, +3), so neither file ends on a round
    // boundary.
    const QByteArray fromPeer = pattern(3 * 1024 * 1024 + 17, 1);
    const QByteArray toPeer = pattern(5 * 1024 * 1024 + 3, 2);
    const QString peerFile = s.makeFile(QStringLiteral("from python.bin"), fromPeer);
    const QString ourFile = s.makeFile(QStringLiteral("данные.bin"), toPeer);

    // The peer sends four items, including an empty file and non-ASCII text, and waits for four
    // from this side.
    s.start({QStringLiteral("text:hello from Python 😀"), QStringLiteral("file:") + peerFile, QStringLiteral("file:") + s.makeFile(QStringLiteral("empty"), {}),
             QStringLiteral("text:bye")},
            4);
    s.service.sendText(QStringLiteral("привет from Qt"));
    // The 5 MiB send gets up to 60 s.
    await(s.service.sendFile(ourFile), 60000);
    await(s.service.sendFile(s.makeFile(QStringLiteral("nothing"), {})));
    s.service.sendText(QStringLiteral("done here"));

    // The peer's record must list this side's four items in sending order, followed by the "done"
    // line its script reports.
    EXPECT_EQ(text(s.peerReceived()), text({QStringLiteral("text:привет from Qt"),
                                            QStringLiteral("file:данные.bin:%1:%2").arg(toPeer.size()).arg(sha256(toPeer)),
                                            QStringLiteral("file:nothing:0:%1").arg(sha256({})), QStringLiteral("text:done here"),
                                            QStringLiteral("done")}));
    // Six events: two outgoing files plus the peer's four items. The texts sent from here produce
    // no event.
    ASSERT_TRUE(waitUntil([&] { return s.events.size() == 6; }, 20000)) << text(s.events);
    // The two directions are independent; within each, events come in stream order.
    EXPECT_EQ(text(s.events.filter(QRegularExpression(QStringLiteral("^out:")))),
              text({QStringLiteral("out:данные.bin:"), QStringLiteral("out:nothing:")}));
    // Every text event here comes from the peer, so texts are grouped with incoming files to check
    // that direction's stream order.
    EXPECT_EQ(text(s.events.filter(QRegularExpression(QStringLiteral("^(in|text):")))),
              text({QStringLiteral("text:hello from Python 😀"), QStringLiteral("in:from python.bin:") + sha256(fromPeer),
                    QStringLiteral("in:empty:") + sha256({}), QStringLiteral("text:bye")}));
}

TEST(TransferServiceWithPythonPeer, ATextSentDuringA64MiBFileArrivesAfterIt)
{
    if (!pythonHasWebsockets()) {
        GTEST_SKIP() << kPython.toStdString() << " has no websockets module (Debian package python3-websockets)";
    }
    PeerSession s;
    const QByteArray big = pattern(64 * 1024 * 1024, 3);
    const QString path = s.makeFile(QStringLiteral("big.bin"), big);
    s.start({}, 2);
    bool fileSent = false;
    // A coroutine lambda takes the path by value and the flag by reference. fileSent is declared
    // before the task and outlives it.
    auto sending = [](TransferService& service, QString p, bool& flag) -> QCoro::Task<void> {
        co_await service.sendFile(p);
        flag = true;
    }(s.service, path, fileSent);
    // The 64 MiB send can't finish synchronously, so the task is suspended, still writing, when
    // the text is requested.
    ASSERT_FALSE(fileSent);  // still going out, waiting for the socket to drain
    s.service.sendText(QStringLiteral("after the big file"));

    // The text requested mid-file reaches the peer only after the whole file.
    EXPECT_EQ(text(s.peerReceived()), text({QStringLiteral("file:big.bin:%1:%2").arg(big.size()).arg(sha256(big)),
                                            QStringLiteral("text:after the big file"), QStringLiteral("done")}));
    // The waiting inside peerReceived let the suspended task run to its end.
    EXPECT_TRUE(fileSent);
}
