/*
 * Unit tests for TransferService, driven through in-process FakeConnection pairs instead of
 * sockets. Each test builds a Fixture that roots the service's directories in a temporary folder,
 * hands it a FakePicker and records every emitted event. Outgoing bytes are read from the fake's
 * sent list and parsed by decode, which rebuilds the length-prefix, JSON-header and raw-bytes
 * framing without using the service's own reader. Running keeps a send in flight, so a test can
 * shrink the file, queue more items, close or replace the connection mid-transfer and then inspect
 * the outcome.
 */
#include "features/transfer_screen/application/transfer_service.h"

#include "core/errors.h"
#include "features/transfer_screen/application/stream_format.h"
#include "support/fake_connection.h"
#include "support/stream_items.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;
namespace sf = wayfern::stream_format;

namespace {

class FakePicker final : public FilePicker {
public:
    // nullopt stands for a cancelled dialog; a list gives the chosen paths in dialog order.
    std::optional<QStringList> choice;
    int opened = 0;
    QCoro::Task<std::optional<QStringList>> pickFiles() override
    {
        // Counts calls so a test can check that the dialog was asked exactly once.
        ++opened;
        co_return choice;
    }
};

// A step left running while the test goes on.
struct Running {
    // Shared between the wrapper task and done()/error(), so both read the same completion record.
    std::shared_ptr<detail::AwaitState<detail::Unit>> state = std::make_shared<detail::AwaitState<detail::Unit>>();
    QCoro::Task<void> runner;
    explicit Running(QCoro::Task<void> task) : runner(detail::capture(std::move(task), state)) {}
    bool done() const { return state->done; }
    QString error() const
    {
        // An empty string means no error has been recorded.
        return state->error ? describeError(state->error) : QString();
    }
};

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray out(size, Qt::Uninitialized);
    // Unlike the peer test's generator, the seed is added to the start state and each byte keeps
    // the state's low eight bits.
    quint32 x = 2463534242u + quint32(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x);
    }
    return out;
}

QString digest(const QByteArray& bytes)
{
    // Keeps only the first 12 hex digits of SHA-1, so a failed comparison stays readable.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
}

// Reads what the service wrote with Qt's own JSON parser, independent of the code under test:
// "text:<text>" or "file:<name>:<size>:<digest>"; "truncated" when the stream stops mid-item.
QStringList decode(const QList<QByteArray>& messages)
{
    // Items are parsed from the joined bytes because message boundaries need not match item
    // boundaries.
    const QByteArray stream = messages.join();
    QStringList items;
    qsizetype at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 4) {
            return items << QStringLiteral("truncated");
        }
        // Each item starts with a 4-byte length giving the size of the JSON header that follows.
        const quint32 length = sf::readLengthPrefix(QByteArrayView(stream).sliced(at, 4));
        at += 4;
        if (stream.size() - at < qsizetype(length)) {
            return items << QStringLiteral("truncated");
        }
        const QJsonObject header = QJsonDocument::fromJson(stream.mid(at, length)).object();
        at += length;
        // Any header whose type isn't "text" is treated as a file header, followed by exactly size
        // raw bytes.
        if (header.value(QStringLiteral("type")).toString() == QLatin1String("text")) {
            items << QStringLiteral("text:") + header.value(QStringLiteral("text")).toString();
            continue;
        }
        // A missing "size" reads as 0, so the item becomes an empty file.
        const qsizetype size = qsizetype(header.value(QStringLiteral("size")).toDouble());
        if (stream.size() - at < size) {
            return items << QStringLiteral("truncated");
        }
        items << QStringLiteral("file:%1:%2:%3").arg(header.value(QStringLiteral("name")).toString()).arg(size).arg(digest(stream.mid(at, size)));
        at += size;
    }
    return items;
}

QString describe(const TransferEvent& event)
{
    if (const auto* text = std::get_if<TextEvent>(&event)) {
        return QStringLiteral("text:") + text->text;
    }
    const auto& entry = *std::get<FileEvent>(event).entry;
    return QStringLiteral("%1:%2").arg(entry.isOutgoing ? QStringLiteral("out") : QStringLiteral("in"), entry.name);
}

