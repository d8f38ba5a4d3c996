#pragma once

#include "core/broadcast_stream.h"
#include "core/clock.h"
#include "core/ordered_map.h"
#include "features/discovery_screen/domain/models/device_info.h"
#include "platform/device_name.h"
#include "platform/network_info.h"

#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <variant>

class QTimer;
class QUdpSocket;

Q_DECLARE_LOGGING_CATEGORY(lcUdp)

namespace wayfern {

// Announces this device with a UDP beacon every second and keeps a table of the devices whose
// beacons it hears, dropping those silent for more than five seconds.
class DiscoveryServiceUdp final : public QObject {
    Q_OBJECT
public:
    // Every device on the subnet listens and announces on this port.
    static constexpr quint16 kBeaconPort = 12345;
    static constexpr int kBeaconIntervalMs = 1000;
    static constexpr int kPurgeIntervalMs = 1000;
    // A peer is dropped when silent for strictly more than this.
    static constexpr qint64 kPeerTimeoutUs = 5'000'000;
    // The largest payload a UDP datagram can carry over IPv4; nothing longer can arrive.
    static constexpr qint64 kMaxDatagramBytes = 65507;

    struct Deps {
        std::shared_ptr<NetworkInfo> network = defaultNetworkInfo();
        std::shared_ptr<DeviceNameProvider> deviceName = defaultDeviceNameProvider();
        std::shared_ptr<Clock> clock = systemClock();
        quint16 beaconPort = kBeaconPort;
        int beaconIntervalMs = kBeaconIntervalMs;
        int purgeIntervalMs = kPurgeIntervalMs;
    };

    DiscoveryServiceUdp();
    explicit DiscoveryServiceUdp(Deps deps);
    ~DiscoveryServiceUdp() override;

    QCoro::Task<void> start(QString roomCode, qint64 port);
    StreamView<QList<DeviceInfo>> stream() { return _snapshots.view(); }
    QCoro::Task<void> stop();
    QCoro::Task<QString> getDeviceName();
    QCoro::Task<QString> getDeviceType();

    // Internal steps, reachable for tests.
    QCoro::Task<QList<QHostAddress>> _calcBroadcast();
    void _broadcast(const QString& roomCode, qint64 port);
    void _onRead();
    void _purge();

    // The beacon payload: compact JSON, keys in this order, non-ASCII written as itself.
    static QByteArray beaconPayload(const QString& roomCode, qint64 port, const QString& name, const QString& type);

    // What one accepted beacon says.
    struct Beacon {
        QString room;
        qint64 port = 0;
        QString name;
        QString type;
        bool operator==(const Beacon&) const = default;
    };
    // Reads one datagram's payload: strict UTF-8, a JSON object holding at least "room", "name"
    // and "type" as strings and "port" as a finite number within the 64-bit range (truncated
    // toward zero); other members are ignored. Gives the beacon, or why the payload is refused.
    // Touches no state, so it can be exercised without a socket.
    static std::variant<Beacon, QString> readBeacon(const QByteArray& payload);
    // address | ~mask, octet by octet; throws on a malformed address or mask.
    static QHostAddress broadcastAddressFor(const QString& address, const QString& mask);

    const QList<QHostAddress>& targets() const { return _targets; }
    QList<DeviceInfo> peers() const { return _peers.values(); }
    bool isRunning() const;

private:
    void setOnce(std::optional<QString>& field, const char* name, QString value);
    void emitSnapshot();
    // Applies one datagram to the table; returns why it was refused, or nothing when accepted.
    std::optional<QString> acceptBeacon(const QByteArray& payload, const QHostAddress& sender);

    Deps _deps;
    BroadcastStream<QList<DeviceInfo>> _snapshots;
    OrderedMap<QString, DeviceInfo> _peers;
    std::optional<QString> _myName;
    std::optional<QString> _myType;
    QUdpSocket* _listenSocket = nullptr;
    QUdpSocket* _sendSocket = nullptr;
    QTimer* _beaconTimer = nullptr;
    QTimer* _purgeTimer = nullptr;
    QList<QHostAddress> _targets{QHostAddress(QHostAddress::Broadcast)};
};

}  // namespace wayfern
