/*
 * Tests error reporting for work that nobody awaits. runDetached takes a coroutine task and a
 * label; if the task later throws, it logs the label and the message under wayfern.uncaught.
 * guarded runs a callable, logs anything it throws and returns normally.
 */
#include "core/uncaught_errors.h"
#include "support/test_support.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace wayfern;

namespace {
// Throws only after a 5 ms timer, so the failure happens after runDetached has already returned.
QCoro::Task<int> failLater(bool* reached)
{
    QTimer timer;
    timer.start(std::chrono::milliseconds(5));
    co_await timer;
    *reached = true;
    throw Error(QStringLiteral("late failure"));
}

QCoro::Task<void> succeedLater(bool* done)
{
    QTimer timer;
    timer.start(std::chrono::milliseconds(5));
    co_await timer;
    *done = true;
}
}  // namespace

TEST(RunDetached, FailureOfAStepNobodyWaitsForIsReportedWithItsOrigin)
{
    test::LogCapture log;
    bool reached = false;
    runDetached(failLater(&reached), QStringLiteral("the test step"));
    ASSERT_TRUE(test::waitUntil([&] { return !log.linesOf(QStringLiteral("wayfern.uncaught")).isEmpty(); }));
    EXPECT_TRUE(reached);
    const QString line = log.linesOf(QStringLiteral("wayfern.uncaught")).first();
    EXPECT_TRUE(line.contains(QStringLiteral("the test step")));
    EXPECT_TRUE(line.contains(QStringLiteral("late failure")));
}

TEST(RunDetached, SuccessfulStepRunsToTheEndAndReportsNothing)
{
    test::LogCapture log;
    bool done = false;
    runDetached(succeedLater(&done), QStringLiteral("quiet step"));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // An extra 20 ms of event processing gives any late report time to appear before the log is
    // checked for emptiness.
    test::spinFor(20);
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.uncaught")).isEmpty());
}

TEST(Guarded, ReportsAndSwallowsSoTheEventSourceKeepsDelivering)
{
    test::LogCapture log;
    int after = 0;
    guarded(QStringLiteral("handler"), [] { throw std::runtime_error("bad event"); });
    // Reaching this line shows that guarded swallowed the exception instead of rethrowing it.
    ++after;
    EXPECT_EQ(after, 1);
    EXPECT_EQ(log.linesOf(QStringLiteral("wayfern.uncaught")).size(), 1);
}
