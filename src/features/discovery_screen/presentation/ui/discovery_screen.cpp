/*
 * Builds the first screen and drives its networking. On the first show, _boot reads the Wi-Fi
 * address, starts the controller's server and then discovery, and only then installs a reaction
 * that watches incoming sockets; a second reaction, created in the constructor, re-renders the
 * peer list. A tapped row and a typed address both go through _connect, and an incoming socket
 * goes through onIncomingSocket; each path ends in pushTransfer, which pushes the transfer route.
 * The _navigating flag is shared by these paths, so taps and incoming sockets are turned away
 * while a transfer is opening or open. _disposed and QPointer copies stop coroutines from touching
 * the screen after dispose or destruction.
 */
#include "features/discovery_screen/presentation/ui/discovery_screen.h"

#include "core/errors.h"
#include "core/reaction.h"
#include "core/service_registry.h"
#include "core/timestamp.h"
#include "core/uncaught_errors.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/domain/models/peer_address.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "features/discovery_screen/presentation/ui/peer_list.h"
#include "router/app_router.h"
#include "router/route_stack.h"
#include "theme/app_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStackedLayout>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcDiscoveryScreen, "wayfern.discovery.screen")

// The assets are compiled into a static library, whose resource initialiser the linker leaves
// out unless something calls it.
static void initAssets()
{
    // Runs before the constructor loads :/logo.png; without it the pixmap comes back null and only
    // a warning is logged.
    Q_INIT_RESOURCE(assets);
}

namespace wayfern {

namespace {

// _myIp keeps this value when the network reports no Wi-Fi IPv4 address. _boot compares against it
// to fall back to the host name, and the header's default for _myIp is the same string.
const QString kNoAddress = QStringLiteral("0.0.0.0");

// The record shown for an incoming connection from an address that is not in the peer list.
DeviceInfo placeholderFor(const QString& ip)
{
    // Only ip comes from the connection; every other field is fixed, the port is 0, and lastSeen
    // is the moment the record is made.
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

// Delegates with empty Deps, so the controller comes from the service registry and the network and
// name providers come from their defaults.
DiscoveryScreen::DiscoveryScreen(RouteStack* routes, const AppRouter* router, QWidget* parent)
    : DiscoveryScreen(routes, router, Deps{}, parent)
{
}

// Each null member of deps falls back: the controller to the registry's instance, the others to
// the platform defaults. Nothing networked starts here; that waits for the first show.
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
    // Without auto-fill, the Window colour set just above would not be painted behind the child
    // widgets.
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
        // The image is scaled to kLogoHeight times the device pixel ratio and then tagged with
        // that ratio. On a 2x display it becomes 400 device pixels high and is drawn in the
        // label's 200 logical pixels, so it stays sharp.
        const qreal ratio = devicePixelRatioF();
        QPixmap scaled = image.scaledToHeight(qRound(kLogoHeight * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        logo->setPixmap(scaled);
    }
    // The height is fixed even when the image is missing, so the title and panel sit in the same
    // place either way.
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
    // Page 0 is the hint and page 1 is the list, in the order they are added below; render
    // switches between them by these indexes.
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

    // The model asks this static function for each row's icon name, so this screen's device-type
    // mapping decides the icons.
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
    // Invalid indexes and rows past the model's count are dropped. Otherwise the row's stored
    // DeviceInfo goes to _connect, which runs detached and ignores the tap while _navigating is
    // set.
    connect(_list, &PeerListView::tapped, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= _model->rowCount()) {
            return;
        }
        runDetached(_connect(_model->peerAt(index.row())), QStringLiteral("discovery screen connect"));
    });
    // Stretch factor 1 gives the panel all the height that the logo, the title and the address bar
    // leave over.
    column->addWidget(panel, 1);
    column->addSpacing(8);
    column->addWidget(buildAddressBar());

