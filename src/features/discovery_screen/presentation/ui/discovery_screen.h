#pragma once

#include "features/discovery_screen/domain/models/device_info.h"
#include "platform/connection.h"
#include "platform/device_name.h"
#include "platform/network_info.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

Q_DECLARE_LOGGING_CATEGORY(lcDiscoveryScreen)

namespace wayfern {

class AppRouter;
class DiscoveryController;
class PeerListModel;
class PeerListView;
class Reaction;
class RouteStack;

// The first screen: brings networking up when first shown, lists the peers the controller knows
// (less this machine), opens a connection when a row is tapped or an address is typed, and moves
// to the transfer screen both for that connection and for an incoming one. It shows this
// machine's address and port, for the other side to type when discovery cannot see through the
// network. It stays at the bottom of the route stack.
class DiscoveryScreen final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kHint =
        QStringLiteral("Откройте приложение на другом устройстве, которое подключено к той же сети WI-FI");
    static inline const QString kUnknownName = QStringLiteral("Неизвестное");
    static constexpr int kLogoHeight = 200;

    struct Deps {
        // Null means the registry's DiscoveryController.
        std::shared_ptr<DiscoveryController> controller;
        std::shared_ptr<NetworkInfo> network = defaultNetworkInfo();
        // Gives the host name, which is the room code.
        std::shared_ptr<DeviceNameProvider> deviceName = defaultDeviceNameProvider();
    };

    // `routes` and `router` outlive the screen (the stack owns it; the router is the process's).
    DiscoveryScreen(RouteStack* routes, const AppRouter* router, QWidget* parent = nullptr);
    DiscoveryScreen(RouteStack* routes, const AppRouter* router, Deps deps, QWidget* parent = nullptr);
    ~DiscoveryScreen() override;

    // Disposes the controller, then the reactions; runs once, also from the destructor.
    void dispose();

    // The icon (a Material Icons ligature) of a row for a device type.
    static QString _iconForType(const QString& deviceType);

    // Internal steps and state, reachable for tests.
    QCoro::Task<void> _boot();
    QCoro::Task<void> _connect(DeviceInfo device);
    // Connects to a typed address along the same path as a tap, under the same guard. Typed text
    // that is not an address, and an address that cannot be reached, get a message under the
    // fields; nothing is attempted for the former.
    QCoro::Task<void> _connectByAddress(QString hostText, QString portText);
    bool isNavigating() const { return _navigating; }
    // Whether the boot sequence got to its end and incoming sockets are now watched.
    bool watchesIncoming() const { return !_incomingReaction.isNull(); }
    const QString& myIp() const { return _myIp; }
    PeerListView* peerList() const { return _list; }
    PeerListModel* peerModel() const { return _model; }
    QLabel* hint() const { return _hint; }
    // "This device: <address>, port <n>", hidden until the listener's port is known.
    QLabel* ownAddressLine() const { return _ownAddress; }
    QPushButton* addressToggle() const { return _addressToggle; }
    QWidget* addressForm() const { return _addressForm; }
    QLineEdit* hostField() const { return _hostField; }
    QLineEdit* portField() const { return _portField; }
    QPushButton* addressConnectButton() const { return _addressConnect; }
    QLabel* addressMessage() const { return _addressMessage; }

    // Room for the logo, the title and a handful of rows when the window first opens.
    QSize sizeHint() const override { return {480, 800}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class MessageTone { Progress, Problem };

    void render();
    QWidget* buildAddressBar();
    void toggleAddressForm();
    void submitAddress();
    void showAddressMessage(const QString& text, MessageTone tone);
    void clearAddressMessage();
    void onIncomingSocket();
    QCoro::Task<void> pushTransfer(DeviceInfo device, ConnectionPtr socket);
    bool alreadyHandled(const ConnectionPtr& socket) const;

    std::shared_ptr<DiscoveryController> _controller;
    std::shared_ptr<NetworkInfo> _network;
    std::shared_ptr<DeviceNameProvider> _deviceName;
    QPointer<RouteStack> _routes;
    const AppRouter* _router;

    QString _myIp = QStringLiteral("0.0.0.0");
    // Set from the moment this screen decides to open a transfer screen until that screen has
    // been popped; taps and incoming sockets are ignored meanwhile.
    bool _navigating = false;
    // The incoming socket the reaction dealt with last (opened or ignored). The reaction also
    // re-runs when only the peer list changes, and must not open that socket a second time.
    std::weak_ptr<Connection> _lastIncoming;

    QPointer<Reaction> _listReaction;
    QPointer<Reaction> _incomingReaction;
    bool _started = false;
    bool _disposed = false;

    PeerListModel* _model = nullptr;
    PeerListView* _list = nullptr;
    QLabel* _hint = nullptr;
    QStackedLayout* _panelPages = nullptr;
    QLabel* _ownAddress = nullptr;
    QPushButton* _addressToggle = nullptr;
    QWidget* _addressForm = nullptr;
    QLineEdit* _hostField = nullptr;
    QLineEdit* _portField = nullptr;
    QPushButton* _addressConnect = nullptr;
    QLabel* _addressMessage = nullptr;
};

}  // namespace wayfern
