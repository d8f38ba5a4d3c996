/*
 * Runs the reaction's body inside a tracking scope and, when invalidated, queues a single re-run
 * on the event loop.
 */
#include "core/reaction.h"

#include "core/uncaught_errors.h"

namespace wayfern {

Reaction::Reaction(std::function<void()> body, QObject* parent) : QObject(parent), _body(std::move(body))
{
    run();
}

Reaction::~Reaction() = default;

void Reaction::dispose()
{
    _disposed = true;
    untrackAll();
}

void Reaction::invalidate()
{
    // A run is already queued and will read the new value, and a disposed reaction stays stopped.
    if (_disposed || _scheduled) {
        return;
    }
    _scheduled = true;
    QMetaObject::invokeMethod(this, &Reaction::run, Qt::QueuedConnection);
}

void Reaction::run()
{
    _scheduled = false;
    if (_disposed) {
        return;
    }
    ++_runs;
    Scope scope(this);
    guarded(QStringLiteral("reaction"), [this] { _body(); });
}

}  // namespace wayfern
