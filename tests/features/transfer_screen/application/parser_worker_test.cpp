/*
 * Tests ParserWorker, which reads a stream of items, each a 4-byte length prefix, a JSON header
 * and, for files, a body, and reports text items and files it saved in a receive directory. Most
 * cases run a real worker on its own thread through ParserWorkerHandle, wrapped in Reader, which
 * sends messages, asks the worker to finish what is queued and waits for the thread to end so
 * every report is in. One test drives the worker directly on the test thread through parserEntry
 * and handleMessage. The cases cover item boundaries at any byte, malformed headers that fault and
 * stop all later reports, kill and stream end in the middle of a file, file-name cleanup and
 * de-duplication, symbolic links, and a sender that blocks once the backlog passes
 * kMaxBacklogBytes.
 */
#include "features/transfer_screen/application/parser_worker.h"

#include "features/transfer_screen/application/stream_format.h"
#include "platform/standard_dirs.h"
#include "support/stream_items.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace wayfern;
using namespace wayfern::test;
namespace sf = wayfern::stream_format;

namespace {

// Cuts `bytes` at the given offsets into consecutive messages.
QList<QByteArray> cut(const QByteArray& bytes, const QList<qsizetype>& at)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    // Offsets are taken in order and the rest after the last offset is the final message:
    // cut("abcdef", {2, 4}) gives "ab", "cd", "ef", and an empty offset list gives the whole input
    // as one message.
    for (const qsizetype to : at) {
        out.append(bytes.mid(from, to - from));
        from = to;
    }
    out.append(bytes.mid(from));
    return out;
}
// Splits into messages of `size` bytes with a shorter last one: 25 bytes at size 10 give 10, 10
// and 5; size 1 gives one byte per message, and empty input gives no messages.
QList<QByteArray> pieces(const QByteArray& bytes, qsizetype size)
{
    QList<QByteArray> out;
    for (qsizetype i = 0; i < bytes.size(); i += size) {
        out.append(bytes.mid(i, size));
    }
    return out;
}

// A real worker on its own thread, receiving into a private directory under a temporary base.
// Reports are collected as "text:<text>" and "file:<name>=<content on disk>".
struct Reader {
    // Declared first so it is built before `dirs` and destroyed last, after the handle is gone.
    QTemporaryDir base;
    std::shared_ptr<SystemStandardDirs> dirs = std::make_shared<SystemStandardDirs>(base.path());
    std::unique_ptr<ParserWorkerHandle> handle = std::make_unique<ParserWorkerHandle>(dirs);
    // Declared after `handle`, so it is destroyed first and its connections are cut before the
    // handle is torn down and before the lambdas' captured fields go away.
    QObject context;
    bool ready = false;
    bool threadEnded = false;
    QStringList reports;
    QStringList paths;
    QString fault;

    Reader()
    {
        ParserWorker* worker = handle->worker();
        QObject::connect(worker, &ParserWorker::portOpened, &context, [this] { ready = true; });
        QObject::connect(worker, &ParserWorker::textReport, &context, [this](const QString& text) { reports << QStringLiteral("text:") + text; });
        QObject::connect(worker, &ParserWorker::fileReport, &context, [this](const QString& name, const QString& path) {
            // The file is read at the moment of the report, so the recorded content is what was on
            // disk when the worker reported it.
            reports << QStringLiteral("file:%1=%2").arg(name, QString::fromUtf8(readAll(path)));
            paths << path;
        });
        QObject::connect(worker, &ParserWorker::faulted, &context, [this](const QString& reason) { fault = reason; });
        QObject::connect(handle->thread(), &QThread::finished, &context, [this] { threadEnded = true; });
        // Every connection is made before start, so portOpened and early reports cannot be missed.
        handle->start();
        EXPECT_TRUE(waitUntil([this] { return ready; }));
    }
    // Sends the messages and lets the worker handle all of them; every report is in afterwards.
    void feedAll(const QList<QByteArray>& messages)
    {
        for (const QByteArray& message : messages) {
            handle->send(message);
        }
        // finishQueued lets the worker drain the sent messages and end; a backlog of 0 afterwards
        // shows every sent byte was taken in.
        handle->finishQueued();
        EXPECT_TRUE(waitUntil([this] { return threadEnded; }));
        EXPECT_EQ(handle->backlogBytes(), 0);
    }
    QString receiveDir() { return dirs->receiveDirectory(); }
    // Hidden and system entries are counted too, so no stray file is missed; sorting by name keeps
    // the list stable.
    QStringList filesOnDisk() { return QDir(receiveDir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); }
};

