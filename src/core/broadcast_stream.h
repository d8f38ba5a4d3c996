#pragma once

#include "core/subscription.h"
#include "core/uncaught_errors.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace wayfern {

template <typename T>
class StreamView;

// A broadcast source: each value goes to the listeners present when it is added and is dropped
// when there are none. Delivery is queued on the event loop of the thread that owns the stream,
// so a listener never runs inside the step that produced the value; values arrive in the order
// they were added. A listener that throws is reported and the stream keeps delivering.
template <typename T>
class BroadcastStream final {
public:
    using Listener = std::function<void(const T&)>;

    BroadcastStream() = default;
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;

    // `context`, when given, ends the subscription when that object is destroyed, like a Qt
    // connection's context.
    Subscription listen(Listener onValue, QObject* context = nullptr)
    {
        auto entry = std::make_shared<Entry>();
        entry->active = std::make_shared<bool>(true);
        entry->onValue = std::move(onValue);
        entry->hasContext = context != nullptr;
        entry->context = context;
        _entries->push_back(entry);
        std::weak_ptr<std::vector<std::shared_ptr<Entry>>> entries = _entries;
        Entry* raw = entry.get();
        return Subscription(entry->active, [entries, raw] {
            if (auto list = entries.lock()) {
                std::erase_if(*list, [raw](const auto& e) { return e.get() == raw; });
            }
        });
    }

    void add(T value)
    {
        std::erase_if(*_entries, [](const auto& e) { return !*e->active || (e->hasContext && !e->context); });
        for (const auto& entry : *_entries) {
            QMetaObject::invokeMethod(
                &_anchor,
                [entry, value] {
                    if (!*entry->active || (entry->hasContext && !entry->context)) {
                        return;
                    }
                    guarded(QStringLiteral("stream listener"), [&] { entry->onValue(value); });
                },
                Qt::QueuedConnection);
        }
    }

    bool hasListeners() const
    {
        return std::any_of(_entries->begin(), _entries->end(),
                           [](const auto& e) { return *e->active && (!e->hasContext || e->context); });
    }

    StreamView<T> view() { return StreamView<T>(this); }

private:
    struct Entry {
        std::shared_ptr<bool> active;
        Listener onValue;
        bool hasContext = false;
        QPointer<QObject> context;
    };

    std::shared_ptr<std::vector<std::shared_ptr<Entry>>> _entries =
        std::make_shared<std::vector<std::shared_ptr<Entry>>>();
    // Deliveries are posted to this object: they follow its thread and die with the stream.
    QObject _anchor;
};

// The listening side of a stream, handed out by getters so that callers cannot add values.
template <typename T>
class StreamView final {
public:
    explicit StreamView(BroadcastStream<T>* stream) : _stream(stream) {}
    Subscription listen(typename BroadcastStream<T>::Listener onValue, QObject* context = nullptr) const
    {
        return _stream->listen(std::move(onValue), context);
    }

private:
    BroadcastStream<T>* _stream;
};

}  // namespace wayfern
