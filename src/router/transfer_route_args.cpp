#include "router/transfer_route_args.h"

#include <QHash>

namespace wayfern {

namespace {
// Stands for the hash of an absent key; any fixed value serves as long as it never changes
// within a run.
constexpr std::size_t kAbsentKeyHash = 0x5bd1e995u;
}  // namespace

QString TransferRouteArgs::toString() const
{
    const QString key = _key ? *_key : QStringLiteral("null");
    const QString socket = _socket ? _socket->describe() : QStringLiteral("null");
    return QStringLiteral("TransferRouteArgs{key: ") + key + QStringLiteral(", deviceInfo: ") +
           _deviceInfo.toString() + QStringLiteral(", socket: ") + socket + QStringLiteral("}");
}

std::size_t TransferRouteArgs::hash() const noexcept
{
    const std::size_t keyHash = _key ? qHash(*_key) : kAbsentKeyHash;
    return keyHash ^ qHash(_deviceInfo) ^ ::qHash(quintptr(_socket.get()));
}

}  // namespace wayfern
