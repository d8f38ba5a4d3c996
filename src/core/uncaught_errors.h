#pragma once

#include "core/errors.h"

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcUncaught)

namespace wayfern {

// The process-wide report of errors that escape an event handler or a step nobody waits for.
// It only reports: the source that delivered the event keeps delivering.
void reportUncaught(const std::exception_ptr& error, const QString& where);

// Runs `body` and reports anything it throws; for event handlers (socket, timer, stream).
template <typename F>
void guarded(const QString& where, F&& body) noexcept
{
    try {
        body();
    } catch (...) {
        reportUncaught(std::current_exception(), where);
    }
}

// Starts a step that nobody waits for. The task keeps running after this returns; if it fails,
// the failure goes to the uncaught-error report with `where` as its origin.
void runDetached(QCoro::Task<void> task, QString where);

template <typename T>
void runDetached(QCoro::Task<T> task, QString where)
{
    runDetached(
        [](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await inner; }(std::move(task)),
        std::move(where));
}

}  // namespace wayfern
