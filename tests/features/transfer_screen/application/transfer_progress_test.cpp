// Progress reports of the file in flight: from the parser worker (incoming) and from sendFile
// (outgoing), paced by an injected clock so that nothing here depends on real time.
#include "features/transfer_screen/application/parser_worker.h"
#include "features/transfer_screen/application/stream_format.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "platform/standard_dirs.h"
#include "support/fake_connection.h"
#include "support/stream_items.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace wayfern;
using namespace wayfern::test;
namespace sf = wayfern::stream_format;

namespace {

using State = TransferProgress::State;
using Direction = TransferProgress::Direction;

// A clock the test sets; read on the worker's thread, hence atomic.
struct ManualClock {
    // A shared_ptr lets the lambda handed to ProgressTiming keep the counter alive and see every
    // store the test makes. The clock starts at 0 ms.
    std::shared_ptr<std::atomic<qint64>> ms = std::make_shared<std::atomic<qint64>>(0);
    ProgressTiming timing(std::chrono::milliseconds interval = std::chrono::milliseconds(250)) const
    {
        // The shared_ptr is captured by value, so the timing outlives the ManualClock it came
        // from.
        return ProgressTiming{[ms = ms] { return ms->load(); }, interval};
    }
};

QByteArray framedFileHeader(const QString& name, qint64 size)
{
    return framed(sf::fileHeader(name, size));
}

// Projects one field per report, so a whole sequence can be compared in one EXPECT_EQ.
QList<qint64> doneOf(const QList<TransferProgress>& reports)
{
    QList<qint64> out;
    for (const auto& r : reports) {
        out << r.done;
    }
    return out;
}

QList<State> statesOf(const QList<TransferProgress>& reports)
{
    QList<State> out;
    for (const auto& r : reports) {
        out << r.state;
    }
    return out;
}

// Checks both done and elapsedMs between neighbours. Equal values pass, and a list of zero or one
// reports checks nothing.
void expectMonotonic(const QList<TransferProgress>& reports)
{
    for (qsizetype i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].done, reports[i - 1].done) << "report " << i;
        EXPECT_GE(reports[i].elapsedMs, reports[i - 1].elapsedMs) << "report " << i;
    }
}

struct WorkerRow {
    const char* row;
    int chunks;     // 100-byte body messages fed, one per 100 ms of the clock
    bool complete;  // false: the connection ends after the chunks
    QList<qint64> done;
    QList<State> states;
};

}  // namespace

