/*
 * Tests DeviceInfo as a value type. Records with equal fields compare equal and hash equal, and a
 * change to any one field, down to one microsecond of lastSeen or whether that timestamp is local
 * or UTC, makes them differ. toString lists every field; timestamps show three fractional digits
 * when the part below a millisecond is zero and six otherwise, so 6'000 µs prints .006 and 1 µs
 * prints .000001.
 */
#include "features/discovery_screen/domain/models/device_info.h"

#include <QHash>

#include <gtest/gtest.h>

using namespace wayfern;

namespace {
// Fixed field values, with lastSeen and name open, so each row can change just one field.
DeviceInfo make(Timestamp seen = Timestamp::local(2026, 3, 4, 5, 6, 7, 89'000), QString name = QStringLiteral("Ноутбук"))
{
    return DeviceInfo({.roomCode = QStringLiteral("room"),
                       .ip = QStringLiteral("192.168.1.5"),
                       .name = std::move(name),
                       .tcpPort = 40000,
                       .lastSeen = seen,
                       .deviceType = QStringLiteral("ПК")});
}
}  // namespace

TEST(DeviceInfo, EqualFieldsMeanEqualRecordsAndEqualHashes)
{
    const DeviceInfo a = make();
    const DeviceInfo b = make();
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // A record also equals itself.
    EXPECT_EQ(a, a);
}

TEST(DeviceInfo, EachFieldTakesPartInEquality)
{
    const DeviceInfo base = make();
    const Timestamp seen = base.lastSeen();
    // Each row differs from base in exactly one field. Rows built with braces and no field names
    // pass the fields in the order roomCode, ip, name, tcpPort, lastSeen, deviceType.
    const struct {
        const char* row;
        DeviceInfo other;
    } rows[] = {
        {"lastSeen one microsecond later", make(seen.plusMicroseconds(1))},
        {"name differs", make(seen, QStringLiteral("Ноутбук2"))},
        {"empty name", make(seen, QString())},
        {"port differs", DeviceInfo({base.roomCode(), base.ip(), base.name(), 40001, seen, base.deviceType()})},
        {"room differs", DeviceInfo({QStringLiteral("r"), base.ip(), base.name(), 40000, seen, base.deviceType()})},
        {"ip differs", DeviceInfo({base.roomCode(), QStringLiteral("192.168.1.6"), base.name(), 40000, seen, base.deviceType()})},
        {"type differs", DeviceInfo({base.roomCode(), base.ip(), base.name(), 40000, seen, QStringLiteral("Телефон")})},
        {"UTC instead of local", make(Timestamp::fromMicroseconds(seen.microsecondsSinceEpoch(), true))},
    };
    for (const auto& row : rows) {
        // operator== is used directly, so this checks it returns false rather than relying on a
        // separate operator!=.
        EXPECT_FALSE(base == row.other) << row.row;
    }
}

TEST(DeviceInfo, TextFormShowsEveryFieldWithMillisecondsAndMicrosecondsWhenNotZero)
{
    const DeviceInfo placeholder({.roomCode = QStringLiteral("unknown"),
                                  .ip = QStringLiteral("10.0.0.9"),
                                  .name = QStringLiteral("Неизвестное"),
                                  .tcpPort = 0,
                                  .lastSeen = Timestamp::local(2026, 1, 2, 3, 4, 5, 6'000),
                                  .deviceType = QStringLiteral("Неизвестно")});
    // A tcpPort of 0 is printed as it is.
    EXPECT_EQ(placeholder.toString(),
              QStringLiteral("DeviceInfo(roomCode: unknown, ip: 10.0.0.9, name: Неизвестное, tcpPort: 0, "
                             "lastSeen: 2026-01-02 03:04:05.006, deviceType: Неизвестно)"));

    const struct {
        int microsecond;
        const char* text;
    } stamps[] = {
        {0, "2026-12-31 23:59:58.000"},
        {1, "2026-12-31 23:59:58.000001"},
        {123'456, "2026-12-31 23:59:58.123456"},
        {999'999, "2026-12-31 23:59:58.999999"},
    };
    for (const auto& s : stamps) {
        // 0 µs keeps three digits, while 1, 123'456 and 999'999 µs all need six.
        EXPECT_EQ(Timestamp::local(2026, 12, 31, 23, 59, 58, s.microsecond).toString(), QString::fromLatin1(s.text))
            << s.microsecond;
    }
}
