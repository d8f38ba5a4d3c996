#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace wayfern::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

namespace detail {
template <typename T>
struct AwaitState {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};
struct Unit {};
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        state->value.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
inline QCoro::Task<void> capture(QCoro::Task<void> task, std::shared_ptr<AwaitState<Unit>> state)
{
    try {
        co_await task;
        state->value.emplace();
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
}  // namespace detail

// Runs the event loop until the task ends and gives its result, rethrowing its failure. Unlike
// QCoro::waitFor, a failing task does not hang the test; a task still running after `timeoutMs`
// fails the call.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 10000)
{
    if constexpr (std::is_void_v<T>) {
        auto state = std::make_shared<detail::AwaitState<detail::Unit>>();
        auto runner = detail::capture(std::move(task), state);
        if (!waitUntil([&] { return state->done; }, timeoutMs)) {
            throw std::runtime_error("task did not finish in time");
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
    } else {
        auto state = std::make_shared<detail::AwaitState<T>>();
        auto runner = detail::capture(std::move(task), state);
        if (!waitUntil([&] { return state->done; }, timeoutMs)) {
            throw std::runtime_error("task did not finish in time");
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        return std::move(*state->value);
    }
}

// A file's whole content, or "<unreadable>" (never equal to what a test expects).
QByteArray readAll(const QString& path);

// Runs the event loop for a fixed time, for "nothing more happens" checks.
void spinFor(int ms);

// Tests run the event loop through processEvents, which leaves objects whose owners dropped them
// with deleteLater() at the end of a test pending until the process exits: they would show as
// leaks and outlive their test. Installed by the test mains: after each test, and once at the end,
// pending deletions run.
void deleteLaterAfterEachTest();
void runPendingDeletions();

// Whether this process runs inside the project's loopback-only network namespace, where
// broadcasts cannot leave the machine. Tests that would broadcast skip outside it.
bool inNetworkSandbox();

// Collects the log lines written while it lives (message text only), so tests can check the
// exact diagnostic lines. Lines still go to standard error as well.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Lines of the given logging category only ("default" for uncategorised lines).
    QStringList linesOf(const QString& category) const;
    bool contains(const QString& line) const;
    int count(const QString& line) const;
    void clear();
};

}  // namespace wayfern::test
