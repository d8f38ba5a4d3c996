/*
 * Drives a TransferController over a real loopback connection whose far end is a second
 * TransferService acting as the peer. The tests cover chat lines, file rows, auto-save, the stored
 * switch, disconnection and files in flight. Session builds everything in a set order: it seeds
 * the preference, creates the controller, connects the peer, calls init on the near socket, then
 * waits until the service owns that socket and the switch has loaded. ScratchDirs and
 * MemoryPreferences let a test choose where files land and whether the store fails. SetOrder and
 * InFlightLog are Trackers that record reactive values at every change, so tests can check the
 * order of sets and not only the final state.
 */
#include "features/transfer_screen/presentation/controller/transfer_controller.h"

#include "core/errors.h"
#include "features/transfer_screen/application/stream_format.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "support/loopback_pair.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Directories inside one scratch folder; Downloads does not exist until something is saved.
class ScratchDirs final : public StandardDirs {
public:
    // _system is rooted at root/tmp, and the constructor creates that folder so received files
    // have a place to go. Downloads and Documents are not created here, so a test can tell whether
    // auto-save created them.
    explicit ScratchDirs(const QString& root) : _system(root + QStringLiteral("/tmp")), _root(root)
    {
        QDir().mkpath(root + QStringLiteral("/tmp"));
    }
    QString receiveDirectory() override { return _system.receiveDirectory(); }
    // With noDownloads set, this returns nullopt, which pushes auto-save over to
    // documentsDirectory.
    std::optional<QString> downloadsDirectory() override
    {
        if (noDownloads) {
            return std::nullopt;
        }
        return _root + QStringLiteral("/Downloads");
    }
    QString documentsDirectory() override { return _root + QStringLiteral("/Documents"); }
    bool noDownloads = false;

private:
    SystemStandardDirs _system;
    QString _root;
};

// Keeps preferences in a hash. readBool answers nullopt for an absent key rather than false.
class MemoryPreferences final : public Preferences {
public:
    QCoro::Task<std::optional<bool>> readBool(QString key) override
    {
        if (!values.contains(key)) {
            co_return std::nullopt;
        }
        co_return values.value(key);
    }
    QCoro::Task<void> writeBool(QString key, bool value) override
    {
        if (failWrites) {
            // Throwing before the insert leaves the hash unchanged. The toggle test relies on this
            // to show that a failed write does not flip the switch.
            throw Error(QStringLiteral("disk full"));
        }
        values.insert(key, value);
        co_return;
    }
    QHash<QString, bool> values;
    bool failWrites = false;
};

// Writing twice to the same name replaces the contents. The auto-save test uses this to send two
// different files that are both called photo.jpg.
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// The controller under test, and a second service on the other end of a real connection.
struct Session {
    // Declared first, so it exists before the members below build paths under it and is destroyed
    // after them.
    QTemporaryDir scratch;
    // The controller's side and the peer's side get separate roots, so files received on one side
    // never land among the other side's files.
    std::shared_ptr<ScratchDirs> dirs = std::make_shared<ScratchDirs>(scratch.path() + QStringLiteral("/me"));
    std::shared_ptr<ScratchDirs> peerDirs = std::make_shared<ScratchDirs>(scratch.path() + QStringLiteral("/peer"));
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    // Members are initialised in declaration order. Because timing sits above service, the
    // constructor's initialiser sets it before service copies it into its Deps.
    ProgressTiming timing;
    std::shared_ptr<TransferService> service =
        std::make_shared<TransferService>(TransferService::Deps{.dirs = dirs, .progressTiming = timing});
    std::shared_ptr<TransferService> peer = std::make_shared<TransferService>(TransferService::Deps{.dirs = peerDirs});
    std::unique_ptr<TransferController> controller;
    ConnectionPtr mine;
    ConnectionPtr theirs;
    QList<TransferEvent> peerEvents;
    Subscription peerSubscription;

