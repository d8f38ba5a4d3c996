#pragma once

#include <QString>

#include <memory>

namespace wayfern {

// The computer's name and the machine's host name. Either lookup may throw.
class DeviceNameProvider {
public:
    virtual ~DeviceNameProvider() = default;
    virtual QString computerName() = 0;
    virtual QString hostName() = 0;
};

class SystemDeviceNameProvider final : public DeviceNameProvider {
public:
    QString computerName() override;
    QString hostName() override;
};

std::shared_ptr<DeviceNameProvider> defaultDeviceNameProvider();

}  // namespace wayfern