struct Fixture {
    QTemporaryDir temp;  // stands in for the system temporary location
    QTemporaryDir files;
    // Declaration order matters: temp and picker must exist before the service is built from them,
    // and the service before subscription listens to it.
    std::shared_ptr<SystemStandardDirs> dirs = std::make_shared<SystemStandardDirs>(temp.path());
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
    std::unique_ptr<TransferService> service = std::make_unique<TransferService>(TransferService::Deps{dirs, picker});
    QList<TransferEvent> events;
    Subscription subscription = service->messageStream().listen([this](const TransferEvent& e) { events.append(e); });

    QString makeFile(const QString& name, const QByteArray& content)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }
    QStringList described() const
    {
        QStringList out;
        for (const auto& e : events) {
            out << describe(e);
        }
        return out;
    }
    // Throws std::bad_variant_access if event i isn't a file event.
    std::shared_ptr<FileEntry> entry(int i) const { return std::get<FileEvent>(events.at(i)).entry; }
};

QString fileItemText(const QString& name, const QByteArray& content)
{
    // Builds the same "file:name:size:digest" form that decode produces, so expected and actual
    // items compare directly.
    return QStringLiteral("file:%1:%2:%3").arg(name).arg(content.size()).arg(digest(content));
}

}  // namespace

TEST(TransferService, SendingBeforeAnyConnectFailsCleanly)
{
    Fixture f;
    const QString path = f.makeFile(QStringLiteral("a.txt"), "hello");
    // sendText fails at once without a connection, while sendFile fails when its task is awaited.
    EXPECT_THROW(f.service->sendText(QStringLiteral("hi")), Error);
    EXPECT_THROW(await(f.service->sendFile(path)), Error);
    spinFor(20);
    EXPECT_TRUE(f.events.isEmpty());
}

TEST(TransferService, TextIsWrittenAsPrefixThenHeaderAndEmitsNothing)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    f.service->sendText(QStringLiteral("hi"));
    f.service->sendText(QStringLiteral("Привет"));
    // Each text is two messages: a 4-byte big-endian length, then the header. The "hi" header is
    // 27 bytes (0x1B). "Привет" gives 23 + 12 + 2 = 37 (0x25), since each Cyrillic letter takes
    // two UTF-8 bytes.
    EXPECT_EQ(mine->sent, (QList<QByteArray>{QByteArray("\0\0\0\x1B", 4), R"({"type":"text","text":"hi"})", QByteArray("\0\0\0\x25", 4),
                                            QByteArray(R"({"type":"text","text":")") + QStringLiteral("Привет").toUtf8() + "\"}"}));
    spinFor(20);
    EXPECT_TRUE(f.events.isEmpty());
}

TEST(TransferService, FileIsWrittenInChunksAndAnnouncedAfterItsLastChunk)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    const QByteArray content = pattern(2 * TransferService::kChunkBytes + 1000, 1);
    const QString path = f.makeFile(QStringLiteral("photo.jpg"), content);
    qsizetype messagesWhenAnnounced = -1;
    // A second listener records how many messages the socket held when the event fired, to prove
    // the event follows the last chunk.
    auto check = f.service->messageStream().listen([&, socket = mine](const TransferEvent&) { messagesWhenAnnounced = socket->sent.size(); });

    await(f.service->sendFile(path));
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 1; }));
    EXPECT_EQ(f.described(), QStringList{"out:photo.jpg"});
    const auto entry = f.entry(0);
    EXPECT_EQ(entry->path, QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(entry->isOutgoing);
    EXPECT_FALSE(entry->isSaved);
    EXPECT_TRUE(entry->isImage());
    // 5 = length prefix + header + two full chunks + the 1000-byte tail.
    EXPECT_EQ(messagesWhenAnnounced, 5);
    const QByteArray header = sf::fileHeader(QStringLiteral("photo.jpg"), content.size());
    ASSERT_EQ(mine->sent.size(), 5);
    EXPECT_EQ(mine->sent[0], sf::lengthPrefix(quint32(header.size())));
    EXPECT_EQ(mine->sent[1], header);
    EXPECT_EQ(mine->sent[2].size(), TransferService::kChunkBytes);
    EXPECT_EQ(mine->sent[3].size(), TransferService::kChunkBytes);
    EXPECT_EQ(mine->sent[4].size(), 1000);
    EXPECT_EQ(mine->sent.mid(2).join(), content);
}

