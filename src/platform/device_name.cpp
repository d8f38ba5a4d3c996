/*
 * Reads both device names from the system's host name; an empty answer becomes a thrown Error, so
 * callers see a missing name only as an exception.
 */
#include "platform/device_name.h"

#include "core/errors.h"

#include <QSysInfo>

namespace wayfern {

QString SystemDeviceNameProvider::computerName()
{
    // On desktop systems the computer's name is its host name.
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) {
        throw Error(QStringLiteral("the computer's name is not available"));
    }
    return name;
}

// Same lookup as computerName, with its own message naming the missing value.
QString SystemDeviceNameProvider::hostName()
{
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty()) {
        throw Error(QStringLiteral("the host name is not available"));
    }
    return name;
}

std::shared_ptr<DeviceNameProvider> defaultDeviceNameProvider()
{
    return std::make_shared<SystemDeviceNameProvider>();
}

}  // namespace wayfern
