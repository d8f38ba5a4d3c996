#pragma once

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace wayfern {

// When to report the progress of one file: at its start, then at most once per interval, and
// (said by the caller) at its end. A report per chunk would be thousands a second on a fast link,
// each one a queued event and a repaint; a person reads a few a second.
struct ProgressTiming {
    // A monotonic clock in milliseconds. Called on the thread that moves the bytes (the parser
    // worker's for incoming files), so an injected one must be thread-safe.
    std::function<qint64()> nowMs;
    std::chrono::milliseconds interval{250};

    static ProgressTiming standard()
    {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        return ProgressTiming{[timer] { return timer->elapsed(); }, std::chrono::milliseconds(250)};
    }
};

class ProgressPacer final {
public:
    explicit ProgressPacer(ProgressTiming timing = ProgressTiming::standard()) : _timing(std::move(timing)) {}

    // A file starts now.
    void start()
    {
        _start = _timing.nowMs();
        _last = _start;
    }
    // True at most once per interval; the caller reports when it is.
    bool due()
    {
        const qint64 now = _timing.nowMs();
        if (now - _last < _timing.interval.count()) {
            return false;
        }
        _last = now;
        return true;
    }
    qint64 elapsedMs() const { return _timing.nowMs() - _start; }

private:
    ProgressTiming _timing;
    qint64 _start = 0;
    qint64 _last = 0;
};

}  // namespace wayfern
