#include "features/discovery_screen/presentation/ui/discovery_screen.h"

#include "core/errors.h"
#include "core/reaction.h"
#include "core/service_registry.h"
#include "core/timestamp.h"
#include "core/uncaught_errors.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "features/discovery_screen/presentation/ui/peer_list.h"
#include "router/app_router.h"
#include "router/route_stack.h"
#include "theme/app_theme.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QStackedLayout>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDiscoveryScreen, "wayfern.discovery.screen")

// The assets are compiled into a static library, whose resource initialiser the linker leaves
// out unless something calls it.
static void initAssets()
{
    Q_INIT_RESOURCE(assets);
}

namespace wayfern {

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");

// The record shown for an incoming connection from an address that is not in the peer list.
DeviceInfo placeholderFor(const QString& ip)
{
    return DeviceInfo({
        .roomCode = QStringLiteral("unknown"),
        .ip = ip,
        .name = DiscoveryScreen::kUnknownName,
        .tcpPort = 0,
        .lastSeen = Timestamp::now(),
        .deviceType = QStringLiteral("Неизвестно"),
    });
}

QString describeRows(const QList<DeviceInfo>& peers)
{
    QStringList rows;
    for (const DeviceInfo& peer : peers) {
        rows << peer.name() + QLatin1Char(' ') + PeerListModel::subtitleFor(peer);
    }
    return rows.join(QStringLiteral("; "));
}

}  // namespace

DiscoveryScreen::DiscoveryScreen(RouteStack* routes, const AppRouter* router, QWidget* parent)
    : DiscoveryScreen(routes, router, Deps{}, parent)
{
}

DiscoveryScreen::DiscoveryScreen(RouteStack* routes, const AppRouter* router, Deps deps, QWidget* parent)
    : QWidget(parent),
      _controller(deps.controller ? std::move(deps.controller) : ServiceRegistry::instance().get<DiscoveryController>()),
      _network(deps.network ? std::move(deps.network) : defaultNetworkInfo()),
      _deviceName(deps.deviceName ? std::move(deps.deviceName) : defaultDeviceNameProvider()),
      _routes(routes),
      _router(router)
{
    setObjectName(QStringLiteral("discoveryScreen"));
    setAccessibleName(QStringLiteral("Discovery"));
    const theme::AppTheme& look = theme::appTheme();
    QPalette background = palette();
    background.setColor(QPalette::Window, look.screenBackground);
    setPalette(background);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 32, 16, 16);
    column->setSpacing(0);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setAccessibleName(QStringLiteral("Wayfern logo"));
    logo->setAlignment(Qt::AlignHCenter);
    initAssets();
    const QPixmap image(QStringLiteral(":/logo.png"));
    if (image.isNull()) {
        qCWarning(lcDiscoveryScreen) << "the logo resource :/logo.png is missing";
    } else {
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled = image.scaledToHeight(qRound(kLogoHeight * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        logo->setPixmap(scaled);
    }
    logo->setFixedHeight(kLogoHeight);
    column->addWidget(logo);

    auto* title = new QLabel(QStringLiteral("Wayfern"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignHCenter);
    QFont titleFont = theme::font(theme::TextStyle::BodyMedium);
    titleFont.setPixelSize(32);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addSpacing(16);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("peerPanel"));
    panel->setProperty("variant", QStringLiteral("panel"));
    panel->setMinimumHeight(160);
    _panelPages = new QStackedLayout(panel);
    // Inside the one-pixel border, so the border stays visible all round.
    _panelPages->setContentsMargins(1, 1, 1, 1);

    auto* hintPage = new QWidget(panel);
    auto* hintColumn = new QVBoxLayout(hintPage);
    hintColumn->setContentsMargins(32, 16, 32, 16);
    _hint = new QLabel(kHint, hintPage);
    _hint->setObjectName(QStringLiteral("hint"));
    _hint->setWordWrap(true);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setTextFormat(Qt::PlainText);
    QFont hintFont = theme::font(theme::TextStyle::BodyLarge);
    hintFont.setPixelSize(18);
    _hint->setFont(hintFont);
    hintColumn->addWidget(_hint);
    _panelPages->addWidget(hintPage);

    _model = new PeerListModel(&DiscoveryScreen::_iconForType, this);
    _list = new PeerListView(panel);
    _list->setObjectName(QStringLiteral("peerList"));
    _list->setAccessibleName(QStringLiteral("Devices"));
    // The panel paints the white rounded card; the list only adds rows on top of it.
    _list->setStyleSheet(QStringLiteral("QListView#peerList { background: transparent; border: none; }"));
    _list->viewport()->setAutoFillBackground(false);
    _list->setItemDelegate(new PeerRowDelegate(_list));
    _list->setModel(_model);
    _panelPages->addWidget(_list);
    connect(_list, &PeerListView::tapped, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= _model->rowCount()) {
            return;
        }
        runDetached(_connect(_model->peerAt(index.row())), QStringLiteral("discovery screen connect"));
    });
    column->addWidget(panel, 1);

    _listReaction = new Reaction([this] { render(); }, this);
}

DiscoveryScreen::~DiscoveryScreen()
{
    dispose();
}

void DiscoveryScreen::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    _controller->dispose();
    if (_incomingReaction) {
        _incomingReaction->dispose();
        delete _incomingReaction;
    }
    if (_listReaction) {
        _listReaction->dispose();
        delete _listReaction;
    }
}

