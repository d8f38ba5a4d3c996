#include "features/discovery_screen/domain/models/device_info.h"

#include <QHash>

namespace wayfern {

QString DeviceInfo::toString() const
{
    return QStringLiteral("DeviceInfo(roomCode: ") + _f.roomCode + QStringLiteral(", ip: ") + _f.ip +
           QStringLiteral(", name: ") + _f.name + QStringLiteral(", tcpPort: ") + QString::number(_f.tcpPort) +
           QStringLiteral(", lastSeen: ") + _f.lastSeen.toString() + QStringLiteral(", deviceType: ") +
           _f.deviceType + QStringLiteral(")");
}

std::size_t qHash(const DeviceInfo& info, std::size_t seed) noexcept
{
    // A fixed value for the record's type first, so a record never hashes like its bare fields.
    static const std::size_t typeSeed = qHash(QByteArrayLiteral("wayfern::DeviceInfo"));
    return qHashMulti(seed ^ typeSeed, info.roomCode(), info.ip(), info.name(), info.tcpPort(), info.lastSeen(),
                      info.deviceType());
}

}  // namespace wayfern
