#pragma once

#include <QString>
#include <QtGlobal>

#include <compare>
#include <cstddef>

namespace wayfern {

// A wall-clock instant with microsecond resolution, local or UTC. QDateTime keeps milliseconds
// only, and peers are aged to the microsecond, so instants are kept as microseconds since the
// Unix epoch and converted to calendar form only for display.
class Timestamp final {
public:
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicroseconds(qint64 sinceEpoch, bool isUtc = false)
    {
        Timestamp t;
        t._us = sinceEpoch;
        t._utc = isUtc;
        return t;
    }
    // The current local time, to the microsecond where the system clock gives it.
    static Timestamp now();
    // A local time given by calendar fields (tests and display); microsecond 0..999999.
    static Timestamp local(int year, int month, int day, int hour, int minute, int second, int microsecond);

    constexpr qint64 microsecondsSinceEpoch() const { return _us; }
    constexpr bool isUtc() const { return _utc; }
    constexpr Timestamp plusMicroseconds(qint64 us) const { return fromMicroseconds(_us + us, _utc); }
    constexpr qint64 microsecondsUntil(const Timestamp& later) const { return later._us - _us; }

    // "YYYY-MM-DD HH:MM:SS.mmm", then three more digits when the microsecond part is not zero,
    // then "Z" for a UTC instant.
    QString toString() const;

    // The same instant and the same kind (local or UTC).
    friend constexpr bool operator==(const Timestamp&, const Timestamp&) = default;

private:
    qint64 _us = 0;
    bool _utc = false;
};

std::size_t qHash(const Timestamp& t, std::size_t seed = 0) noexcept;

}  // namespace wayfern