// Receive directories that are only handed out once the test opens the gate: a worker asking for
// one stands still, like a worker stuck behind a slow disk.
class GatedDirs final : public StandardDirs {
public:
    explicit GatedDirs(QString base) : _real(std::move(base)) {}
    QString receiveDirectory() override
    {
        // Blocks the calling thread, the worker's, until `open` is set; the other directories are
        // not used by these tests.
        gate.wait();
        return _real.receiveDirectory();
    }
    std::optional<QString> downloadsDirectory() override { return std::nullopt; }
    QString documentsDirectory() override { return {}; }
    // `open` must be declared before `gate`, whose initializer takes its future.
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();

private:
    SystemStandardDirs _real;
};

// One table case: a label for SCOPED_TRACE, the messages to send, the reports expected in order,
// and whether a fault is expected.
struct Row {
    const char* row;
    QList<QByteArray> messages;
    QStringList reports;
    bool faults = false;
};

}  // namespace

TEST(ParserWorker, ReadsItemsAcrossAnyMessageBoundaries)
{
    const QByteArray hi = textItem(QStringLiteral("hi"));
    const QByteArray header = framed(sf::fileHeader(QStringLiteral("a.txt"), 5));
    // Cycles through a..z, so every slice is ASCII and QString::fromLatin1 gives the same text the
    // worker writes.
    QByteArray body(1000, Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i) {
        body[i] = char('a' + i % 26);
    }
    const QByteArray one = textItem(QStringLiteral("one"));
    const QByteArray two = textItem(QStringLiteral("two"));
    const QString nonAscii = QStringLiteral("Привет, 世界 😀");
    const QByteArray fileThenText = fileItem(QStringLiteral("f.bin"), "xyz") + textItem(QStringLiteral("after"));
    // The framed header of a 3-byte file plus 1, so the cut falls after "x": the first message
    // ends one byte into the body and the second carries "yz" and the whole next text item.
    const qsizetype fileThenTextBodyMiddle = framed(sf::fileHeader(QStringLiteral("f.bin"), 3)).size() + 1;

    // The name rows show that directory parts are dropped, an empty or ".." name becomes "file",
    // control characters become "_", and a second file of one name gets " (1)".
    const Row rows[] = {
        {"prefix split 1+3", cut(hi, {1}), {"text:hi"}},
        {"prefix split 3+1", cut(hi, {3}), {"text:hi"}},
        {"prefix, header and next item in one message", {hi + one}, {"text:hi", "text:one"}},
        {"header across several messages", cut(header + "hello", {6, 15, 30, 43}), {"file:a.txt=hello"}},
        {"body across many messages", pieces(fileItem(QStringLiteral("long.txt"), body), 10),
         {QStringLiteral("file:long.txt=") + QString::fromLatin1(body)}},
        {"a whole item plus 2 bytes of the next", {one + two.left(2), two.mid(2)}, {"text:one", "text:two"}},
        {"several items in one message", {one + fileItem(QStringLiteral("f.txt"), "abc") + two},
         {"text:one", "file:f.txt=abc", "text:two"}},
        {"size 0 with nothing after it", {fileItem(QStringLiteral("empty.txt"), {})}, {"file:empty.txt="}},
        {"size 0 followed at once by the next item", {fileItem(QStringLiteral("empty.txt"), {}) + one}, {"file:empty.txt=", "text:one"}},
        {"end of a body and the next item in one message", cut(fileThenText, {fileThenTextBodyMiddle}),
         {"file:f.bin=xyz", "text:after"}},
        {"body cut at exactly size", {fileItem(QStringLiteral("n.txt"), "123") + QByteArray("\0\0\0", 3)}, {"file:n.txt=123"}},
        {"non-ASCII text", cut(textItem(nonAscii), {2, 30}), {QStringLiteral("text:") + nonAscii}},
        {"non-ASCII file name", {fileItem(QStringLiteral("отчёт 2024.pdf"), "pdf")}, {QStringLiteral("file:отчёт 2024.pdf=pdf")}},
        {"name with a parent directory part", {fileItem(QStringLiteral("../x.txt"), "x")}, {"file:x.txt=x"}},
        {"name with a backslash directory part", {fileItem(QStringLiteral("a\\b.txt"), "b")}, {"file:b.txt=b"}},
        {"absolute name", {fileItem(QStringLiteral("/etc/passwd"), "p")}, {"file:passwd=p"}},
        {"name that is only a parent reference", {fileItem(QStringLiteral("dir/.."), "d")}, {"file:file=d"}},
        {"empty name", {fileItem(QString(), "e")}, {"file:file=e"}},
        {"name with control characters", {fileItem(QStringLiteral("a\nb\x01.txt"), "c")}, {"file:a_b_.txt=c"}},
        {"two files of one name are both kept", {fileItem(QStringLiteral("same.txt"), "first"), fileItem(QStringLiteral("same.txt"), "second")},
         {"file:same.txt=first", "file:same (1).txt=second"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.row);
        // A fresh Reader per row, so no file names or directory state carry over between rows.
        Reader reader;
        reader.feedAll(row.messages);
        EXPECT_EQ(reader.reports, row.reports);
        EXPECT_TRUE(reader.fault.isEmpty()) << reader.fault.toStdString();
        for (const QString& path : reader.paths) {
            // Every reported file lies directly in the receive directory, whatever its name tried.
            EXPECT_EQ(QFileInfo(path).absolutePath(), reader.receiveDir());
        }
        // Nothing was created anywhere but in the receive directory (made when the first file came).
        const QStringList besideIt = QDir(reader.base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The base holds at most the receive directory, and only when some file arrived.
        EXPECT_EQ(besideIt.size(), reader.paths.isEmpty() ? 0 : 1);
        EXPECT_EQ(reader.filesOnDisk().size(), reader.paths.size());
    }
}

TEST(ParserWorker, AMalformedStreamEndsTheWorkerWithNothingReportedAfterIt)
{
    const QByteArray before = textItem(QStringLiteral("before"));
    const QByteArray after = textItem(QStringLiteral("after")) + fileItem(QStringLiteral("late.txt"), "late");
    // A valid text item and then the bad header go in the first message; the good items in the
    // second message must never be reported.
    const auto broken = [&](const QByteArray& header) { return QList<QByteArray>{before + framed(header), after}; };
    const Row rows[] = {
        {"header not JSON", broken("not json"), {"text:before"}, true},
        {"header not an object", broken("[1,2]"), {"text:before"}, true},
        {"header length 0", broken(""), {"text:before"}, true},
        {"header not UTF-8", broken("{\"type\":\"text\",\"text\":\"\xFF\"}"), {"text:before"}, true},
        {"type missing", broken(R"({"text":"x"})"), {"text:before"}, true},
        {"unknown type", broken(R"({"type":"ping"})"), {"text:before"}, true},
        {"text not a string", broken(R"({"type":"text","text":null})"), {"text:before"}, true},
        {"size not an integer", broken(R"({"type":"file","name":"a","size":1.5})"), {"text:before"}, true},
        {"size negative", broken(R"({"type":"file","name":"a","size":-3})"), {"text:before"}, true},
        {"name missing", broken(R"({"type":"file","size":1})"), {"text:before"}, true},
        {"header longer than 1 MiB", {before + sf::lengthPrefix(sf::kMaxHeaderBytes + 1) + QByteArray(1 << 20, ' '), after},
         {"text:before"}, true},
        {"header of exactly 1 MiB is still read",
         {framed(QByteArray(R"({"type":"text","text":"big"})") + QByteArray(sf::kMaxHeaderBytes - 28, ' ')), after},
         {"text:big", "text:after", "file:late.txt=late"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.row);
        Reader reader;
        // Created before feeding, so the worker's log lines under "wayfern.parser" are captured.
        LogCapture log;
        reader.feedAll(row.messages);
        EXPECT_EQ(reader.reports, row.reports);
        EXPECT_EQ(!reader.fault.isEmpty(), row.faults);
        if (row.faults) {
            EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.parser")).join('\n').contains(QLatin1String("stopped reading")));
            // The file after the bad header is never created, not just left unreported.
            EXPECT_FALSE(QFileInfo::exists(reader.receiveDir() + QStringLiteral("/late.txt")));
        }
    }
}

TEST(ParserWorker, RefusesA4GiBHeaderLengthFromThePrefixAlone)
{
    Reader reader;
    // Only the prefix is sent: the refusal cannot come from the header bytes, which never arrive,
    // so the worker cannot have waited for (or reserved room for) them.
    reader.handle->send(textItem(QStringLiteral("first")) + QByteArray("\xFF\xFF\xFF\xFF", 4));
    ASSERT_TRUE(waitUntil([&] { return !reader.fault.isEmpty(); }));
    // Four 0xFF bytes make the largest 32-bit length, 4294967295, and the fault must name it.
    EXPECT_TRUE(reader.fault.contains(QLatin1String("4294967295"))) << reader.fault.toStdString();
    // Sent after the fault; spinFor gives the worker time, and still only the first item is
    // reported.
    reader.handle->send(textItem(QStringLiteral("ignored")));
    spinFor(50);
    EXPECT_EQ(reader.reports, QStringList{"text:first"});
}

TEST(ParserWorker, KillMidFileKeepsThePartialFileAndReportsNothing)
{
    Reader reader;
    const QByteArray body(64 * 1024, 'k');
    // The header declares twice the body, so after one body the file is half written and the
    // worker waits for more.
    const QByteArray item = framed(sf::fileHeader(QStringLiteral("partial.bin"), body.size() * 2)) + body;
    reader.handle->send(item);
    const QString path = reader.receiveDir() + QStringLiteral("/partial.bin");
    // Waits until the first body is on disk before killing, so the kill lands in the middle of the
    // file.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() == body.size(); }));
    reader.handle->kill();
    reader.handle->send(body);  // after the kill: dropped
    spinFor(50);
    EXPECT_TRUE(reader.reports.isEmpty());
    // The partial file stays with exactly the bytes that arrived before the kill.
    EXPECT_EQ(readAll(path), body);
}

TEST(ParserWorker, ConnectionEndingMidFileKeepsThePartialFileUnreported)
{
    Reader reader;
    // Declares 10 bytes but sends 5 before the stream ends, so no file report comes but the 5
    // bytes stay on disk.
    reader.feedAll({textItem(QStringLiteral("t")) + framed(sf::fileHeader(QStringLiteral("cut.txt"), 10)) + "12345"});
    EXPECT_EQ(reader.reports, QStringList{"text:t"});
    EXPECT_EQ(readAll(reader.receiveDir() + QStringLiteral("/cut.txt")), QByteArray("12345"));
}

TEST(ParserWorker, NeverWritesThroughASymbolicLinkInTheReceiveDirectory)
{
    Reader reader;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim.txt"));
    // A link in the receive directory to a path that does not exist yet; the worker treats the
    // name as taken and writes "victim (1).txt" instead.
    ASSERT_TRUE(QFile::link(target, reader.receiveDir() + QStringLiteral("/victim.txt")));
    reader.feedAll({fileItem(QStringLiteral("victim.txt"), "evil")});
    EXPECT_EQ(reader.reports, QStringList{"file:victim (1).txt=evil"});
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Every cut of one stream into two messages, and one byte per message, reads the same items.
TEST(ParserWorker, EveryTwoWaySplitReadsTheSameItems)
{
    const QByteArray stream = textItem(QStringLiteral("ПК")) + fileItem(QStringLiteral("z.txt"), "body") +
                              fileItem(QStringLiteral("e"), {}) + textItem(QStringLiteral("end"));
    const QStringList expected{QStringLiteral("text:ПК"), "file:z.txt=body", "file:e=", "text:end"};
    // One byte per message plus a cut at every offset from 1 to size-1, so each byte boundary is
    // tried as a split.
    QList<QList<QByteArray>> splits{pieces(stream, 1)};
    for (qsizetype at = 1; at < stream.size(); ++at) {
        splits.append(cut(stream, {at}));
    }
    QTemporaryDir base;
    auto dirs = std::make_shared<SystemStandardDirs>(base.path());
    for (const auto& messages : splits) {
        // Driven on this thread: the state machine is the same, and hundreds of runs stay fast.
        const auto killed = std::make_shared<std::atomic_bool>(false);
        ParserWorker worker(dirs, killed, std::make_shared<std::atomic_bool>(false));
        QStringList reports;
        QObject::connect(&worker, &ParserWorker::textReport, [&](const QString& t) { reports << QStringLiteral("text:") + t; });
        QObject::connect(&worker, &ParserWorker::fileReport, [&](const QString& name, const QString& path) {
            reports << QStringLiteral("file:") + name + QLatin1Char('=') + QString::fromUtf8(readAll(path));
            // Removing each file after reading keeps the shared directory empty, so later runs get
            // the same names without " (1)".
            QFile::remove(path);
        });
        worker.parserEntry();
        for (const QByteArray& message : messages) {
            worker.handleMessage(message);
        }
        EXPECT_EQ(reports, expected) << "first message: " << messages.first().size() << " bytes";
        // After the whole stream the worker is back to waiting for a prefix, with no item half
        // read.
        EXPECT_EQ(worker.state(), ParserWorker::State::AwaitingPrefix);
    }
}

TEST(ParserWorker, AWorkerThatFallsBehindHoldsUpTheSenderInsteadOfBufferingWithoutBound)
{
    QTemporaryDir base;
    // The worker stands still inside receiveDirectory until `open` is set.
    auto dirs = std::make_shared<GatedDirs>(base.path());
    ParserWorkerHandle handle(dirs);
    QString reported;
    QObject context;
    QObject::connect(handle.worker(), &ParserWorker::fileReport, &context, [&](const QString&, const QString& path) { reported = path; });
    handle.start();

    const QByteArray megabyte = QByteArray(1024 * 1024, 'm');
    // The backlog limit in MiB plus 8, so the sender must pass the limit while the worker is
    // stuck.
    const int megabytes = int(ParserWorkerHandle::kMaxBacklogBytes / megabyte.size()) + 8;
    std::atomic_bool released = false;
    std::thread disk([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        dirs->open.set_value();
    });
    // Declares one file holding every megabyte that follows; the worker stalls on it once it asks
    // for the receive directory.
    handle.send(framed(sf::fileHeader(QStringLiteral("slow.bin"), qint64(megabytes) * megabyte.size())));
    qint64 mostPending = 0;
    bool returnedWhileStuck = false;
    for (int i = 0; i < megabytes; ++i) {
        handle.send(megabyte);  // the same bytes each time: the test itself stays small
        mostPending = std::max(mostPending, handle.backlogBytes());
        // Flags any send that came back with the backlog over the limit before the gate opened.
        returnedWhileStuck = returnedWhileStuck || (!released && handle.backlogBytes() > ParserWorkerHandle::kMaxBacklogBytes);
    }
    // Read before join: without blocking the loop ends well inside 300 ms, so `released` being
    // true means some send was held until the gate opened.
    const bool heldUp = released;
    disk.join();
    EXPECT_TRUE(heldUp) << "every send returned while the worker stood still";
    EXPECT_FALSE(returnedWhileStuck);
    // Allows one megabyte message plus 100 bytes, room for the header, over the limit.
    EXPECT_LE(mostPending, ParserWorkerHandle::kMaxBacklogBytes + megabyte.size() + 100);
    // A long timeout, as the worker still has to write more than the backlog limit once the gate
    // opens.
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }, 20000));
    EXPECT_EQ(QFileInfo(reported).size(), qint64(megabytes) * megabyte.size());
}