    // With autoSave set, the key is stored before the controller exists, so the controller's first
    // read of the preference already finds true.
    explicit Session(bool autoSave = false, ProgressTiming progressTiming = ProgressTiming::standard())
        : timing(std::move(progressTiming))
    {
        if (autoSave) {
            preferences->values.insert(TransferController::kAutoSaveKey, true);
        }
        controller = std::make_unique<TransferController>(
            service, TransferController::Deps{.preferences = preferences, .dirs = dirs});
        // mine goes to the controller under test; theirs goes to the peer service.
        std::tie(mine, theirs) = loopbackPair();
        // The peer is connected and listening before the controller is initialised on the other
        // end.
        await(peer->connect(theirs));
        // Kept as a member so the peer's events are recorded for as long as the Session lives.
        peerSubscription = peer->messageStream().listen([this](const TransferEvent& e) { peerEvents.append(e); });
        controller->init(mine);
        // init does not hand the socket over at once, so the Session waits until the service
        // reports it as current.
        waitUntil([&] { return service->currentSocket() == mine; });
        // With autoSave off this passes at once. With it on, the wait lasts until the stored true
        // has been read, so tests never see the switch before it loads.
        waitUntil([&] { return controller->isAutoSaveEnabled().peek() == autoSave; });
    }
    ~Session()
    {
        controller->dispose();
        peer->close();
    }
    void type(const QString& text) { controller->inputText().set(text); }
    QString peerFile(const QString& name) { return writeFile(scratch.path(), name, QByteArray()); }
    // Matches the path ScratchDirs builds for the controller's side, root "/me" plus "/Downloads".
    QString downloads() const { return scratch.path() + QStringLiteral("/me/Downloads"); }
};

// Records the lists at the moment each one is set, to see the order of the two sets.
class SetOrder final : public Tracker {
public:
    // Reading both lists inside a Scope registers this tracker with them, so a set of either list
    // calls invalidate.
    SetOrder(TransferController& c) : _c(c)
    {
        Scope scope(this);
        c.files().get();
        c.chatLines().get();
    }
    void invalidate() override
    {
        // Stores the sizes at the moment of the change as (files, chat lines). For example, {1, 0}
        // means a file row was set while no chat line existed yet.
        seen.append({_c.files().peek().size(), _c.chatLines().peek().size()});
        // Reading again under a fresh Scope keeps the tracker registered for the next change, not
        // only the first one.
        Scope scope(this);
        _c.files().get();
        _c.chatLines().get();
    }
    QList<std::pair<qsizetype, qsizetype>> seen;

private:
    TransferController& _c;
};

// Every list of files in flight the controller sets, in order.
class InFlightLog final : public Tracker {
public:
    explicit InFlightLog(TransferController& c) : _c(c)
    {
        Scope scope(this);
        c.inFlight().get();
    }
    void invalidate() override
    {
        // The whole list is stored at each change, empty lists included, so an empty last entry
        // means the final set cleared the list.
        seen.append(_c.inFlight().peek());
        Scope scope(this);
        _c.inFlight().get();
    }
    // The reports seen for one direction, in order.
    QList<InFlightFile> of(TransferProgress::Direction direction) const
    {
        QList<InFlightFile> out;
        // Flattens every recorded list in recording order. A file reported in several lists
        // therefore appears several times, once per report.
        for (const auto& list : seen) {
            for (const auto& file : list) {
                if (file.progress.direction == direction) {
                    out << file;
                }
            }
        }
        return out;
    }
    QList<InFlightList> seen;

private:
    TransferController& _c;
};

// Every reading moves 10 ms on, and no interval holds a report back: each chunk is reported.
ProgressTiming everyChunk()
{
    // The counter is shared, so every copy of the clock advances the same value. fetch_add returns
    // the old value, so the readings run 10, 20, 30 and so on.
    auto ms = std::make_shared<std::atomic<qint64>>(0);
    // A zero interval means no report is held back, so each chunk produces one.
    return ProgressTiming{[ms] { return ms->fetch_add(10) + 10; }, std::chrono::milliseconds(0)};
}

}  // namespace

TEST(TransferController, StartsEmptyWithTheSwitchOffWhenNothingIsStored)
{
    // No key is stored, so after loading the switch is off; the lists and the input start empty.
    Session s;
    EXPECT_TRUE(s.controller->chatLines().peek().isEmpty());
    EXPECT_TRUE(s.controller->files().peek().isEmpty());
    EXPECT_EQ(s.controller->inputText().peek(), QString());
    EXPECT_FALSE(s.controller->isDisconnected().peek());
    EXPECT_FALSE(s.controller->isAutoSaveEnabled().peek());
}

