#pragma once

#include <QList>
#include <QLoggingCategory>

#include <memory>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcObservable)

namespace wayfern {

class Tracker;

// The bookkeeping shared by every observable value: who read it while being tracked.
class ObservableBase {
public:
    ObservableBase() = default;
    ObservableBase(const ObservableBase&) = delete;
    ObservableBase& operator=(const ObservableBase&) = delete;
    virtual ~ObservableBase();

protected:
    // Subscribes the tracker that is running now, if any.
    void track() const;
    // Tells every subscriber that the value changed. Subscribers decide when to re-run.
    void notify();
    void unlinkAll();

private:
    friend class Tracker;
    mutable std::vector<Tracker*> _trackers;
};

// Something that re-runs when a value it read during its latest run changes (a reaction, a
// re-rendered part of a screen).
class Tracker {
public:
    Tracker() = default;
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    virtual ~Tracker();

    static Tracker* current();

protected:
    // Reads made while a Scope lives subscribe this tracker; the subscriptions of the previous run
    // are dropped first, so only the latest run's reads count.
    class Scope final {
    public:
        explicit Scope(Tracker* tracker);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Tracker* _previous;
    };

    void untrackAll();
    virtual void invalidate() = 0;

private:
    friend class ObservableBase;
    std::vector<const ObservableBase*> _sources;
};

namespace detail {
template <typename T>
bool sameValue(const T& a, const T& b)
{
    return a == b;
}
// Lists compare by identity: a list built anew is a new value even with the same elements, and
// only the very same list (the same shared data) counts as unchanged.
template <typename T>
bool sameValue(const QList<T>& a, const QList<T>& b)
{
    return a.isSharedWith(b) && a.size() == b.size();
}
template <typename T>
bool sameValue(const std::vector<T>&, const std::vector<T>&)
{
    return false;
}
}  // namespace detail

// A cell holding one value. Reading it inside a tracker subscribes that tracker; setting it to an
// unequal value notifies the subscribers; setting an equal value notifies nobody. Disposing it
// drops its subscribers and ignores later sets.
template <typename T>
class ObservableValue final : public ObservableBase {
public:
    explicit ObservableValue(T initial = T{}) : _value(std::move(initial)) {}

    const T& get() const
    {
        track();
        return _value;
    }
    // Reads without subscribing.
    const T& peek() const { return _value; }

    void set(T value)
    {
        if (_disposed) {
            qCWarning(lcObservable) << "set on a disposed value ignored";
            return;
        }
        if (detail::sameValue(_value, value)) {
            return;
        }
        _value = std::move(value);
        notify();
    }

    void dispose()
    {
        _disposed = true;
        unlinkAll();
    }
    bool isDisposed() const { return _disposed; }

private:
    T _value;
    bool _disposed = false;
};

}  // namespace wayfern
