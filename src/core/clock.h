#pragma once

#include "core/timestamp.h"

#include <memory>

namespace wayfern {

// Local wall-clock time, injectable so that ageing boundaries can be tested to the microsecond.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
};

class SystemClock final : public Clock {
public:
    Timestamp now() const override { return Timestamp::now(); }
};

inline std::shared_ptr<Clock> systemClock()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

}  // namespace wayfern
