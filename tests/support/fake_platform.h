/*
 * Test implementations of the clock, network-info and device-name interfaces whose answers come
 * straight from public fields, so a test changes a field to change what the code under test sees.
 * The network and device-name fakes throw an Error from one lookup each when `fails` is set. The
 * clock moves only when the test advances it.
 */
#pragma once

#include "core/clock.h"
#include "core/errors.h"
#include "platform/device_name.h"
#include "platform/network_info.h"

#include <optional>

namespace wayfern::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(Timestamp start = Timestamp::local(2026, 12, 16, 10, 0, 0, 0)) : current(start) {}
    Timestamp now() const override { return current; }
    // Adds the given microseconds to `current`; now() returns the same instant until this is
    // called again.
    void advanceMicroseconds(qint64 us) { current = current.plusMicroseconds(us); }
    Timestamp current;
};

class FakeNetworkInfo final : public NetworkInfo {
public:
    FakeNetworkInfo(std::optional<QString> ip = std::nullopt, std::optional<QString> mask = std::nullopt)
        : address(std::move(ip)), subnetMask(std::move(mask))
    {
    }
    std::optional<QString> wifiIPv4() override
    {
        if (fails) {
            throw Error(QStringLiteral("no wireless interface API"));
        }
        return address;
    }
    // The mask has no failure path: only the address lookup honours `fails`.
    std::optional<QString> wifiSubnetMask() override { return subnetMask; }
    std::optional<QString> address;
    std::optional<QString> subnetMask;
    bool fails = false;
};

class FakeDeviceName final : public DeviceNameProvider {
public:
    explicit FakeDeviceName(QString name = QStringLiteral("test-pc")) : computer(std::move(name)) {}
    QString computerName() override
    {
        if (fails) {
            throw Error(QStringLiteral("device name lookup failed"));
        }
        return computer;
    }
    QString hostName() override { return host; }
    QString computer;
    QString host = QStringLiteral("test-host");
    bool fails = false;
};

}  // namespace wayfern::test