    // Created after _model, _list and _panelPages, all of which render uses.
    _listReaction = new Reaction([this] { render(); }, this);
}

// Below the panel: this machine's own address on the left, and a text button that reveals the
// fields for typing another machine's address. The fields stay folded away by default, since
// most people find their peer in the list and the logo, title and list keep their room.
QWidget* DiscoveryScreen::buildAddressBar()
{
    const theme::AppTheme& look = theme::appTheme();
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("addressBar"));
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(4, 0, 0, 0);
    footer->setSpacing(8);
    _ownAddress = new QLabel(bar);
    _ownAddress->setObjectName(QStringLiteral("ownAddress"));
    _ownAddress->setAccessibleDescription(QStringLiteral("The address and port another device can connect to"));
    _ownAddress->setTextFormat(Qt::PlainText);
    _ownAddress->setWordWrap(true);
    _ownAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _ownAddress->setFont(theme::font(theme::TextStyle::BodySmall));
    QPalette grey = _ownAddress->palette();
    grey.setColor(QPalette::WindowText, look.scheme.onSurfaceVariant);
    _ownAddress->setPalette(grey);
    // Shown once the listener's port is known.
    _ownAddress->hide();
    footer->addWidget(_ownAddress, 1);

    _addressToggle = new QPushButton(QStringLiteral("Connect by address"), bar);
    _addressToggle->setObjectName(QStringLiteral("addressToggle"));
    _addressToggle->setAccessibleName(_addressToggle->text());
    connect(_addressToggle, &QPushButton::clicked, this, &DiscoveryScreen::toggleAddressForm);
    footer->addWidget(_addressToggle, 0, Qt::AlignRight);
    rows->addLayout(footer);

    _addressForm = new QWidget(bar);
    _addressForm->setObjectName(QStringLiteral("addressForm"));
    auto* form = new QVBoxLayout(_addressForm);
    form->setContentsMargins(0, 4, 0, 0);
    form->setSpacing(4);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    _hostField = new QLineEdit(_addressForm);
    _hostField->setObjectName(QStringLiteral("hostField"));
    _hostField->setAccessibleName(QStringLiteral("Host name or IPv4 address"));
    _hostField->setPlaceholderText(QStringLiteral("Host name or IPv4 address"));
    _hostField->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    fields->addWidget(_hostField, 1);
    _portField = new QLineEdit(_addressForm);
    _portField->setObjectName(QStringLiteral("portField"));
    _portField->setAccessibleName(QStringLiteral("Port"));
    _portField->setPlaceholderText(QStringLiteral("Port"));
    _portField->setInputMethodHints(Qt::ImhDigitsOnly);
    _portField->setFixedWidth(96);
    fields->addWidget(_portField);
    _addressConnect = new QPushButton(QStringLiteral("Connect"), _addressForm);
    _addressConnect->setObjectName(QStringLiteral("addressConnect"));
    _addressConnect->setAccessibleName(QStringLiteral("Connect to this address"));
    _addressConnect->setProperty("variant", QStringLiteral("filled"));
    fields->addWidget(_addressConnect, 0, Qt::AlignVCenter);
    form->addLayout(fields);

    _addressMessage = new QLabel(_addressForm);
    _addressMessage->setObjectName(QStringLiteral("addressMessage"));
    _addressMessage->setAccessibleDescription(QStringLiteral("Connect by address status"));
    _addressMessage->setTextFormat(Qt::PlainText);
    _addressMessage->setWordWrap(true);
    _addressMessage->setFont(theme::font(theme::TextStyle::BodySmall));
    _addressMessage->setContentsMargins(16, 0, 0, 0);
    _addressMessage->hide();
    form->addWidget(_addressMessage);
    _addressForm->hide();
    rows->addWidget(_addressForm);

    // The button and Enter in either field all submit, so every path goes through the same parse.
    connect(_addressConnect, &QPushButton::clicked, this, &DiscoveryScreen::submitAddress);
    connect(_hostField, &QLineEdit::returnPressed, this, &DiscoveryScreen::submitAddress);
    connect(_portField, &QLineEdit::returnPressed, this, &DiscoveryScreen::submitAddress);
    // A refusal is about the text that was there; once it changes the refusal no longer applies.
    // The progress of an attempt under way stays.
    const auto editedAfterMessage = [this] {
        if (!_navigating) {
            clearAddressMessage();
        }
    };
    connect(_hostField, &QLineEdit::textEdited, this, editedAfterMessage);
    connect(_portField, &QLineEdit::textEdited, this, editedAfterMessage);
    return bar;
}