TEST(TransferController, TextsBothWaysBecomeLinesInOrder)
{
    Session s;
    // The surrounding spaces are trimmed on send. The Cyrillic text checks that non-ASCII text
    // goes through unchanged.
    s.type(QStringLiteral("  привет  "));
    s.controller->sendText();
    EXPECT_EQ(s.controller->inputText().peek(), QString()) << "the input empties after a send";
    // A received text is not trimmed, so its line keeps its spaces.
    s.peer->sendText(QStringLiteral(" ответ с пробелами "));
    // The input is set before the peer's line arrives. The send afterwards still goes out with
    // "third", which shows that an incoming line leaves the input alone.
    s.type(QStringLiteral("third"));
    ASSERT_TRUE(waitUntil([&] { return s.controller->chatLines().peek().size() == 2; }));
    s.controller->sendText();
    // There is no wait before this check: a line that is sent is already in chatLines when
    // sendText returns.
    EXPECT_EQ(s.controller->chatLines().peek(),
              (QStringList{QStringLiteral("привет"), QStringLiteral(" ответ с пробелами "), QStringLiteral("third")}));
    ASSERT_TRUE(waitUntil([&] { return s.peerEvents.size() == 2; }));
    EXPECT_EQ(std::get<TextEvent>(s.peerEvents[0]).text, QStringLiteral("привет")) << "the peer gets the trimmed word";
}

TEST(TransferController, BlankInputSendsNothingAndChangesNothing)
{
    Session s;
    // A tab counts as blank as well as spaces.
    s.type(QStringLiteral("   \t "));
    s.controller->sendText();
    // Gives any send that did slip through time to reach the peer before the checks.
    spinFor(100);
    // The blank input stays exactly as typed, untrimmed.
    EXPECT_EQ(s.controller->inputText().peek(), QStringLiteral("   \t "));
    EXPECT_TRUE(s.controller->chatLines().peek().isEmpty());
    EXPECT_TRUE(s.peerEvents.isEmpty());
}

TEST(TransferController, FailingSendAddsNoLineAndKeepsTheInput)
{
    Session s;
    // Closing the controller's own service makes the next send fail. Both checks run at once, with
    // no wait.
    s.service->close();
    s.type(QStringLiteral("lost"));
    s.controller->sendText();
    EXPECT_TRUE(s.controller->chatLines().peek().isEmpty());
    EXPECT_EQ(s.controller->inputText().peek(), QStringLiteral("lost"));
}

