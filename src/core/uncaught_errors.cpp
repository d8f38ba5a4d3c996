/*
 * Turns captured exceptions into log text and reports them, and starts unawaited coroutine tasks
 * through a wrapper whose catch block sends any failure to that report.
 */
#include "core/uncaught_errors.h"

#include <coroutine>

Q_LOGGING_CATEGORY(lcUncaught, "wayfern.uncaught")

namespace wayfern {

QString describeError(const std::exception_ptr& error)
{
    if (!error) {
        return QStringLiteral("no error");
    }
    try {
        // Rethrowing is the only portable way to see what an exception_ptr holds.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void reportUncaught(const std::exception_ptr& error, const QString& where)
{
    qCWarning(lcUncaught).noquote() << "Unhandled error in" << where << ":" << describeError(error);
}

namespace {

// A coroutine that nobody owns: it starts at once and frees itself when it ends.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

Detached drive(QCoro::Task<void> task, QString where)
{
    try {
        // Awaiting rethrows the task's failure here, where the catch turns it into a report
        // instead of letting it reach unhandled_exception.
        co_await task;
    } catch (...) {
        reportUncaught(std::current_exception(), where);
    }
}

}  // namespace

void runDetached(QCoro::Task<void> task, QString where)
{
    // The task and origin are moved into the coroutine frame, so they outlive this call while the
    // task is suspended.
    drive(std::move(task), std::move(where));
}

}  // namespace wayfern