TEST(TransferService, EmptyFileIsPrefixAndHeaderOnly)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    await(f.service->sendFile(f.makeFile(QStringLiteral("empty"), {})));
    // The header is 39 bytes (0x27), and a size of 0 adds no chunk messages.
    EXPECT_EQ(mine->sent, (QList<QByteArray>{QByteArray("\0\0\0\x27", 4), R"({"type":"file","name":"empty","size":0})"}));
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 1; }));
    EXPECT_EQ(f.described(), QStringList{"out:empty"});
}

TEST(TransferService, WaitsForTheSocketToDrainAndKeepsItemsInRequestOrder)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    const QByteArray big = pattern(16 * 1024 * 1024, 2);
    const QByteArray small = pattern(1000, 3);
    // 16 MiB is large enough that the send stops partway and stays unfinished.
    Running first(f.service->sendFile(f.makeFile(QStringLiteral("big.bin"), big)));
    // The sender stopped at the high-water mark instead of queuing the whole file.
    EXPECT_FALSE(first.done());
    // The sender parks only after a chunk pushes the backlog past the mark, so the backlog lies
    // above the mark by at most one chunk.
    EXPECT_LE(mine->bytesToWrite(), TransferService::kHighWaterBytes + TransferService::kChunkBytes);
    EXPECT_GT(mine->bytesToWrite(), TransferService::kHighWaterBytes);
    // A text and a second file requested while the big file is parked must queue behind it.
    f.service->sendText(QStringLiteral("during the file"));
    Running second(f.service->sendFile(f.makeFile(QStringLiteral("small.bin"), small)));
    f.service->sendText(QStringLiteral("last"));

    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    EXPECT_EQ(first.error(), QString());
    EXPECT_EQ(second.error(), QString());
    // All four items come out whole and in the order they were requested, with no interleaving.
    EXPECT_EQ(decode(mine->sent), (QStringList{fileItemText(QStringLiteral("big.bin"), big), QStringLiteral("text:during the file"),
                                               fileItemText(QStringLiteral("small.bin"), small), QStringLiteral("text:last")}));
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 2; }));
    EXPECT_EQ(f.described(), (QStringList{"out:big.bin", "out:small.bin"}));
}

TEST(TransferService, PickFilesSendsTheChosenFilesInDialogOrder)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    const QByteArray a = pattern(300 * 1024, 4), b = pattern(10, 5), c = pattern(0, 6);
    // The dialog order is c, a, b, not sorted, and it includes an empty file.
    f.picker->choice = QStringList{f.makeFile(QStringLiteral("c.txt"), c), f.makeFile(QStringLiteral("a.bin"), a),
                                   f.makeFile(QStringLiteral("b.bin"), b)};
    await(f.service->pickFiles());
    EXPECT_EQ(decode(mine->sent), (QStringList{fileItemText(QStringLiteral("c.txt"), c), fileItemText(QStringLiteral("a.bin"), a),
                                               fileItemText(QStringLiteral("b.bin"), b)}));
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 3; }));
    EXPECT_EQ(f.described(), (QStringList{"out:c.txt", "out:a.bin", "out:b.bin"}));
}

TEST(TransferService, CancellingTheDialogSendsNothing)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    f.picker->choice = std::nullopt;
    await(f.service->pickFiles());
    EXPECT_EQ(f.picker->opened, 1);
    spinFor(20);
    EXPECT_TRUE(mine->sent.isEmpty());
    EXPECT_TRUE(f.events.isEmpty());
}

