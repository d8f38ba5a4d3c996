#pragma once

#include "core/timestamp.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>

namespace wayfern {

// One discovered peer. An immutable value: a newer sighting is a new record that replaces the
// old one in a table.
class DeviceInfo final {
public:
    struct Fields {
        QString roomCode;
        QString ip;
        QString name;
        qint64 tcpPort = 0;
        Timestamp lastSeen;
        QString deviceType;
    };

    explicit DeviceInfo(Fields fields) : _f(std::move(fields)) {}

    const QString& roomCode() const { return _f.roomCode; }
    const QString& ip() const { return _f.ip; }
    const QString& name() const { return _f.name; }
    qint64 tcpPort() const { return _f.tcpPort; }
    const Timestamp& lastSeen() const { return _f.lastSeen; }
    const QString& deviceType() const { return _f.deviceType; }

    // "DeviceInfo(roomCode: …, ip: …, name: …, tcpPort: …, lastSeen: …, deviceType: …)"
    QString toString() const;

    friend bool operator==(const DeviceInfo& a, const DeviceInfo& b)
    {
        return &a == &b ||
               (a._f.roomCode == b._f.roomCode && a._f.ip == b._f.ip && a._f.name == b._f.name &&
                a._f.tcpPort == b._f.tcpPort && a._f.lastSeen == b._f.lastSeen &&
                a._f.deviceType == b._f.deviceType);
    }

private:
    Fields _f;
};

std::size_t qHash(const DeviceInfo& info, std::size_t seed = 0) noexcept;

}  // namespace wayfern