TEST(TransferController, FilesBecomeRowsBeforeTheirLinesAndSentFilesAreNeverAutoSaved)
{
    Session s(/*autoSave=*/true);
    // Attached before any file moves, so the first recorded entry is the first change.
    SetOrder order(*s.controller);
    const QString outgoing = writeFile(s.scratch.path(), QStringLiteral("out.txt"), "outgoing bytes");
    // The outgoing file goes through the service directly, not through the controller; it still
    // becomes a row.
    await(s.service->sendFile(outgoing));
    const QString incoming = writeFile(s.scratch.path(), QStringLiteral("photo.jpg"), "jpeg bytes");
    await(s.peer->sendFile(incoming));
    ASSERT_TRUE(waitUntil([&] { return s.controller->files().peek().size() == 2; }));

    EXPECT_EQ(s.controller->chatLines().peek(),
              (QStringList{QStringLiteral("📤 out.txt sent"), QStringLiteral("📥 photo.jpg received")}));
    const FileList files = s.controller->files().peek();
    EXPECT_TRUE(files[0]->isOutgoing);
    EXPECT_EQ(files[0]->path, outgoing);
    EXPECT_FALSE(files[1]->isOutgoing);
    // Each row was set while its line was not there yet.
    EXPECT_EQ(order.seen.value(0), (std::pair<qsizetype, qsizetype>{1, 0}));
    // Each file causes two changes: its row, then its line. That gives seen[0] = {1, 0} for
    // out.txt's row, seen[1] = {1, 1} for its line, and seen[2] = {2, 1} for photo.jpg's row set
    // before its line.
    EXPECT_EQ(order.seen.value(2), (std::pair<qsizetype, qsizetype>{2, 1}));

    // Saving finishes after the row appears, so this waits on the shared entry's flag.
    ASSERT_TRUE(waitUntil([&] { return files[1]->isSaved; }));
    EXPECT_EQ(QDir(s.downloads()).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")})
        << "only the received file is saved";
    EXPECT_FALSE(files[0]->isSaved);
}

TEST(TransferController, AutoSaveCopiesEachReceivedFileWithoutOverwriting)
{
    Session s(/*autoSave=*/true);
    // Downloads is created on demand, so it must not exist before the first save.
    ASSERT_FALSE(QDir(s.downloads()).exists()) << "Downloads is created on demand";
    const QString first = writeFile(s.scratch.path(), QStringLiteral("photo.jpg"), "first photo");
    await(s.peer->sendFile(first));
    // The scratch file is overwritten, so the second send has the same name but different bytes.
    const QString second = writeFile(s.scratch.path(), QStringLiteral("photo.jpg"), "second photo");
    await(s.peer->sendFile(second));
    ASSERT_TRUE(waitUntil([&] {
        const auto files = s.controller->files().peek();
        return files.size() == 2 && files[0]->isSaved && files[1]->isSaved;
    }));
    const FileList files = s.controller->files().peek();
    EXPECT_EQ(files[0]->path, s.downloads() + QStringLiteral("/photo.jpg"));
    // The second save does not replace the first. It gets " (1)" before the extension.
    EXPECT_EQ(files[1]->path, s.downloads() + QStringLiteral("/photo (1).jpg"));
    // Reading both copies shows each kept its own content.
    EXPECT_EQ(readAll(files[0]->path), QByteArray("first photo"));
    EXPECT_EQ(readAll(files[1]->path), QByteArray("second photo"));
}

TEST(TransferController, WithAutoSaveOffNothingIsWrittenToDownloads)
{
    Session s;
    // Auto-save is off by default, so the received file must stay where it arrived.
    await(s.peer->sendFile(writeFile(s.scratch.path(), QStringLiteral("a.bin"), "abc")));
    ASSERT_TRUE(waitUntil([&] { return s.controller->files().peek().size() == 1; }));
    spinFor(100);
    const auto entry = s.controller->files().peek().first();
    EXPECT_FALSE(entry->isSaved);
    // The entry still points at the received copy, which holds the sent bytes.
    EXPECT_EQ(readAll(entry->path), QByteArray("abc"));
    EXPECT_FALSE(QDir(s.downloads()).exists());
}

TEST(TransferController, AutoSaveFallsBackToDocumentsAndAFailureLeavesTheEntryAsItWas)
{
    Session s;
    // With no Downloads directory, _autoSave has to use Documents.
    s.dirs->noDownloads = true;
    // The entry's name differs from the source file's name "n". The saved copy takes the name
    // without its "../", ending up as Documents/note.txt.
    auto entry = std::make_shared<FileEntry>(FileEntry{.name = QStringLiteral("../note.txt"),
                                                       .path = writeFile(s.scratch.path(), QStringLiteral("n"), "note")});
    // Called directly, so the switch, which is off here, does not matter.
    await(s.controller->_autoSave(entry));
    EXPECT_EQ(entry->path, s.scratch.path() + QStringLiteral("/me/Documents/note.txt"));
    EXPECT_TRUE(entry->isSaved);

    // The source path does not exist, so the copy fails.
    auto missing = std::make_shared<FileEntry>(FileEntry{.name = QStringLiteral("gone.txt"),
                                                         .path = s.scratch.path() + QStringLiteral("/nope")});
    EXPECT_THROW(await(s.controller->_autoSave(missing)), Error);
    // After the failure, path and isSaved are exactly as they were.
    EXPECT_EQ(missing->path, s.scratch.path() + QStringLiteral("/nope"));
    EXPECT_FALSE(missing->isSaved);
}

TEST(TransferController, ToggleChangesTheSwitchOnlyAfterTheStoreWrite)
{
    Session s;
    // The switch changes only once the awaited write has finished, so the check needs no wait.
    await(s.controller->toggleAutoSave());
    EXPECT_TRUE(s.controller->isAutoSaveEnabled().peek());
    EXPECT_EQ(s.preferences->values.value(TransferController::kAutoSaveKey), true);
    await(s.controller->toggleAutoSave());
    EXPECT_FALSE(s.controller->isAutoSaveEnabled().peek());
    EXPECT_EQ(s.preferences->values.value(TransferController::kAutoSaveKey), false);

    // Two toggles have left the switch off. The failing write must throw and keep it off.
    s.preferences->failWrites = true;
    EXPECT_THROW(await(s.controller->toggleAutoSave()), Error);
    EXPECT_FALSE(s.controller->isAutoSaveEnabled().peek()) << "a failed write leaves the switch as it was";
}

TEST(TransferController, PeerClosingSetsDisconnectedAndEventsInFlightAreStillHandled)
{
    Session s;
    // The text is sent just before closing, so it is still in flight when the connection ends.
    s.peer->sendText(QStringLiteral("last words"));
    s.peer->close();
    ASSERT_TRUE(waitUntil([&] { return s.controller->isDisconnected().peek(); }));
    // The disconnect and the last line are waited on separately because either may come first.
    ASSERT_TRUE(waitUntil([&] { return s.controller->chatLines().peek().size() == 1; }));
    EXPECT_EQ(s.controller->chatLines().peek().first(), QStringLiteral("last words"));
}

TEST(SettingsPreferences, AbsentIsNothingAndOnlyBooleansAreRead)
{
    QTemporaryDir dir;
    // Points user-scope native-format QSettings files at the temporary folder, keeping this test's
    // values apart from other settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    SettingsPreferences preferences;
    const QString key = TransferController::kAutoSaveKey;
    // An absent key reads as nullopt, not false.
    EXPECT_EQ(await(preferences.readBool(key)), std::nullopt);

    await(preferences.writeBool(key, true));
    EXPECT_EQ(await(preferences.readBool(key)), std::optional<bool>(true));
    await(preferences.writeBool(key, false));
    EXPECT_EQ(await(preferences.readBool(key)), std::optional<bool>(false));

    {
        // Written through QSettings directly. The inner block makes the object go out of scope,
        // which writes the value out before the next read.
        QSettings settings;
        settings.setValue(key, QStringLiteral("maybe"));
    }
    // A stored value that is not a boolean makes readBool throw Error.
    EXPECT_THROW(await(preferences.readBool(key)), Error);

    // A controller over such a store keeps the switch off.
    auto service = std::make_shared<TransferService>();
    // This controller has no dirs and no init. Its preference read fails, and the switch must stay
    // off.
    TransferController controller(service, TransferController::Deps{.preferences = std::make_shared<SettingsPreferences>()});
    spinFor(50);
    EXPECT_FALSE(controller.isAutoSaveEnabled().peek());
}

TEST(TransferController, DisposeOfAReplacedControllerLeavesTheNewConnectionOpen)
{
    Session s;
    // A second pair of sockets for a second controller over the same service.
    auto [mine2, theirs2] = loopbackPair();
    TransferController next(s.service, TransferController::Deps{.preferences = s.preferences, .dirs = s.dirs});
    // Initialising next makes mine2 the service's current socket in place of mine.
    next.init(mine2);
    ASSERT_TRUE(waitUntil([&] { return s.service->currentSocket() == mine2; }));
    // The old controller is disposed only after the service has moved on to mine2.
    s.controller->dispose();
    spinFor(50);
    EXPECT_TRUE(mine2->isOpen()) << "the late dispose of the old controller must not close the new socket";
    // Disposing the controller that owns mine2 does close it.
    next.dispose();
    EXPECT_TRUE(waitUntil([&] { return !mine2->isOpen(); }));
}

TEST(TransferController, FilesInFlightAdvanceWithARateAndGiveWayToTheirRows)
{
    // everyChunk reports every chunk, so each file produces a report per chunk it moves.
    Session s(false, everyChunk());
    InFlightLog log(*s.controller);
    // The incoming file is 3,000,000 bytes. The outgoing files are 600,000 bytes and 1 byte.
    const QByteArray body(3 * 1000 * 1000, 'b');
    const QString incoming = writeFile(s.scratch.path(), QStringLiteral("big.bin"), body);
    const QString first = writeFile(s.scratch.path(), QStringLiteral("one.txt"), QByteArray(600 * 1000, '1'));
    const QString second = writeFile(s.scratch.path(), QStringLiteral("two.txt"), "2");
    await(s.peer->sendFile(incoming));
    // The incoming file finishes before the sends start, so its row comes first.
    ASSERT_TRUE(waitUntil([&] { return s.controller->files().peek().size() == 1; }));
    // sendFiles sends the two paths in the given order.
    await(s.controller->sendFiles({first, second}));
    ASSERT_TRUE(waitUntil([&] { return s.controller->files().peek().size() == 3; }));
    // In-flight entries are removed as their rows appear, so an empty list means all three have
    // finished.
    ASSERT_TRUE(waitUntil([&] { return s.controller->inFlight().peek().isEmpty(); }));

    struct Row {
        const char* row;
        TransferProgress::Direction direction;
        QStringList names;
    };
    const Row rows[] = {
        {"incoming", TransferProgress::Direction::Incoming, {"big.bin"}},
        {"outgoing", TransferProgress::Direction::Outgoing, {"one.txt", "two.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const QList<InFlightFile> seen = log.of(row.direction);
        ASSERT_FALSE(seen.isEmpty());
        QStringList names;
        for (qsizetype i = 0; i < seen.size(); ++i) {
            const auto& p = seen[i].progress;
            EXPECT_EQ(p.state, TransferProgress::State::InFlight);
            // A new name starts a new file and must appear at 0. Names are collected only when
            // they change, so interleaved files would yield repeated names and fail the check
            // below.
            if (names.isEmpty() || names.last() != p.name) {
                names << p.name;
                EXPECT_EQ(p.done, 0) << "a file appears at 0";
            } else {
                // Within one file, done never goes down.
                EXPECT_GE(p.done, seen[i - 1].progress.done);
            }
            EXPECT_LE(p.done, p.size);
        }
        // Each direction shows its files one after another, in sending order.
        EXPECT_EQ(names, row.names);
    }
    const auto incomingSeen = log.of(TransferProgress::Direction::Incoming);
    // At 3,000,000 bytes the incoming file takes more than two reports.
    EXPECT_GT(incomingSeen.size(), 2) << "a 3 MB file arrives in several reports";
    // With the clock advancing 10 ms per reading, elapsed time is above zero after the first
    // report, so some report must carry a rate.
    EXPECT_TRUE(std::any_of(incomingSeen.begin(), incomingSeen.end(), [](const InFlightFile& f) { return f.bytesPerSecond > 0; }));
    EXPECT_TRUE(log.seen.last().isEmpty()) << "the last file gave way to its row";
    // Rows follow the order in which files finished.
    const FileList files = s.controller->files().peek();
    EXPECT_EQ(files[0]->name, QStringLiteral("big.bin"));
    EXPECT_EQ(files[1]->name, QStringLiteral("one.txt"));
    EXPECT_EQ(files[2]->name, QStringLiteral("two.txt"));
}

TEST(TransferController, APeerLeavingMidFileLeavesItsRowInterrupted)
{
    Session s;
    // The peer service is bypassed: a length prefix and file header for 1000 bytes are written
    // straight onto its socket.
    const QByteArray header = stream_format::fileHeader(QStringLiteral("half.bin"), 1000);
    s.theirs->sendBinary(stream_format::lengthPrefix(quint32(header.size())) + header);
    // Only 400 of the announced 1000 body bytes are sent before the socket closes.
    s.theirs->sendBinary(QByteArray(400, 'h'));
    s.theirs->close();
    ASSERT_TRUE(waitUntil([&] {
        const auto list = s.controller->inFlight().peek();
        return list.size() == 1 && list.first().progress.state == TransferProgress::State::Interrupted;
    }));
    const TransferProgress p = s.controller->inFlight().peek().first().progress;
    EXPECT_EQ(p.name, QStringLiteral("half.bin"));
    // done stays at the 400 bytes that arrived; size keeps the 1000 from the header.
    EXPECT_EQ(p.done, 400);
    EXPECT_EQ(p.size, 1000);
    EXPECT_EQ(p.direction, TransferProgress::Direction::Incoming);
    // The wait gives a late row time to appear; none does, because the file never completed.
    spinFor(50);
    EXPECT_TRUE(s.controller->files().peek().isEmpty());
    EXPECT_EQ(s.controller->inFlight().peek().size(), 1) << "an interrupted file stays shown";
}