TEST(TransferService, TheFirstUnreadableChoiceEndsPickFiles)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    const QByteArray a = pattern(100, 7);
    f.picker->choice = QStringList{f.makeFile(QStringLiteral("a.bin"), a), f.files.filePath(QStringLiteral("missing.bin")),
                                   f.makeFile(QStringLiteral("c.bin"), "c")};
    // The missing second choice throws; the third is never sent.
    EXPECT_THROW(await(f.service->pickFiles()), Error);
    EXPECT_EQ(decode(mine->sent), QStringList{fileItemText(QStringLiteral("a.bin"), a)});
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 1; }));
    spinFor(20);
    EXPECT_EQ(f.described(), QStringList{"out:a.bin"});
}

TEST(TransferService, AFileThatCannotBeReadFailsBeforeAnythingIsSent)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    EXPECT_THROW(await(f.service->sendFile(f.files.filePath(QStringLiteral("missing")))), Error);
    // A directory path fails the same way as a missing file.
    EXPECT_THROW(await(f.service->sendFile(f.files.path())), Error);
    EXPECT_TRUE(mine->sent.isEmpty());
    // The socket is still usable and in order.
    f.service->sendText(QStringLiteral("still here"));
    // The failed attempts left no partial bytes, so the next item decodes from the start.
    EXPECT_EQ(decode(mine->sent), QStringList{"text:still here"});
}

TEST(TransferService, AReadFailureAfterTheHeaderClosesTheConnection)
{
    Fixture f;
    LogCapture log;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    // The file is big enough that the header goes out before the sender parks.
    const QString path = f.makeFile(QStringLiteral("shrinking.bin"), pattern(16 * 1024 * 1024, 8));
    Running sending(f.service->sendFile(path));
    ASSERT_FALSE(sending.done());  // parked at the high-water mark, header already out
    // Shrinks the file to 1024 bytes while the sender is parked, so reading resumes and finds
    // fewer bytes than the header promised.
    ASSERT_TRUE(QFile::resize(path, 1024));
    ASSERT_TRUE(waitUntil([&] { return sending.done(); }));
    EXPECT_TRUE(sending.error().contains(QLatin1String("shorter"))) << sending.error().toStdString();
    // The header already announced the full size, so the stream can't continue in step; the
    // connection is closed instead.
    EXPECT_FALSE(mine->isOpen());
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.transfer")).join('\n').contains(QLatin1String("closing the connection")));
    spinFor(20);
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_THROW(f.service->sendText(QStringLiteral("too late")), Error);
}

TEST(TransferService, ReceivedItemsBecomeEventsInStreamOrderIncludingHeldOnes)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    // Delivered before the worker's port can have arrived (that needs the event loop): held.
    const QByteArray file = framed(sf::fileHeader(QStringLiteral("../notes.txt"), 6)) + "abcdef";
    const QByteArray text = framed(sf::textHeader(QStringLiteral("Привет")));
    // Splits land mid-prefix and mid-header, so the receiver has to reassemble items across
    // messages.
    mine->receive(text.left(3));
    mine->receive(text.mid(3) + file.left(10));
    // A text message falls outside the binary stream and produces no event.
    mine->receiveText(QStringLiteral("not part of the stream"));
    mine->receive(file.mid(10));
    mine->receive(framed(sf::textHeader(QStringLiteral("end"))));

    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 3; }));
    EXPECT_EQ(f.described(), (QStringList{QStringLiteral("text:Привет"), "in:notes.txt", "text:end"}));
    const auto entry = f.entry(1);
    EXPECT_EQ(entry->path, f.dirs->receiveDirectory() + QStringLiteral("/notes.txt"));
    EXPECT_FALSE(entry->isOutgoing);
    EXPECT_FALSE(entry->isSaved);
    EXPECT_EQ(readAll(entry->path), QByteArray("abcdef"));
}

