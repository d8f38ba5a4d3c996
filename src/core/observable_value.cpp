#include "core/observable_value.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcObservable, "wayfern.observable")

namespace wayfern {

namespace {
// Trackers and values live on the UI thread; the parser worker never touches them. Thread-local
// all the same, so that a stray read on another thread cannot subscribe a UI tracker.
thread_local Tracker* t_current = nullptr;
}  // namespace

ObservableBase::~ObservableBase()
{
    unlinkAll();
}

void ObservableBase::track() const
{
    Tracker* tracker = Tracker::current();
    if (!tracker) {
        return;
    }
    if (std::find(_trackers.begin(), _trackers.end(), tracker) == _trackers.end()) {
        _trackers.push_back(tracker);
        tracker->_sources.push_back(this);
    }
}

void ObservableBase::notify()
{
    // A subscriber may drop its subscriptions while being told, so work on a copy and skip those
    // that left meanwhile.
    const auto snapshot = _trackers;
    for (Tracker* tracker : snapshot) {
        if (std::find(_trackers.begin(), _trackers.end(), tracker) != _trackers.end()) {
            tracker->invalidate();
        }
    }
}

void ObservableBase::unlinkAll()
{
    for (Tracker* tracker : _trackers) {
        std::erase(tracker->_sources, this);
    }
    _trackers.clear();
}

Tracker::~Tracker()
{
    untrackAll();
}

Tracker* Tracker::current()
{
    return t_current;
}

void Tracker::untrackAll()
{
    for (const ObservableBase* source : _sources) {
        std::erase(source->_trackers, this);
    }
    _sources.clear();
}

Tracker::Scope::Scope(Tracker* tracker) : _previous(t_current)
{
    tracker->untrackAll();
    t_current = tracker;
}

Tracker::Scope::~Scope()
{
    t_current = _previous;
}

}  // namespace wayfern
