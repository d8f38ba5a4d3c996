#pragma once

#include <functional>
#include <memory>

namespace wayfern {

// A listener's handle on a stream. Cancelling is explicit and idempotent: some listeners are
// meant to live as long as their source, so dropping the handle does not cancel.
class Subscription final {
public:
    Subscription() = default;
    Subscription(std::shared_ptr<bool> active, std::function<void()> detach)
        : _active(std::move(active)), _detach(std::move(detach))
    {
    }

    void cancel()
    {
        if (_active && *_active) {
            *_active = false;
            if (_detach) {
                _detach();
            }
        }
        _detach = nullptr;
    }

    bool isActive() const { return _active && *_active; }

private:
    std::shared_ptr<bool> _active;
    std::function<void()> _detach;
};

}  // namespace wayfern