// Uses isVisibleTo(this) rather than isVisible, so the result reflects the form's own state even
// while the screen is hidden. The button text and its accessible name follow the new state, and
// focus moves to the host field on unfold.
void DiscoveryScreen::toggleAddressForm()
{
    const bool unfold = !_addressForm->isVisibleTo(this);
    _addressForm->setVisible(unfold);
    _addressToggle->setText(unfold ? QStringLiteral("Hide address") : QStringLiteral("Connect by address"));
    _addressToggle->setAccessibleName(_addressToggle->text());
    if (unfold) {
        _hostField->setFocus(Qt::OtherFocusReason);
    }
}

// Passes the raw texts unparsed; parsing and every message happen in _connectByAddress.
void DiscoveryScreen::submitAddress()
{
    runDetached(_connectByAddress(_hostField->text(), _portField->text()),
                QStringLiteral("discovery screen connect by address"));
}

// Problem uses the scheme's error colour and Progress uses the grey onSurfaceVariant. The label
// stays visible until clearAddressMessage hides it.
void DiscoveryScreen::showAddressMessage(const QString& text, MessageTone tone)
{
    const theme::ColorScheme& colors = theme::appTheme().scheme;
    QPalette palette = _addressMessage->palette();
    palette.setColor(QPalette::WindowText, tone == MessageTone::Problem ? colors.error : colors.onSurfaceVariant);
    _addressMessage->setPalette(palette);
    _addressMessage->setText(text);
    _addressMessage->show();
}

void DiscoveryScreen::clearAddressMessage()
{
    _addressMessage->clear();
    _addressMessage->hide();
}

DiscoveryScreen::~DiscoveryScreen()
{
    dispose();
}

// The flag makes repeated calls do nothing, including the destructor's call after an explicit
// dispose. The controller is disposed first, then each reaction is disposed and deleted. A
// reaction that was never created, such as the incoming one when boot did not finish, reads as
// null and is skipped.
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

// Maps the device-type strings that peers carry to icon names. Any other type, an empty one
// included, gets devices_other.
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

// Boot runs on the first show only. Later shows, such as after the transfer screen is popped, and
// any show after dispose return early. _started is set before the coroutine starts, so a show that
// arrives while it is still awaiting cannot start a second boot.
void DiscoveryScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started || _disposed) {
        return;
    }
    _started = true;
    runDetached(_boot(), QStringLiteral("discovery screen boot"));
}

// Hides the entry whose ip equals _myIp, so this machine does not list itself. setPeers updates
// rows in place and reports whether anything visible changed, so the log line is written only on a
// change. An empty result shows the hint page and a non-empty one shows the list.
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

// The screen, controller and name provider are captured before the first co_await because the
// screen can be destroyed while suspended. After each await, self is checked before any member is
// touched.
QCoro::Task<void> DiscoveryScreen::_boot()
{
    QPointer<DiscoveryScreen> self(this);
    auto controller = _controller;
    auto deviceName = _deviceName;

    // render runs at once, so a list that arrived before the address was known is filtered against
    // it now.
    _myIp = _network->wifiIPv4().value_or(kNoAddress);
    qCInfo(lcDiscoveryScreen).noquote() << "own address" << _myIp;
    render();

    // The server starts first because start needs the port it listens on.
    const int port = co_await controller->startServer();
    if (!self || self->_disposed) {
        co_return;
    }
    const QString roomCode = deviceName->hostName();
    // What the other side types when it cannot discover this machine: the Wi-Fi address when
    // known, else the host name, which the local network may resolve.
    const QString shownAddress = _myIp != kNoAddress ? _myIp : roomCode;
    _ownAddress->setText(QStringLiteral("This device: %1, port %2").arg(shownAddress).arg(port));
    _ownAddress->show();
    co_await controller->start(roomCode, port);
    if (!self || self->_disposed) {
        co_return;
    }
    // Incoming sockets are watched only once both the server and discovery are up; watchesIncoming
    // reports whether this step was reached.
    _incomingReaction = new Reaction([this] { onIncomingSocket(); }, this);
}

