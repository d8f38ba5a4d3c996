#pragma once

#include "features/discovery_screen/domain/models/device_info.h"
#include "platform/connection.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace wayfern {

// The arguments of the transfer route: the peer and the open connection, which the transfer
// screen's controller owns from then on. An immutable record.
class TransferRouteArgs final {
public:
    TransferRouteArgs(DeviceInfo deviceInfo, ConnectionPtr socket)
        : _deviceInfo(std::move(deviceInfo)), _socket(std::move(socket))
    {
    }

    // A screen identity key; this program never gives one.
    const std::optional<QString>& key() const { return _key; }
    const DeviceInfo& deviceInfo() const { return _deviceInfo; }
    const ConnectionPtr& socket() const { return _socket; }

    // "TransferRouteArgs{key: null, deviceInfo: DeviceInfo(...), socket: WebSocket(ip:port)}"
    QString toString() const;

    // Equal keys, equal peer records (all six fields) and the very same connection object: two
    // connections to the same peer are different arguments.
    friend bool operator==(const TransferRouteArgs& a, const TransferRouteArgs& b)
    {
        return a._key == b._key && a._deviceInfo == b._deviceInfo && a._socket.get() == b._socket.get();
    }

    // The key's hash (a fixed value when absent) xor the record's hash xor the connection's
    // identity hash.
    std::size_t hash() const noexcept;

private:
    std::optional<QString> _key;
    DeviceInfo _deviceInfo;
    ConnectionPtr _socket;
};

inline std::size_t qHash(const TransferRouteArgs& args, std::size_t seed = 0) noexcept
{
    return seed ^ args.hash();
}

}  // namespace wayfern