// A 1000-byte file in ten messages 100 ms apart with a 250 ms interval: a report at the header,
// then one every third message, then the end.
TEST(ParserWorkerProgress, ReportsAreMonotonicPacedAndEndAtTheSizeOrAsInterrupted)
{
    // The clock is at 100·i ms when chunk i arrives. After the 0 ms header report, the first chunk
    // at least 250 ms later is chunk 3, which yields 300. Chunks 6 and 9 follow the same way. The
    // tenth chunk's report is Completed with done 1000. With 4 chunks, the end of input turns the
    // 400 bytes into Interrupted.
    const WorkerRow rows[] = {
        {"whole file", 10, true, {0, 300, 600, 900, 1000}, {State::InFlight, State::InFlight, State::InFlight, State::InFlight, State::Completed}},
        {"connection ends mid-file", 4, false, {0, 300, 400}, {State::InFlight, State::InFlight, State::Interrupted}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        QTemporaryDir base;
        ManualClock clock;
        ParserWorkerHandle handle(std::make_shared<SystemStandardDirs>(base.path()), clock.timing());
        // context is destroyed at the end of each iteration. That disconnects the lambdas, which
        // hold locals of this iteration by reference.
        QObject context;
        bool ready = false;
        bool ended = false;
        QList<TransferProgress> reports;
        QStringList files;
        QObject::connect(handle.worker(), &ParserWorker::portOpened, &context, [&] { ready = true; });
        QObject::connect(handle.worker(), &ParserWorker::progressReport, &context,
                         [&](const TransferProgress& p) { reports << p; });
        QObject::connect(handle.worker(), &ParserWorker::fileReport, &context, [&](const QString& name, const QString&) {
            files << name;
            // A fileReport with no progress report before it compares InFlight against Completed
            // and so fails.
            EXPECT_EQ(reports.isEmpty() ? State::InFlight : reports.last().state, State::Completed)
                << "Completed comes before the file's report";
        });
        QObject::connect(handle.thread(), &QThread::finished, &context, [&] { ended = true; });
        handle.start();
        ASSERT_TRUE(waitUntil([&] { return ready; }));

        handle.send(framedFileHeader(QStringLiteral("big.bin"), 1000));
        // Waiting for the backlog to drain before moving the clock ensures each chunk is handled
        // while the clock shows its own time. Otherwise the worker could read a later value and
        // shift the reports.
        ASSERT_TRUE(waitUntil([&] { return handle.backlogBytes() == 0; }));
        for (int i = 1; i <= row.chunks; ++i) {
            clock.ms->store(100 * i);
            handle.send(QByteArray(100, char('a' + i)));
            ASSERT_TRUE(waitUntil([&] { return handle.backlogBytes() == 0; }));
        }
        // Ends the input after the queued data. With fewer than 10 chunks this leaves the file
        // short.
        handle.finishQueued();
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        // Gives queued cross-thread signals a moment to reach the lists after the thread has
        // finished.
        spinFor(10);

        EXPECT_EQ(doneOf(reports), row.done);
        EXPECT_EQ(statesOf(reports), row.states);
        expectMonotonic(reports);
        for (const auto& r : reports) {
            EXPECT_EQ(r.name, QStringLiteral("big.bin"));
            EXPECT_EQ(r.size, 1000);
            EXPECT_EQ(r.direction, Direction::Incoming);
        }
        EXPECT_EQ(files, row.complete ? QStringList{QStringLiteral("big.bin")} : QStringList{});
    }
}

namespace {

// Members are destroyed in reverse order. So the subscriptions, whose lambdas use this, end before
// service, and service ends before the temporary directories it writes into.
struct Fixture {
    QTemporaryDir temp;
    QTemporaryDir files;
    ManualClock clock;
    std::unique_ptr<TransferService> service;
    // Progress and file events in the one order they were delivered.
    QStringList log;
    QList<TransferProgress> reports;
    Subscription progress;
    Subscription events;

    explicit Fixture(std::chrono::milliseconds interval)
    {
        service = std::make_unique<TransferService>(TransferService::Deps{
            .dirs = std::make_shared<SystemStandardDirs>(temp.path()), .filePicker = {}, .progressTiming = clock.timing(interval)});
        progress = service->progressStream().listen([this](const TransferProgress& p) {
            reports << p;
            // Each entry reads as its state word and the done count, for example "completed 1000".
            log << QStringLiteral("%1 %2").arg(p.state == State::Completed ? "completed" : p.state == State::Interrupted ? "interrupted" : "progress").arg(p.done);
        });
        events = service->messageStream().listen([this](const TransferEvent& e) {
            // Only file events are logged, so text events cannot change the log's length.
            if (const auto* file = std::get_if<FileEvent>(&e)) {
                log << QStringLiteral("file ") + file->entry->name;
            }
        });
    }
    // Uses EXPECT rather than ASSERT because the function returns a value. A failed write still
    // yields the path.
    QString makeFile(const QString& name, const QByteArray& content)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }
};

}  // namespace