TEST(TransferService, EventsWithNobodyListeningAreDropped)
{
    Fixture f;
    // Cancelled before anything arrives, so the first item meets no listener.
    f.subscription.cancel();
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    mine->receive(framed(sf::textHeader(QStringLiteral("unheard"))));
    // "unheard" was emitted with nobody subscribed and is not replayed to the later subscriber.
    spinFor(100);
    QStringList later;
    auto subscription = f.service->messageStream().listen([&](const TransferEvent& e) { later << describe(e); });
    mine->receive(framed(sf::textHeader(QStringLiteral("heard"))));
    ASSERT_TRUE(waitUntil([&] { return !later.isEmpty(); }));
    spinFor(20);
    EXPECT_EQ(later, QStringList{"text:heard"});
}

TEST(TransferService, ANewConnectionReplacesTheOldOneCompletely)
{
    Fixture f;
    auto [oldMine, oldPeer] = FakeConnection::pair();
    await(f.service->connect(oldMine));
    // The big send parks partway, and the text queues behind it on the old socket.
    Running cutOff(f.service->sendFile(f.makeFile(QStringLiteral("big.bin"), pattern(16 * 1024 * 1024, 9))));
    f.service->sendText(QStringLiteral("queued on the old socket"));
    ASSERT_FALSE(cutOff.done());

    auto [mine, peer] = FakeConnection::pair();
    // Replacing the connection ends the parked send with a "replaced" error.
    await(f.service->connect(mine));
    ASSERT_TRUE(waitUntil([&] { return cutOff.done(); }));
    EXPECT_TRUE(cutOff.error().contains(QLatin1String("replaced"))) << cutOff.error().toStdString();
    // Items still queued for the old socket are never written to it.
    EXPECT_FALSE(decode(oldMine->sent).contains(QStringLiteral("text:queued on the old socket")));
    EXPECT_EQ(f.service->currentSocket(), mine);

    // Bytes still arriving on the old socket reach nobody; its end touches nothing new.
    oldMine->receive(framed(sf::textHeader(QStringLiteral("old"))));
    oldPeer->close();
    ASSERT_TRUE(waitUntil([&] { return !oldMine->isOpen(); }));
    spinFor(50);
    // Closing the old socket's peer leaves the new connection open.
    EXPECT_TRUE(mine->isOpen());
    mine->receive(framed(sf::textHeader(QStringLiteral("new"))));
    f.service->sendText(QStringLiteral("reply"));
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 1; }));
    spinFor(20);
    EXPECT_EQ(f.described(), QStringList{"text:new"});
    EXPECT_EQ(decode(mine->sent), QStringList{"text:reply"});
}

TEST(TransferService, ClosingMidFileKillsTheWorkerAndTheNextConnectWorks)
{
    Fixture f;
    auto [first, firstPeer] = FakeConnection::pair();
    await(f.service->connect(first));
    const QByteArray half(100 * 1024, 'h');
    // The header promises 200 KiB, but only the first 100 KiB arrives before the close.
    first->receive(framed(sf::fileHeader(QStringLiteral("partial.bin"), 2 * half.size())) + half);
    const QString path = f.dirs->receiveDirectory() + QStringLiteral("/partial.bin");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path).size() == half.size(); }));

    f.service->close();
    // Bytes arriving after close() are not written to the partial file.
    first->receive(half);  // the rest, too late
    spinFor(50);
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(f.events.isEmpty());
    // The partial file stays on disk with only the first half, and no event is emitted for it.
    EXPECT_EQ(readAll(path), half);
    EXPECT_THROW(f.service->sendText(QStringLiteral("closed")), Error);

    auto [second, secondPeer] = FakeConnection::pair();
    // After close() a fresh connect gives working traffic in both directions.
    await(f.service->connect(second));
    second->receive(framed(sf::textHeader(QStringLiteral("again"))));
    f.service->sendText(QStringLiteral("works"));
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 1; }));
    EXPECT_EQ(f.described(), QStringList{"text:again"});
    EXPECT_EQ(decode(second->sent), QStringList{"text:works"});
}

