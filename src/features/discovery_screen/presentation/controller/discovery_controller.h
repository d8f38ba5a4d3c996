#pragma once

#include "core/clock.h"
#include "core/observable_value.h"
#include "core/ordered_map.h"
#include "core/subscription.h"
#include "features/discovery_screen/domain/models/device_info.h"
#include "platform/connection.h"
#include "platform/dns_sd_browser.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)

namespace wayfern {

class DiscoveryServiceUdp;
class WsClient;
class WsServer;

// What the discovery screen talks to: one peer list merged from UDP beacons and DNS-SD, keyed by
// address and purged of silent peers; the local WebSocket listener and the sockets it accepts;
// outgoing connections.
class DiscoveryController final : public QObject {
    Q_OBJECT
public:
    // The only service type browsed; this program announces itself by UDP beacons alone.
    static inline const QString kServiceType = QStringLiteral("_p2ptransfer._tcp.");
    static constexpr int kPurgeIntervalMs = 5000;
    // The UDP service forgets a peer after 5 s of silence; two more seconds let its last record
    // outlive that table by at least one beacon period.
    static constexpr qint64 kPeerTimeoutUs = 7'000'000;

    struct Deps {
        // Null means the process-wide browser.
        std::shared_ptr<DnsSdBrowser> browser;
        std::shared_ptr<Clock> clock = systemClock();
        int purgeIntervalMs = kPurgeIntervalMs;
    };

    DiscoveryController(std::shared_ptr<WsClient> client, std::shared_ptr<WsServer> server,
                        std::shared_ptr<DiscoveryServiceUdp> udp);
    DiscoveryController(std::shared_ptr<WsClient> client, std::shared_ptr<WsServer> server,
                        std::shared_ptr<DiscoveryServiceUdp> udp, Deps deps);
    ~DiscoveryController() override;

    // Starts the listener, publishes every accepted socket in incomingSocket, completes with the
    // listener's port.
    QCoro::Task<int> startServer();
    // Starts UDP discovery, then DNS-SD browsing, then the purge timer. DNS-SD is optional: when
    // browsing cannot start the failure is logged and the purge timer still starts, so that peers
    // still age out and incoming connections still reach the screen.
    QCoro::Task<void> start(QString roomCode, qint64 port);
    // Opens a WebSocket to the peer at ip:tcpPort; fails with the connection's error. A socket
    // that opens after dispose is closed, since no screen is left to use it.
    QCoro::Task<ConnectionPtr> connect(DeviceInfo device);
    // Stops timers, subscriptions, UDP, DNS-SD and the listener without waiting for them.
    void dispose();

    ObservableValue<QList<DeviceInfo>>& peers() { return _peers; }
    ObservableValue<ConnectionPtr>& incomingSocket() { return _incomingSocket; }
    WsServer& server() { return *_server; }
    bool isDisposed() const { return _disposed; }

    // Internal steps, reachable for tests.
    void _merge(const DeviceInfo& record);
    void _mergeList(const QList<DeviceInfo>& snapshot);
    void _refresh();
    void _purge();
    QCoro::Task<void> _onResolved(DnsSdService service);

    // The record a resolved DNS-SD service becomes: named by its TXT "name" when that is non-empty
    // strict UTF-8, else by its instance name (never by this machine's host name); its room from
    // TXT "room" likewise, else "unknown". A TXT entry never makes the service be dropped.
    static DeviceInfo recordFor(const DnsSdService& service, const Timestamp& seen, const QString& deviceType);

private:
    void onBrowserEvent(const DnsSdEvent& event);
    void onAccepted(const ConnectionPtr& socket);

    std::shared_ptr<DiscoveryServiceUdp> _udp;
    std::shared_ptr<DnsSdBrowser> _serviceBrowser;
    ObservableValue<QList<DeviceInfo>> _peers{QList<DeviceInfo>{}};
    OrderedMap<QString, DeviceInfo> _peerMap;
    Subscription _udpSubscription;
    Subscription _browserSubscription;
    std::shared_ptr<WsClient> _client;
    std::shared_ptr<WsServer> _server;
    ObservableValue<ConnectionPtr> _incomingSocket;
    QTimer* _purgeTimer = nullptr;
    std::shared_ptr<Clock> _clock;
    int _purgeIntervalMs;
    bool _disposed = false;
};

}  // namespace wayfern
