/*
 * Converts microsecond instants to and from calendar form: reading the system clock, building a
 * local time from fields, formatting for display, and hashing.
 */
#include "core/timestamp.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>

#include <chrono>

namespace wayfern {

Timestamp Timestamp::now()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return fromMicroseconds(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

Timestamp Timestamp::local(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    const QDateTime dt(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    // QTime here has no sub-second part, so the microsecond field is added after the milliseconds
    // are scaled by 1000.
    return fromMicroseconds(dt.toMSecsSinceEpoch() * 1000 + microsecond);
}

QString Timestamp::toString() const
{
    // Floor division keeps instants before 1970 on the right second.
    qint64 ms = _us / 1000;
    // For example, -1500 us truncates to ms -1 and micro -500, which is corrected to ms -2 and
    // micro 500.
    qint64 micro = _us % 1000;
    if (micro < 0) {
        micro += 1000;
        ms -= 1;
    }
    const QDateTime dt = _utc ? QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
                              : QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // A whole-millisecond instant keeps three fractional digits, and 7 microseconds append 007.
    if (micro != 0) {
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    }
    if (_utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

std::size_t qHash(const Timestamp& t, std::size_t seed) noexcept
{
    return qHashMulti(seed, t.microsecondsSinceEpoch(), t.isUtc());
}

}  // namespace wayfern
