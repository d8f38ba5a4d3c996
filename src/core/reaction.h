#pragma once

#include "core/observable_value.h"

#include <QObject>

#include <functional>

namespace wayfern {

// Runs a function once when installed and again whenever a value it read in its latest run is
// set. Re-runs are queued on the event loop and coalesced, so a burst of changes gives one run
// and the function never runs inside the step that changed the value. Deleting or disposing the
// reaction stops it.
class Reaction final : public QObject, private Tracker {
    Q_OBJECT
public:
    explicit Reaction(std::function<void()> body, QObject* parent = nullptr);
    ~Reaction() override;

    void dispose();
    bool isDisposed() const { return _disposed; }
    int runCount() const { return _runs; }

private:
    void invalidate() override;
    void run();

    std::function<void()> _body;
    bool _scheduled = false;
    bool _disposed = false;
    int _runs = 0;
};

}  // namespace wayfern