// Both owner_before checks are false only when the two pointers share a control block, and the
// expiry check also requires the remembered socket to be alive. The same live socket seen again
// gives true; a new socket, or any socket before one was handled (empty weak_ptr), gives false.
bool DiscoveryScreen::alreadyHandled(const ConnectionPtr& socket) const
{
    // Compared by ownership, which stays unambiguous even after the old socket has gone.
    return !_lastIncoming.owner_before(socket) && !socket.owner_before(_lastIncoming) && !_lastIncoming.expired();
}

// Runs from the incoming reaction. A null socket, or one already dealt with, is skipped. The
// socket is remembered before the _navigating check, so one that is ignored is not considered
// again on the next run. The device record is the peer with the same ip, or else a placeholder.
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
    // Set now rather than in the deferred push, so a tap or another socket arriving before the
    // timer fires is turned away.
    _navigating = true;
    // The transfer screen is built after this run, so that the values it reads while being
    // built do not become this reaction's.
    QPointer<DiscoveryScreen> self(this);
    // The context is qApp, not this, and the screen is captured as a QPointer, so the lambda still
    // runs if the screen is gone and then closes the socket instead of leaving it open.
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

// The guard is checked and set before the first await, so a second tap during the connect is
// turned away. If connect throws, the flag is cleared when the screen still exists and the error
// is rethrown to the caller. On success the socket passes to pushTransfer, which clears the flag
// when its push finishes.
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

// Parsing comes before the _navigating check, so malformed text gets its message even during
// navigation. A parsed address becomes a DeviceInfo stamped now and goes through _connect, which
// repeats the guard. Failures from _connect are caught here and shown under the fields, not
// rethrown.
QCoro::Task<void> DiscoveryScreen::_connectByAddress(QString hostText, QString portText)
{
    const PeerAddressParse parsed = parsePeerAddress(hostText, portText);
    if (!parsed.address) {
        qCInfo(lcDiscoveryScreen).noquote() << QStringLiteral("typed address \"%1\" port \"%2\" refused:").arg(hostText, portText)
                                            << parsed.message;
        showAddressMessage(parsed.message, MessageTone::Problem);
        co_return;
    }
    const PeerAddress address = *parsed.address;
    if (_navigating) {
        qCDebug(lcDiscoveryScreen).noquote() << "connect to" << address.label() << "ignored: already navigating";
        co_return;
    }
    // For example, "Connecting to <label>…" in the grey tone. The textEdited handler leaves it in
    // place while _navigating is set.
    showAddressMessage(QStringLiteral("Connecting to %1…").arg(address.label()), MessageTone::Progress);
    QPointer<DiscoveryScreen> self(this);
    try {
        co_await _connect(address.toDevice(Timestamp::now()));
    } catch (...) {
        // Logged here rather than by the detached-step handler: the person sees it on screen.
        qCWarning(lcDiscoveryScreen).noquote() << "connecting to the typed address" << address.label()
                                               << "failed:" << describeError(std::current_exception());
        if (self && !self->_disposed) {
            self->showAddressMessage(QStringLiteral("Could not connect to %1").arg(address.label()),
                                     MessageTone::Problem);
        }
        co_return;
    }
    // The transfer screen has come and gone, or the screen itself has.
    if (self && !self->_disposed) {
        self->clearAddressMessage();
    }
}

// The route stack is copied as a QPointer, and the router kept, before the await, since the screen
// may be destroyed during it. Any failure, a missing stack or router included, closes the socket,
// clears _navigating if the screen remains and rethrows; success clears the flag too. The same
// route serves outgoing and incoming connections.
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