TEST(TransferServiceProgress, OutgoingReportsArePacedMonotonicAndCompleteBeforeTheFileEvent)
{
    constexpr qint64 c = TransferService::kChunkBytes;
    // Four full chunks plus 1000 bytes, so the fifth and last chunk is partial.
    const qint64 size = 4 * c + 1000;
    struct Row {
        const char* row;
        std::chrono::milliseconds interval;
        QList<qint64> done;
    };
    // With a 0 ms interval, a report follows each of the first four chunks. The last chunk's
    // report is the Completed one carrying the full size. With the clock frozen and a 250 ms
    // interval, only the first report (done 0) and the Completed one (done size) appear.
    const Row rows[] = {
        // The clock never moves: nothing between the first report and the last.
        {"interval never reached", std::chrono::milliseconds(250), {0, size}},
        {"no interval: after every chunk but the last", std::chrono::milliseconds(0), {0, c, 2 * c, 3 * c, 4 * c, size}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        Fixture f(row.interval);
        auto [mine, peer] = FakeConnection::pair();
        await(f.service->connect(mine));
        await(f.service->sendFile(f.makeFile(QStringLiteral("out.bin"), QByteArray(size, 'x'))));
        // One log line per report plus one for the file event.
        ASSERT_TRUE(waitUntil([&] { return f.log.size() == row.done.size() + 1; }));
        EXPECT_EQ(doneOf(f.reports), row.done);
        EXPECT_EQ(f.reports.last().state, State::Completed);
        EXPECT_EQ(f.log.last(), QStringLiteral("file out.bin")) << "the row follows the completed report";
        expectMonotonic(f.reports);
        for (const auto& r : f.reports) {
            EXPECT_EQ(r.direction, Direction::Outgoing);
            EXPECT_EQ(r.name, QStringLiteral("out.bin"));
            EXPECT_EQ(r.size, size);
        }
    }
}

TEST(TransferServiceProgress, AnOutgoingFileCutOffEndsAsInterrupted)
{
    Fixture f(std::chrono::milliseconds(0));
    auto [mine, peer] = FakeConnection::pair();
    await(f.service->connect(mine));
    // Large enough that the send is still in progress when the file is truncated below.
    const qint64 size = 16 * 1024 * 1024;
    const QString path = f.makeFile(QStringLiteral("shrinking.bin"), QByteArray(size, 'y'));
    bool failed = false;
    // A captureless lambda called at once has its arguments copied into the coroutine frame. So
    // the task does not depend on the temporary closure, and the pointers stay valid because f and
    // failed outlive the wait below.
    runDetached([](TransferService* s, QString p, bool* flag) -> QCoro::Task<void> {
        try {
            co_await s->sendFile(p);
        } catch (const Error&) {
            *flag = true;
        }
    }(f.service.get(), path, &failed),
                QStringLiteral("sending"));
    // Parked at the high-water mark with the header out; then the file shrinks under it.
    ASSERT_TRUE(QFile::resize(path, 1024));
    ASSERT_TRUE(waitUntil([&] { return failed; }));
    // The failure is seen first, and then the progress stream's own closing report.
    ASSERT_TRUE(waitUntil([&] { return !f.reports.isEmpty() && f.reports.last().state != State::InFlight; }));
    // Allows any later report to arrive, so the check below sees the true final state.
    spinFor(20);
    EXPECT_EQ(f.reports.last().state, State::Interrupted);
    // The cut happened after some bytes went out but before all of them.
    EXPECT_GT(f.reports.last().done, 0);
    EXPECT_LT(f.reports.last().done, size);
    expectMonotonic(f.reports);
    EXPECT_FALSE(f.log.contains(QStringLiteral("file shrinking.bin")));
}

TEST(TransferServiceProgress, IncomingReportsEndCompletedOrInterruptedWhenThePeerLeaves)
{
    struct Row {
        const char* row;
        qint64 sentBytes;
        QStringList log;
    };
    // The clock never moves, so an incoming file yields only the header report at 0 and then a
    // closing one. The file event follows only when all 1000 bytes came. When the peer closes
    // after 400 bytes, the closing report is interrupted 400.
    const Row rows[] = {
        {"whole file", 1000, {"progress 0", "completed 1000", "file in.bin"}},
        {"peer leaves after 400 bytes", 400, {"progress 0", "interrupted 400"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        Fixture f(std::chrono::milliseconds(250));
        auto [mine, peer] = FakeConnection::pair();
        await(f.service->connect(mine));
        // Header and body travel in one message, so the whole item is available at once.
        peer->sendBinary(framedFileHeader(QStringLiteral("in.bin"), 1000) + QByteArray(row.sentBytes, 'z'));
        if (row.sentBytes < 1000) {
            peer->close();
        }
        // Waits for the expected count, then spins, so an extra entry arriving late still shows up
        // in the comparison.
        ASSERT_TRUE(waitUntil([&] { return f.log.size() == row.log.size(); }));
        spinFor(20);
        EXPECT_EQ(f.log, row.log);
        EXPECT_EQ(f.reports.first().direction, Direction::Incoming);
    }
}
