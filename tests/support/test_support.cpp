/*
 * Pumps the event loop in short slices, each followed by a 1 ms sleep, so queued calls and timers
 * run between checks. Also flushes deferred deletions and captures log output. Log capture keeps
 * one process-wide buffer and handler behind a mutex: the first live LogCapture empties the buffer
 * and installs the handler, and the last one to go restores the earlier handler.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QMutex>
#include <QThread>

#include <vector>

#include <gtest/gtest.h>

namespace wayfern::test {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so one already true returns at once without
    // running events. With the default 5000, a false condition gives up on the first check after
    // 5000 ms have passed.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // A zero or negative duration returns without processing any event.
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void runPendingDeletions()
{
    // Deleting an object can drop the last owner of another one, which deletes later in turn.
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

namespace {
class PendingDeletions final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { runPendingDeletions(); }
};
}  // namespace

void deleteLaterAfterEachTest()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new PendingDeletions);
}

bool inNetworkSandbox()
{
    return qEnvironmentVariable("WAYFERN_NET_SANDBOX") == QLatin1String("1");
}

namespace {
struct CapturedLine {
    QString category;
    QString text;
};
QMutex g_mutex;
std::vector<CapturedLine> g_lines;
// Number of live LogCapture objects; only the changes from and to zero touch the installed
// handler.
int g_captures = 0;
QtMessageHandler g_previous = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.push_back({QString::fromLatin1(context.category ? context.category : "default"), message});
    }
    if (g_previous) {
        g_previous(type, context, message);
    }
}
}  // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (g_captures++ == 0) {
        g_lines.clear();
        g_previous = qInstallMessageHandler(captureHandler);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    // The buffer is kept here; only the next first capture empties it.
    if (--g_captures == 0) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
    }
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    QStringList out;
    for (const auto& line : g_lines) {
        out << line.text;
    }
    return out;
}

QStringList LogCapture::linesOf(const QString& category) const
{
    QMutexLocker lock(&g_mutex);
    QStringList out;
    for (const auto& line : g_lines) {
        if (line.category == category) {
            out << line.text;
        }
    }
    return out;
}

bool LogCapture::contains(const QString& line) const
{
    // Matches whole lines exactly, not substrings, across every category.
    return lines().contains(line);
}

int LogCapture::count(const QString& line) const
{
    return int(lines().count(line));
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

}  // namespace wayfern::test