QString DiscoveryScreen::_iconForType(const QString& deviceType)
{
    if (deviceType == QStringLiteral("ПК")) {
        return QStringLiteral("computer");
    }
    if (deviceType == QStringLiteral("Телефон")) {
        return QStringLiteral("smartphone");
    }
    if (deviceType == QStringLiteral("Планшет")) {
        return QStringLiteral("tablet");
    }
    return QStringLiteral("devices_other");
}

void DiscoveryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started || _disposed) {
        return;
    }
    _started = true;
    runDetached(_boot(), QStringLiteral("discovery screen boot"));
}

void DiscoveryScreen::render()
{
    if (_disposed) {
        return;
    }
    const QList<DeviceInfo>& peers = _controller->peers().get();
    QList<DeviceInfo> visible;
    visible.reserve(peers.size());
    for (const DeviceInfo& peer : peers) {
        if (peer.ip() != _myIp) {
            visible.append(peer);
        }
    }
    if (_model->setPeers(visible)) {
        qCInfo(lcDiscoveryScreen).noquote() << QStringLiteral("visible peers (%1):").arg(visible.size())
                                            << describeRows(visible);
    }
    _panelPages->setCurrentIndex(visible.isEmpty() ? 0 : 1);
}

QCoro::Task<void> DiscoveryScreen::_boot()
{
    QPointer<DiscoveryScreen> self(this);
    auto controller = _controller;
    auto deviceName = _deviceName;

    _myIp = _network->wifiIPv4().value_or(kNoAddress);
    qCInfo(lcDiscoveryScreen).noquote() << "own address" << _myIp;
    render();

    const int port = co_await controller->startServer();
    if (!self || self->_disposed) {
        co_return;
    }
    const QString roomCode = deviceName->hostName();
    co_await controller->start(roomCode, port);
    if (!self || self->_disposed) {
        co_return;
    }
    _incomingReaction = new Reaction([this] { onIncomingSocket(); }, this);
}

bool DiscoveryScreen::alreadyHandled(const ConnectionPtr& socket) const
{
    // Compared by ownership, which stays unambiguous even after the old socket has gone.
    return !_lastIncoming.owner_before(socket) && !socket.owner_before(_lastIncoming) && !_lastIncoming.expired();
}

void DiscoveryScreen::onIncomingSocket()
{
    const ConnectionPtr socket = _controller->incomingSocket().get();
    if (!socket) {
        return;
    }
    if (alreadyHandled(socket)) {
        return;
    }
    _lastIncoming = socket;
    if (_navigating) {
        qCInfo(lcDiscoveryScreen).noquote() << "incoming" << socket->describe()
                                            << "ignored: a transfer screen is open or opening";
        return;
    }
    const QString ip = _controller->server().getIpForSocket(socket);
    const QList<DeviceInfo>& peers = _controller->peers().get();
    const auto known = std::find_if(peers.cbegin(), peers.cend(), [&ip](const DeviceInfo& p) { return p.ip() == ip; });
    DeviceInfo device = known != peers.cend() ? *known : placeholderFor(ip);
    _navigating = true;
    // The transfer screen is built after this run, so that the values it reads while being
    // built do not become this reaction's.
    QPointer<DiscoveryScreen> self(this);
    QTimer::singleShot(0, qApp, [self, device = std::move(device), socket]() mutable {
        if (!self || self->_disposed) {
            qCInfo(lcDiscoveryScreen).noquote() << "incoming" << socket->describe()
                                                << "closed: the discovery screen has gone away";
            socket->close();
            return;
        }
        runDetached(self->pushTransfer(std::move(device), socket), QStringLiteral("discovery screen incoming"));
    });
}

QCoro::Task<void> DiscoveryScreen::_connect(DeviceInfo device)
{
    if (_navigating) {
        qCDebug(lcDiscoveryScreen).noquote() << "tap on" << device.name() << "ignored: already navigating";
        co_return;
    }
    _navigating = true;
    QPointer<DiscoveryScreen> self(this);
    auto controller = _controller;
    ConnectionPtr socket;
    try {
        socket = co_await controller->connect(device);
    } catch (...) {
        if (self) {
            self->_navigating = false;
        }
        throw;
    }
    if (!self || self->_disposed) {
        // Nobody is left to show or close it.
        qCInfo(lcDiscoveryScreen).noquote() << "connection" << socket->describe()
                                            << "closed: the discovery screen has gone away";
        socket->close();
        co_return;
    }
    co_await pushTransfer(std::move(device), std::move(socket));
}

QCoro::Task<void> DiscoveryScreen::pushTransfer(DeviceInfo device, ConnectionPtr socket)
{
    QPointer<DiscoveryScreen> self(this);
    QPointer<RouteStack> routes = _routes;
    const AppRouter* router = _router;
    try {
        if (!routes || router == nullptr) {
            throw Error(QStringLiteral("the discovery screen has no route stack to push on"));
        }
        qCInfo(lcDiscoveryScreen).noquote() << "opening the transfer screen for" << device.name() << socket->describe();
        co_await router->push(*routes, AppRouter::transferRoute(device, socket));
    } catch (...) {
        // The socket was meant for a screen that did not come about.
        socket->close();
        if (self) {
            self->_navigating = false;
        }
        throw;
    }
    if (self) {
        self->_navigating = false;
    }
}

}  // namespace wayfern
