/*
 * Discovery state behind the screen, built from UDP snapshots and resolved DNS-SD services. Both
 * sources feed `_merge`, which writes into `_peerMap` and republishes the whole list through
 * `_peers`; a periodic purge removes records that have gone silent. Each coroutine keeps local
 * shared_ptr copies of the services it awaits, plus a QPointer to itself. After every co_await it
 * checks that pointer and `_disposed` before touching members. `dispose` sets that flag first,
 * cuts the subscriptions, and then stops the services without waiting for them.
 */
#include "features/discovery_screen/presentation/controller/discovery_controller.h"

#include "core/console.h"
#include "core/errors.h"
#include "core/uncaught_errors.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"

#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <optional>

Q_LOGGING_CATEGORY(lcDiscovery, "wayfern.discovery")

namespace wayfern {

namespace {

const QString kUnknownRoom = QStringLiteral("unknown");

// A TXT value as text when it is present, non-empty and strict UTF-8; otherwise nothing, and a
// malformed value is reported.
std::optional<QString> txtText(const DnsSdService& service, const QString& key)
{
    // A missing key and an empty value are treated alike, so `recordFor` falls back to its default
    // in both cases.
    const auto it = service.txt.constFind(key);
    if (it == service.txt.cend() || it->isEmpty()) {
        return std::nullopt;
    }
    // Each value is decoded on its own. Checking `hasError` after the decode is what catches
    // invalid UTF-8 bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*it);
    if (decoder.hasError()) {
        qCWarning(lcDiscovery).noquote() << "TXT entry" << key << "of DNS-SD service" << service.instanceName
                                         << "is not UTF-8; not used";
        return std::nullopt;
    }
    return text;
}

}  // namespace

DiscoveryController::DiscoveryController(std::shared_ptr<WsClient> client, std::shared_ptr<WsServer> server,
                                         std::shared_ptr<DiscoveryServiceUdp> udp)
    : DiscoveryController(std::move(client), std::move(server), std::move(udp), Deps{})
{
}

DiscoveryController::DiscoveryController(std::shared_ptr<WsClient> client, std::shared_ptr<WsServer> server,
                                         std::shared_ptr<DiscoveryServiceUdp> udp, Deps deps)
    : _udp(std::move(udp)),
      _serviceBrowser(deps.browser ? std::move(deps.browser) : defaultDnsSdBrowser()),
      _client(std::move(client)),
      _server(std::move(server)),
      _clock(deps.clock ? std::move(deps.clock) : systemClock()),
      _purgeIntervalMs(deps.purgeIntervalMs)
{
}

DiscoveryController::~DiscoveryController()
{
    // The UDP and browser callbacks capture a raw `this`; cancelling the subscriptions here keeps
    // them from running on a destroyed controller.
    _udpSubscription.cancel();
    _browserSubscription.cancel();
}

QCoro::Task<int> DiscoveryController::startServer()
{
    // This local copy keeps the listener alive across the co_await even if the controller is
    // destroyed meanwhile.
    auto server = _server;
    const int port = co_await server->start();
    // Kept for the life of the listener on purpose: every accepted socket must reach the screen.
    QPointer<DiscoveryController> self(this);
    server->stream().listen([self](const ConnectionPtr& socket) {
        // Once the controller is gone, a socket would otherwise stay open with no owner.
        if (!self) {
            qCInfo(lcDiscovery).noquote() << "incoming" << socket->describe() << "closed: discovery is gone";
            socket->close();
            return;
        }
        self->onAccepted(socket);
    });
    co_return port;
}

void DiscoveryController::onAccepted(const ConnectionPtr& socket)
{
    if (_disposed) {
        // No screen is left to take it, and nothing else would ever close it.
        qCInfo(lcDiscovery).noquote() << "incoming" << socket->describe() << "closed: discovery has been disposed";
        socket->close();
        return;
    }
    debugConsole(QStringLiteral("create socket connection"));
    // Each accepted socket becomes the current value of `incomingSocket`, replacing the previous
    // one.
    _incomingSocket.set(socket);
}

QCoro::Task<void> DiscoveryController::start(QString roomCode, qint64 port)
{
    QPointer<DiscoveryController> self(this);
    auto udp = _udp;
    auto browser = _serviceBrowser;
    // If the UDP start throws, the task fails before any subscription or timer exists.
    co_await udp->start(roomCode, port);
    if (!self || self->_disposed) {
        qCInfo(lcDiscovery) << "discovery was disposed while UDP discovery started; not going on";
        co_return;
    }
    // Subscriptions are made only after UDP has started; they are stored so that `dispose` and the
    // destructor can cancel them.
    _udpSubscription = udp->stream().listen([this](const QList<DeviceInfo>& snapshot) { _mergeList(snapshot); }, this);
    _browserSubscription = browser->stream().listen([this](const DnsSdEvent& event) { onBrowserEvent(event); }, this);
    // Only browsing is guarded, so a DNS-SD failure never skips the purge timer below.
    try {
        co_await browser->startBrowsing(kServiceType);
    } catch (...) {
        qCWarning(lcDiscovery).noquote() << "DNS-SD browsing is not available; discovery goes on with UDP only:"
                                         << describeError(std::current_exception());
    }
    if (!self || self->_disposed) {
        co_return;
    }
    // The timer is parented to the controller, so it is deleted along with it.
    _purgeTimer = new QTimer(this);
    _purgeTimer->setInterval(_purgeIntervalMs);
    QObject::connect(_purgeTimer, &QTimer::timeout, this,
                     [this] { guarded(QStringLiteral("discovery purge"), [this] { _purge(); }); });
    _purgeTimer->start();
}

QCoro::Task<ConnectionPtr> DiscoveryController::connect(DeviceInfo device)
{
    QPointer<DiscoveryController> self(this);
    auto client = _client;
    // A failure to connect propagates to the caller as it is.
    ConnectionPtr socket = co_await client->connect(device.ip(), device.tcpPort());
    if (!self || self->_disposed) {
        qCInfo(lcDiscovery).noquote() << "connection to" << WsClient::urlFor(device.ip(), device.tcpPort())
                                      << "closed: discovery was disposed while it opened";
        socket->close();
        throw Error(QStringLiteral("discovery was disposed while connecting to %1")
                        .arg(WsClient::urlFor(device.ip(), device.tcpPort())));
    }
    co_return socket;
}

void DiscoveryController::dispose()
{
    // A second call does nothing, so dispose may be called from several places.
    if (_disposed) {
        return;
    }
    _disposed = true;
    _udpSubscription.cancel();
    _browserSubscription.cancel();
    if (_purgeTimer) {
        _purgeTimer->stop();
    }
    // The stop tasks run detached, and their failures are reported under these labels rather than
    // thrown here.
    runDetached(_udp->stop(), QStringLiteral("UDP discovery stop"));
    runDetached(_serviceBrowser->stopBrowsing(), QStringLiteral("DNS-SD stop"));
    runDetached(_server->stop(), QStringLiteral("WebSocket listener stop"));
    _incomingSocket.dispose();
    _peers.dispose();
}

void DiscoveryController::_merge(const DeviceInfo& record)
{
    // DNS-SD records use the service's host name as their ip. A peer seen both as a name and as a
    // numeric address therefore has two entries.
    _peerMap.insert(record.ip(), record);
    _refresh();
}

void DiscoveryController::_mergeList(const QList<DeviceInfo>& snapshot)
{
    // Each record republishes the list, so a snapshot of three records notifies three times.
    for (const DeviceInfo& record : snapshot) {
        _merge(record);
    }
}

void DiscoveryController::_refresh()
{
    _peers.set(_peerMap.values());
}

void DiscoveryController::_purge()
{
    const Timestamp now = _clock->now();
    // For example, a record last seen 8 s ago gives 8,000,000 µs, which is more than 7,000,000, so
    // it is removed. One seen exactly 7 s ago stays.
    const QList<QString> removed = _peerMap.removeIf(
        [&now](const QString&, const DeviceInfo& peer) { return peer.lastSeen().microsecondsUntil(now) > kPeerTimeoutUs; });
    for (const QString& ip : removed) {
        qCDebug(lcDiscovery).noquote() << "purged" << ip;
    }
    // The list is republished even when nothing was purged.
    _refresh();
}

void DiscoveryController::onBrowserEvent(const DnsSdEvent& event)
{
    switch (event.kind) {
    case DnsSdEvent::Kind::Resolved:
        // Handled detached because `_onResolved` awaits the device type before it merges.
        runDetached(_onResolved(event.service), QStringLiteral("DNS-SD resolved-service handler"));
        break;
    case DnsSdEvent::Kind::Error:
        // A browser error is reported but does not stop discovery.
        reportUncaught(std::make_exception_ptr(Error(event.error)), QStringLiteral("DNS-SD browser"));
        break;
    case DnsSdEvent::Kind::Stopped:
        qCInfo(lcDiscovery) << "DNS-SD browsing has stopped";
        break;
    }
}

QCoro::Task<void> DiscoveryController::_onResolved(DnsSdService service)
{
    QPointer<DiscoveryController> self(this);
    auto udp = _udp;
    // The device type comes from the UDP service, not from the DNS-SD data.
    const QString deviceType = co_await udp->getDeviceType();
    if (!self || self->_disposed) {
        co_return;
    }
    _merge(recordFor(service, _clock->now(), deviceType));
}

DeviceInfo DiscoveryController::recordFor(const DnsSdService& service, const Timestamp& seen, const QString& deviceType)
{
    // The port is copied as the service advertises it; nothing here checks its range.
    return DeviceInfo({
        .roomCode = txtText(service, QStringLiteral("room")).value_or(kUnknownRoom),
        .ip = service.hostName,
        .name = txtText(service, QStringLiteral("name")).value_or(service.instanceName),
        .tcpPort = service.port,
        .lastSeen = seen,
        .deviceType = deviceType,
    });
}

}  // namespace wayfern