TEST(TransferService, APeerThatClosesRightAfterAFileStillDeliversIt)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    const QByteArray content = pattern(3 * 1024 * 1024, 10);
    peer->sendBinary(framed(sf::fileHeader(QStringLiteral("last.bin"), content.size())));
    // The file goes out in 64 KiB messages, and the peer closes right after the final text.
    for (qsizetype at = 0; at < content.size(); at += 64 * 1024) {
        peer->sendBinary(content.mid(at, 64 * 1024));
    }
    peer->sendBinary(framed(sf::textHeader(QStringLiteral("bye"))));
    peer->close();
    // Both items are delivered even though the close follows straight after them.
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 2; }));
    EXPECT_EQ(f.described(), (QStringList{"in:last.bin", "text:bye"}));
    EXPECT_EQ(readAll(f.entry(0)->path), content);
    EXPECT_FALSE(mine->isOpen());
    EXPECT_THROW(f.service->sendText(QStringLiteral("after the end")), Error);
}

TEST(TransferService, DownloadOfAReceivedFileOnlyMarksItSaved)
{
    Fixture f;
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    mine->receive(framed(sf::fileHeader(QStringLiteral("r.txt"), 3)) + "got");
    ASSERT_TRUE(waitUntil([&] { return f.events.size() == 1; }));
    const auto entry = f.entry(0);
    const QString path = entry->path;
    // A received file already lives in the receive directory, so download only sets isSaved.
    await(f.service->download(entry));
    EXPECT_TRUE(entry->isSaved);
    EXPECT_EQ(entry->path, path);
    EXPECT_EQ(readAll(path), QByteArray("got"));
    // No copy was made: the receive directory still holds the single file.
    EXPECT_EQ(QDir(f.dirs->receiveDirectory()).entryList(QDir::Files), QStringList{"r.txt"});
}

TEST(TransferService, DownloadOfASentFileCopiesItWithoutReplacingAnything)
{
    Fixture f;
    const QByteArray content = pattern(2 * 1024 * 1024 + 3, 11);
    const QString source = f.makeFile(QStringLiteral("s.bin"), content);
    const QString receiveDir = f.dirs->receiveDirectory();
    {
        // Occupies the target name, so the copy must pick another.
        QFile taken(receiveDir + QStringLiteral("/s.bin"));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
    }
    const auto entry = std::make_shared<FileEntry>(FileEntry{QStringLiteral("s.bin"), source, true, false});
    await(f.service->download(entry));
    EXPECT_TRUE(entry->isSaved);
    // s.bin is taken, so the copy becomes "s (1).bin" and the existing file keeps its content.
    EXPECT_EQ(entry->path, receiveDir + QStringLiteral("/s (1).bin"));
    EXPECT_EQ(readAll(entry->path), content);
    EXPECT_EQ(readAll(source), content);
    EXPECT_EQ(readAll(receiveDir + QStringLiteral("/s.bin")), QByteArray("someone else's"));
    // Downloading it again finds it at its target: nothing more is copied.
    const auto again = std::make_shared<FileEntry>(FileEntry{QStringLiteral("s.bin"), receiveDir + QStringLiteral("/s.bin"), true, false});
    await(f.service->download(again));
    EXPECT_TRUE(again->isSaved);
    // Only s.bin and "s (1).bin" remain; the second download added nothing.
    EXPECT_EQ(QDir(receiveDir).entryList(QDir::Files).size(), 2);
}

TEST(TransferService, AFailedDownloadLeavesTheEntryUnchanged)
{
    Fixture f;
    const auto entry = std::make_shared<FileEntry>(FileEntry{QStringLiteral("gone.txt"), f.files.filePath(QStringLiteral("gone.txt")), true, false});
    // The source is missing, so the download throws.
    EXPECT_THROW(await(f.service->download(entry)), Error);
    EXPECT_FALSE(entry->isSaved);
    EXPECT_EQ(entry->path, f.files.filePath(QStringLiteral("gone.txt")));
    // A failed copy leaves nothing behind in the receive directory.
    EXPECT_TRUE(QDir(f.dirs->receiveDirectory()).entryList(QDir::Files).isEmpty());
}
