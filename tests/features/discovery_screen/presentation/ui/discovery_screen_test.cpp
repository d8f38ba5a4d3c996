// The discovery screen driven as a person would, in-process, with the real controller, listener,
// connector and UDP service on loopback: the Wi-Fi facility reports 127.0.0.1/255.0.0.0, so the
// screen's own beacons (when it sends any) go to 127.255.255.255 on a free port, and peers are
// played by UDP sockets bound to other loopback addresses (127.0.0.2, ...) and by WebSocket
// clients made here. The transfer screens it opens are the real ones.
#include "features/discovery_screen/presentation/ui/discovery_screen.h"

#include "core/service_registry.h"
#include "core/uncaught_errors.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "features/discovery_screen/presentation/ui/peer_list.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "router/app_router.h"
#include "router/route_stack.h"
#include "support/fake_dns_sd_browser.h"
#include "support/fake_platform.h"
#include "support/test_support.h"
#include "theme/app_theme.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// The address the fake network reports for this machine. The screen hides peers at this address,
// and every beacon and connection in these tests targets it.
const QString kOwnIp = QStringLiteral("127.0.0.1");

// Binds port 0 and reads the chosen port, which is released when the probe goes out of scope.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// A TCP port on which nothing listens: bound, then released.
quint16 closedTcpPort(const QHostAddress& address)
{
    QTcpServer probe;
    probe.listen(address, 0);
    // The probe closes at return, so this port has no listener when the test uses it.
    return probe.serverPort();
}

// The screen's controller is given no fake clock, so records are stamped with the real time.
DeviceInfo record(const QString& ip, const QString& name, const QString& type, qint64 port = 5000)
{
    return DeviceInfo({.roomCode = QStringLiteral("room"),
                       .ip = ip,
                       .name = name,
                       .tcpPort = port,
                       .lastSeen = Timestamp::now(),
                       .deviceType = type});
}

// A WebSocket client that connects from a chosen loopback address, which QWebSocket cannot do:
// the opening handshake is written by hand on a bound TCP socket.
class BoundWebSocketClient final {
public:
    // Binding before connecting fixes the source address, so the listener sees the connection as
    // coming from the given address and the controller can match it to a listed peer.
    BoundWebSocketClient(const QString& from, quint16 port)
    {
        _socket.bind(QHostAddress(from), 0);
        _socket.connectToHost(QHostAddress(kOwnIp), port);
        // A fixed key is enough because only the status line of the reply is checked.
        _socket.write(QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                        "Sec-WebSocket-Version: 13\r\n\r\n"));
    }
    // Keeps everything read so far, since the reply can arrive in pieces; polled inside waitUntil
    // until the reply starts with status 101.
    bool upgraded()
    {
        _received += _socket.readAll();
        return _received.startsWith("HTTP/1.1 101");
    }

private:
    QTcpSocket _socket;
    QByteArray _received;
};

class DiscoveryScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The transfer screens look their controller up in the process-wide registry.
        ServiceRegistry& registry = ServiceRegistry::instance();
        // Clearing first means no service built for an earlier test is handed to this one; the
        // lazy singletons are created on first lookup.
        registry.clear();
        registry.registerLazySingleton<TransferService>([] { return std::make_shared<TransferService>(); });
        registry.registerLazySingleton<TransferController>(
            [&registry] { return std::make_shared<TransferController>(registry.get<TransferService>()); });
        build();
    }

    void TearDown() override
    {
        // Destroying the stack destroys the screens, and with them the controller is disposed, as
        // the destroying-the-screen test checks.
        stack.reset();
        // Pages deleted with deleteLater are deleted here, while the registry still holds the
        // transfer controller. A second pass after the loop spins catches any deletions queued
        // during that time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceRegistry::instance().clear();
        spinFor(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Beacons default to one an hour, so the screen's own beacons do not arrive during most tests;
    // the test that listens for them rebuilds with 50 ms. Each build takes a new beacon port.
    void build(int beaconIntervalMs = 3'600'000)
    {
        beaconPort = freeUdpPort();
        udp = std::make_shared<DiscoveryServiceUdp>(DiscoveryServiceUdp::Deps{
            .network = network,
            .deviceName = names,
            .beaconPort = beaconPort,
            .beaconIntervalMs = beaconIntervalMs,
        });
        // The controller gets a new client but shares server and udp with the fixture, so tests
        // can read their state directly.
        controller = std::make_shared<DiscoveryController>(std::make_shared<WsClient>(), server, udp,
                                                           DiscoveryController::Deps{.browser = browser});
        stack = std::make_unique<RouteStack>();
        // A fixed window size keeps row positions and layout checks the same on every run.
        stack->resize(480, 820);
        // The screen is parented to the stack, and the QPointer becomes null once the stack
        // deletes it.
        screen = new DiscoveryScreen(stack.get(), &router,
                                     DiscoveryScreen::Deps{.controller = controller, .network = network, .deviceName = names});
        // The push is not awaited; runDetached lets it complete on the event loop and labels any
        // failure with the given text.
        runDetached(stack->push(screen, AppRouter::kDiscoveryRoute), QStringLiteral("test initial route"));
    }

    // Shows the window, which boots the screen, and waits until incoming sockets are watched.
    void boot()
    {
        stack->show();
        ASSERT_TRUE(waitUntil([&] { return screen->watchesIncoming(); })) << "the boot sequence did not finish";
        // The listener's port is read from its log line; the last matching line wins.
        const QRegularExpression portLine(QStringLiteral("^listening on port (\\d+)$"));
        for (const QString& line : log.linesOf(QStringLiteral("wayfern.ws.server"))) {
            const auto match = portLine.match(line);
            if (match.hasMatch()) {
                listenerPort = quint16(match.captured(1).toUInt());
            }
        }
        ASSERT_NE(listenerPort, 0) << "the listener did not report its port";
    }

    void sendBeacon(const QString& from, const QString& name, const QString& type, qint64 port)
    {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(from), 0)) << from.toStdString();
        // A compact JSON beacon with room r and the given port, name and type, sent straight to
        // this machine's address rather than broadcast.
        const QByteArray beacon = QJsonDocument(QJsonObject{{QStringLiteral("room"), QStringLiteral("r")},
                                                            {QStringLiteral("port"), port},
                                                            {QStringLiteral("name"), name},
                                                            {QStringLiteral("type"), type}})
                                      .toJson(QJsonDocument::Compact);
        ASSERT_EQ(sender.writeDatagram(beacon, QHostAddress(kOwnIp), beaconPort), beacon.size());
    }

    // Reads the controller's full list, including this machine's own address, which the screen
    // hides; this tells a peer that arrived but was filtered from one that never arrived.
    bool controllerKnows(const QString& ip) const
    {
        const auto& peers = controller->peers().peek();
        return std::any_of(peers.begin(), peers.end(), [&](const DeviceInfo& p) { return p.ip() == ip; });
    }

    // The display text of each model row: the names the list shows, in row order.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (int row = 0; row < screen->peerModel()->rowCount(); ++row) {
            titles << screen->peerModel()->index(row).data().toString();
        }
        return titles;
    }

    // isVisibleTo checks against the screen rather than the desktop, so it gives the same answer
    // before the window is shown. The hint counts as shown only when the list is hidden at the
    // same time.
    bool hintShown() const { return screen->hint()->isVisibleTo(screen) && !screen->peerList()->isVisibleTo(screen); }

    QString topTitle() const
    {
        // The top page's title label is found by object name; with no top page or no such label
        // the result is empty.
        auto* title = stack->top() ? stack->top()->findChild<QLabel*>(QStringLiteral("title")) : nullptr;
        return title ? title->text() : QString();
    }

    void tapRow(int row)
    {
        PeerListView* list = screen->peerList();
        // An invalid rect means the row has no place in the view yet, so the click would miss.
        const QRect rect = list->visualRect(screen->peerModel()->index(row));
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Pops as the back control would; the popped page is deleted from the event loop, which a
    // test spinning the loop by hand has to ask for.
    void popTop()
    {
        stack->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // True only when the stack holds exactly the discovery page with a transfer page above it.
    bool transferOpen() const { return stack->depth() == 2 && stack->topName() == AppRouter::kTransferRoute; }

    // Constructed before the fixture's other members and before SetUp, so the listener's port line
    // from boot is captured.
    LogCapture log;
    std::shared_ptr<FakeNetworkInfo> network = std::make_shared<FakeNetworkInfo>(kOwnIp, QStringLiteral("255.0.0.0"));
    std::shared_ptr<FakeDeviceName> names = std::make_shared<FakeDeviceName>();
    std::shared_ptr<FakeDnsSdBrowser> browser = std::make_shared<FakeDnsSdBrowser>();
    std::shared_ptr<WsServer> server = std::make_shared<WsServer>();
    std::shared_ptr<DiscoveryServiceUdp> udp;
    std::shared_ptr<DiscoveryController> controller;
    AppRouter router;
    std::unique_ptr<RouteStack> stack;
    QPointer<DiscoveryScreen> screen;
    quint16 beaconPort = 0;
    quint16 listenerPort = 0;
};

TEST_F(DiscoveryScreenTest, ShowsTheLogoTitleAndHintWhileNoOtherPeerIsKnown)
{
    boot();
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(screen->hint()->text(),
              QStringLiteral("Откройте приложение на другом устройстве, которое подключено к той же сети WI-FI"));
    EXPECT_EQ(screen->hint()->font().pixelSize(), 18);
    auto* title = screen->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Wayfern"));
    EXPECT_EQ(title->font().pixelSize(), 32);
    EXPECT_EQ(title->font().weight(), QFont::Bold);
    auto* logo = screen->findChild<QLabel*>(QStringLiteral("logo"));
    ASSERT_NE(logo, nullptr);
    const QPixmap pixmap = logo->pixmap();
    ASSERT_FALSE(pixmap.isNull()) << "the logo resource did not load";
    // Divides by the device pixel ratio, so the check holds on any scale: a 400-pixel pixmap at
    // ratio 2 counts as 200.
    EXPECT_EQ(qRound(pixmap.height() / pixmap.devicePixelRatio()), 200);
    EXPECT_FALSE(logo->accessibleName().isEmpty());
    EXPECT_FALSE(screen->peerList()->accessibleName().isEmpty());
}

TEST_F(DiscoveryScreenTest, OwnAddressIsHiddenAndOtherPeersAreListedWithTheirTexts)
{
    boot();
    sendBeacon(kOwnIp, QStringLiteral("Я сам"), QStringLiteral("ПК"), listenerPort);
    // This machine's own beacon reaches the controller first; the 50 ms spin then gives the screen
    // time to update before its rows are checked.
    ASSERT_TRUE(waitUntil([&] { return controllerKnows(kOwnIp); }));
    spinFor(50);
    EXPECT_TRUE(rowTitles().isEmpty());
    EXPECT_TRUE(hintShown()) << "a list whose only peer is this machine shows the hint";

    sendBeacon(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("Телефон"), 5000);
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Пётр")}; }));
    EXPECT_FALSE(hintShown());
    const QModelIndex row = screen->peerModel()->index(0);
    // The subtitle joins the beacon's source address and its port.
    EXPECT_EQ(row.data(PeerListModel::SubtitleRole).toString(), QStringLiteral("127.0.0.2:5000"));

    // Assistive technology reads the same texts.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(screen->peerList());
    ASSERT_NE(list, nullptr);
    bool rowExposed = false;
    for (int i = 0; i < list->childCount(); ++i) {
        if (QAccessibleInterface* child = list->child(i)) {
            // The accessible name joins the title and subtitle with a comma.
            rowExposed |= child->text(QAccessible::Name) == QStringLiteral("Пётр, 127.0.0.2:5000");
        }
    }
    EXPECT_TRUE(rowExposed);
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.discovery.screen"))
                    .contains(QStringLiteral("visible peers (1): Пётр 127.0.0.2:5000")));
}

TEST_F(DiscoveryScreenTest, BeforeBootTheUnsetAddressHidesNothingAndBootHidesThisMachine)
{
    controller->_merge(record(kOwnIp, QStringLiteral("Я сам"), QStringLiteral("ПК")));
    controller->_merge(record(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("ПК")));
    ASSERT_TRUE(waitUntil([&] { return rowTitles().size() == 2; }));
    EXPECT_EQ(screen->myIp(), QStringLiteral("0.0.0.0"));
    // Boot learns this machine's address and the list is filtered again with no new merge.
    boot();
    EXPECT_EQ(screen->myIp(), kOwnIp);
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Пётр")});
}

TEST_F(DiscoveryScreenTest, NoWifiAddressLeavesEveryPeerListed)
{
    network->address.reset();
    boot();
    EXPECT_EQ(screen->myIp(), QStringLiteral("0.0.0.0"));
    controller->_merge(record(kOwnIp, QStringLiteral("Я сам"), QStringLiteral("ПК")));
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Я сам")}; }));
}

struct IconRow {
    const char* type;
    const char* icon;
};

TEST_F(DiscoveryScreenTest, EachRowsIconFollowsItsDeviceType)
{
    // Only exact type strings pick a specific icon: the lowercase form, an empty type and any
    // other text all fall back to devices_other.
    const IconRow rows[] = {
        {"ПК", "computer"},          {"Телефон", "smartphone"},   {"Планшет", "tablet"},
        {"Неизвестно", "devices_other"}, {"Smart TV", "devices_other"}, {"пк", "devices_other"},
        {"", "devices_other"},
    };
    int i = 0;
    for (const IconRow& row : rows) {
        EXPECT_EQ(DiscoveryScreen::_iconForType(QString::fromUtf8(row.type)), QString::fromLatin1(row.icon)) << row.type;
        // Each row becomes a peer at 10.0.0.i named by its type, so the model's rows follow the
        // table's order.
        controller->_merge(record(QStringLiteral("10.0.0.%1").arg(++i), QString::fromUtf8(row.type), QString::fromUtf8(row.type)));
    }
    ASSERT_TRUE(waitUntil([&] { return screen->peerModel()->rowCount() == int(std::size(rows)); }));
    for (int r = 0; r < int(std::size(rows)); ++r) {
        const QModelIndex index = screen->peerModel()->index(r);
        EXPECT_EQ(index.data(PeerListModel::IconNameRole).toString(), QString::fromLatin1(rows[r].icon)) << rows[r].type;
        // The icon name must resolve to an icon that actually loads.
        EXPECT_FALSE(index.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
}

TEST_F(DiscoveryScreenTest, ABootStepThatFailsEndsTheSequenceSoIncomingSocketsAreNotWatched)
{
    // A failing network lookup fails a boot step, which is reported under wayfern.uncaught as
    // discovery screen boot.
    network->fails = true;
    stack->show();
    ASSERT_TRUE(waitUntil([&] {
        return !log.linesOf(QStringLiteral("wayfern.uncaught")).filter(QStringLiteral("discovery screen boot")).isEmpty();
    }));
    spinFor(50);
    // The failed step ends the sequence before the listener starts, before browsing begins and
    // before incoming sockets are watched.
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(screen->watchesIncoming());
    EXPECT_TRUE(browser->startedTypes.isEmpty());
    EXPECT_TRUE(hintShown());
}

TEST_F(DiscoveryScreenTest, BootStartsTheListenerThenDiscoveryWithTheHostNameAsRoom)
{
    stack.reset();
    // Rebuilt with 50 ms beacons so the screen's own beacons arrive during the test.
    build(50);
    names->host = QStringLiteral("host-под-столом");
    // A second listener on the beacon port hears the screen's own beacons.
    QUdpSocket listener;
    // ShareAddress with ReuseAddressHint lets this socket and the screen's UDP service bind the
    // same beacon port.
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, beaconPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    boot();
    EXPECT_EQ(browser->startedTypes, QStringList{QStringLiteral("_p2ptransfer._tcp.")});
    QJsonObject beacon;
    ASSERT_TRUE(waitUntil([&] {
        // Drains every pending datagram and keeps the last one that parses as a JSON object.
        while (listener.hasPendingDatagrams()) {
            QByteArray datagram(int(listener.pendingDatagramSize()), Qt::Uninitialized);
            listener.readDatagram(datagram.data(), datagram.size());
            beacon = QJsonDocument::fromJson(datagram).object();
        }
        return !beacon.isEmpty();
    }));
    EXPECT_EQ(beacon.value(QStringLiteral("room")).toString(), QStringLiteral("host-под-столом"));
    // The beacon advertises the listener's port and uses the host name as its room.
    EXPECT_EQ(beacon.value(QStringLiteral("port")).toInt(), listenerPort);
    // Its own beacons come back from its own address, which stays off the list.
    ASSERT_TRUE(waitUntil([&] { return controllerKnows(kOwnIp); }));
    spinFor(50);
    EXPECT_TRUE(rowTitles().isEmpty());
}

TEST_F(DiscoveryScreenTest, APeerConnectingOpensTheTransferScreenWithThePlaceholder)
{
    boot();
    QWebSocket peer;
    peer.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listenerPort)));
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_EQ(topTitle(), QStringLiteral("Chat with Неизвестное"));
    // The guard stays set while the transfer screen is open.
    EXPECT_TRUE(screen->isNavigating());
    EXPECT_EQ(peer.state(), QAbstractSocket::ConnectedState);

    // Leaving the transfer screen ends the connection and clears the guard.
    popTop();
    ASSERT_TRUE(waitUntil([&] { return !screen->isNavigating(); }));
    EXPECT_EQ(stack->depth(), 1);
    // Popping the transfer screen closes its connection, and the client sees it end.
    EXPECT_TRUE(waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(DiscoveryScreenTest, AConnectionFromAListedPeerOpensWithThatPeersRecord)
{
    boot();
    sendBeacon(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("ПК"), 5000);
    ASSERT_TRUE(waitUntil([&] { return controllerKnows(QStringLiteral("127.0.0.2")); }));
    BoundWebSocketClient peer(QStringLiteral("127.0.0.2"), listenerPort);
    // upgraded is polled in the same condition because the client's reply buffer fills only when
    // it is read.
    ASSERT_TRUE(waitUntil([&] { return peer.upgraded() && transferOpen(); }));
    EXPECT_EQ(topTitle(), QStringLiteral("Chat with Пётр"));
}

TEST_F(DiscoveryScreenTest, ASecondIncomingSocketWhileOneIsOpenIsIgnoredNowAndLater)
{
    boot();
    QWebSocket first;
    first.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listenerPort)));
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    QWidget* firstScreen = stack->top();
    const ConnectionPtr firstSocket = controller->incomingSocket().peek();

    QWebSocket second;
    second.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listenerPort)));
    // The controller still publishes the second socket; only the screen ignores it while the guard
    // is set.
    ASSERT_TRUE(waitUntil([&] { return controller->incomingSocket().peek() != firstSocket; }));
    spinFor(100);
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top(), firstScreen);
    // Ignored, not closed.
    EXPECT_EQ(second.state(), QAbstractSocket::ConnectedState);

    popTop();
    ASSERT_TRUE(waitUntil([&] { return !screen->isNavigating(); }));
    // A change of the peer list re-runs nothing that could bring the second socket up.
    sendBeacon(QStringLiteral("127.0.0.4"), QStringLiteral("Анна"), QStringLiteral("ПК"), 5000);
    ASSERT_TRUE(waitUntil([&] { return rowTitles().contains(QStringLiteral("Анна")); }));
    spinFor(100);
    // The list change re-ran the screen's reaction, but the second socket arrived while the guard
    // was set and never opened a screen.
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(DiscoveryScreenTest, AfterPopTheSameSocketNeverOpensAgainButANewOneDoes)
{
    boot();
    QWebSocket first;
    first.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listenerPort)));
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    // Popped before the peer list has changed: the next change re-runs the reaction with the
    // socket it already handled.
    popTop();
    ASSERT_TRUE(waitUntil([&] { return !screen->isNavigating(); }));
    sendBeacon(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("ПК"), 5000);
    ASSERT_TRUE(waitUntil([&] { return rowTitles().contains(QStringLiteral("Пётр")); }));
    spinFor(100);
    // The re-run saw the socket it had already handled, so no screen opened.
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_FALSE(screen->isNavigating());

    QWebSocket third;
    third.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listenerPort)));
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_EQ(topTitle(), QStringLiteral("Chat with Неизвестное"));
}

// Stands in for the other device: a WebSocket server on a loopback address that records each
// connection it accepts.
class PeerServer final {
public:
    explicit PeerServer(const QString& address = QStringLiteral("127.0.0.2"))
        : server(QStringLiteral("peer"), QWebSocketServer::NonSecureMode)
    {
        server.listen(QHostAddress(address), 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket* socket = server.nextPendingConnection()) {
                // The caller owns what the server hands out; these go with the server.
                socket->setParent(&server);
                accepted.append(socket);
            }
        });
    }
    QWebSocketServer server;
    // Each QPointer turns null when its socket is deleted.
    QList<QPointer<QWebSocket>> accepted;
};

TEST_F(DiscoveryScreenTest, ADoubleTapOpensOneConnectionAndOneTransferScreen)
{
    PeerServer peer;
    ASSERT_TRUE(peer.server.isListening());
    boot();
    sendBeacon(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("ПК"), peer.server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Пётр")}; }));
    // The second tap arrives while the first connection is still opening; the guard lets only one
    // through.
    tapRow(0);
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_EQ(topTitle(), QStringLiteral("Chat with Пётр"));
    spinFor(200);
    // After 200 ms the peer has still accepted only one connection.
    EXPECT_EQ(peer.accepted.size(), 1);
    EXPECT_EQ(stack->depth(), 2);

    // An incoming socket while the tapped peer's screen is open is ignored too.
    QWebSocket intruder;
    intruder.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(listenerPort)));
    // The socket is published, but the guard keeps the transfer screen where it is.
    ASSERT_TRUE(waitUntil([&] { return controller->incomingSocket().peek() != nullptr; }));
    spinFor(100);
    EXPECT_EQ(stack->depth(), 2);

    // The guard clears when the screen is popped; the next tap connects again.
    popTop();
    ASSERT_TRUE(waitUntil([&] { return !screen->isNavigating(); }));
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return peer.accepted.size() == 2; }));
}

TEST_F(DiscoveryScreenTest, ATapOnAnUnreachablePeerLeavesTheGuardClear)
{
    boot();
    const quint16 nobody = closedTcpPort(QHostAddress(QStringLiteral("127.0.0.3")));
    sendBeacon(QStringLiteral("127.0.0.3"), QStringLiteral("Выключен"), QStringLiteral("ПК"), nobody);
    ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList{QStringLiteral("Выключен")}; }));
    // Counts connect failures reported under wayfern.uncaught, one per failed tap.
    const auto failures = [&] {
        return log.linesOf(QStringLiteral("wayfern.uncaught")).filter(QStringLiteral("discovery screen connect")).size();
    };
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return failures() == 1; }));
    EXPECT_FALSE(screen->isNavigating());
    EXPECT_EQ(stack->depth(), 1);
    // The next tap tries again.
    tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return failures() == 2; }));
    EXPECT_FALSE(screen->isNavigating());
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(DiscoveryScreenTest, EnterOnTheCurrentRowConnectsLikeATap)
{
    PeerServer peer;
    boot();
    sendBeacon(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("ПК"), peer.server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return rowTitles().size() == 1; }));
    screen->peerList()->setFocus();
    // Return acts on the current row, so the row is made current and the list is given focus
    // first.
    screen->peerList()->setCurrentIndex(screen->peerModel()->index(0));
    QTest::keyClick(screen->peerList(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_EQ(topTitle(), QStringLiteral("Chat with Пётр"));
}

TEST_F(DiscoveryScreenTest, ASocketOpenedForAScreenThatHasGoneIsClosed)
{
    PeerServer peer;
    boot();
    sendBeacon(QStringLiteral("127.0.0.2"), QStringLiteral("Пётр"), QStringLiteral("ПК"), peer.server.serverPort());
    ASSERT_TRUE(waitUntil([&] { return rowTitles().size() == 1; }));
    tapRow(0);
    // The screen goes while the connection is still opening.
    stack.reset();
    EXPECT_TRUE(controller->isDisposed());
    ASSERT_TRUE(waitUntil([&] { return peer.accepted.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        // The accepted socket counts as closed when it has been deleted, which nulls the QPointer,
        // or when it has disconnected.
        return !peer.accepted.first() || peer.accepted.first()->state() == QAbstractSocket::UnconnectedState;
    })) << "the socket opened for the departed screen was left open";
}

TEST_F(DiscoveryScreenTest, DestroyingTheScreenDisposesTheController)
{
    boot();
    ASSERT_TRUE(server->isListening());
    stack.reset();
    EXPECT_TRUE(controller->isDisposed());
    // The listener stops after the screen is gone, possibly later than the disposal itself.
    EXPECT_TRUE(waitUntil([&] { return !server->isListening(); }));
}

// Typing an address, as a person does when discovery cannot see the other machine.
class ConnectByAddressTest : public DiscoveryScreenTest {
protected:
    void openForm()
    {
        // The form starts hidden; the toggle shows it and puts focus in the host field.
        ASSERT_FALSE(screen->addressForm()->isVisible());
        QTest::mouseClick(screen->addressToggle(), Qt::LeftButton);
        ASSERT_TRUE(screen->addressForm()->isVisible());
        ASSERT_TRUE(waitUntil([&] { return screen->hostField()->hasFocus(); })) << "the host field did not take focus";
    }

    void type(const QString& host, const QString& port)
    {
        // Select-all then Backspace empties each field before the new text is typed, so earlier
        // input is not kept.
        for (QLineEdit* field : {screen->hostField(), screen->portField()}) {
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        QTest::keyClicks(screen->hostField(), host);
        QTest::keyClicks(screen->portField(), port);
    }

    void clickConnect() { QTest::mouseClick(screen->addressConnectButton(), Qt::LeftButton); }

    QString message() const
    {
        // A hidden message counts as empty, so a stale text left in the hidden label is not
        // reported.
        return screen->addressMessage()->isVisibleTo(screen) ? screen->addressMessage()->text() : QString();
    }

    int uncaughtAddressFailures()
    {
        // Failed address connections are expected to be shown on the screen and logged, not
        // reported as uncaught, so these tests expect zero.
        return int(log.linesOf(QStringLiteral("wayfern.uncaught")).filter(QStringLiteral("connect by address")).size());
    }

    // Listens on this machine's address, which the form connects to.
    PeerServer peer{kOwnIp};
};

TEST_F(ConnectByAddressTest, ATypedAddressOpensTheTransferScreenNamedByItBehindTheGuard)
{
    ASSERT_TRUE(peer.server.isListening());
    const QString port = QString::number(peer.server.serverPort());
    boot();
    openForm();
    type(kOwnIp, port);
    // A double click opens one connection, as a double tap does.
    clickConnect();
    clickConnect();
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    // A screen opened by address is titled with the typed host and port, since no peer record
    // names it.
    EXPECT_EQ(topTitle(), QStringLiteral("Chat with 127.0.0.1:") + port);
    EXPECT_TRUE(screen->isNavigating());
    spinFor(200);
    EXPECT_EQ(peer.accepted.size(), 1);

    // While that screen is open another attempt is not made.
    await(screen->_connectByAddress(kOwnIp, port));
    spinFor(200);
    EXPECT_EQ(peer.accepted.size(), 1);
    EXPECT_EQ(stack->depth(), 2);

    popTop();
    ASSERT_TRUE(waitUntil([&] { return !screen->isNavigating(); }));
    // The progress text shown while connecting is cleared once the connection has ended.
    EXPECT_EQ(message(), QString()) << "the progress line outlived the connection";
    // Enter in the port field connects again.
    QTest::keyClick(screen->portField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_TRUE(waitUntil([&] { return peer.accepted.size() == 2; }));
    EXPECT_EQ(uncaughtAddressFailures(), 0);
}

TEST_F(ConnectByAddressTest, AnUnreachableAddressSaysSoAndLeavesTheGuardClear)
{
    // A port on this machine's address with no listener, so the typed connection is refused.
    const quint16 nobody = closedTcpPort(QHostAddress(kOwnIp));
    boot();
    openForm();
    type(kOwnIp, QString::number(nobody));
    clickConnect();
    const QString expected = QStringLiteral("Could not connect to 127.0.0.1:%1").arg(nobody);
    ASSERT_TRUE(waitUntil([&] { return message() == expected; })) << message().toStdString();
    EXPECT_FALSE(screen->isNavigating());
    EXPECT_EQ(stack->depth(), 1);
    // The failure is written to the screen's log with the address tried.
    EXPECT_FALSE(log.linesOf(QStringLiteral("wayfern.discovery.screen"))
                     .filter(QStringLiteral("connecting to the typed address 127.0.0.1:%1 failed").arg(nobody))
                     .isEmpty())
        << "the failure was not logged";
    EXPECT_EQ(uncaughtAddressFailures(), 0);

    // The guard is clear: the next address connects.
    type(kOwnIp, QString::number(peer.server.serverPort()));
    // Typing new input clears the error message.
    EXPECT_EQ(message(), QString()) << "editing the fields keeps a stale message";
    clickConnect();
    ASSERT_TRUE(waitUntil([&] { return transferOpen(); }));
    EXPECT_EQ(peer.accepted.size(), 1);
}

struct InvalidAddressRow {
    const char* row;
    // The host as typed; empty text makes the row an empty host.
    QString host;
    // Empty means the test listener's port, so that a wrongly accepted row would connect.
    QString port;
    const char* says;
};

TEST_F(ConnectByAddressTest, InvalidInputIsExplainedUnderTheFieldsAndConnectsNothing)
{
    const InvalidAddressRow rows[] = {
        {"empty host", QString(), QString(), "host name or IPv4 address"},
        {"malformed IPv4", QStringLiteral("1.2.3.999"), QString(), "1.2.3.999 is not a valid IPv4 address"},
        {"host with a space", QStringLiteral("127.0.0.1 x"), QString(), "cannot contain spaces"},
        {"host with a scheme", QStringLiteral("ws://127.0.0.1"), QString(), "without ws://"},
        {"port above range", kOwnIp, QStringLiteral("70000"), "from 1 to 65535"},
        {"port zero", kOwnIp, QStringLiteral("0"), "from 1 to 65535"},
        {"letters for a port", kOwnIp, QStringLiteral("http"), "from 1 to 65535"},
    };
    boot();
    openForm();
    const QString listening = QString::number(peer.server.serverPort());
    for (const InvalidAddressRow& row : rows) {
        // Rows with no port use the listening port, so a row wrongly accepted would connect and
        // show up in peer.accepted.
        type(row.host, row.port.isEmpty() ? listening : row.port);
        // Return in the host field submits the form as well.
        QTest::keyClick(screen->hostField(), Qt::Key_Return);
        EXPECT_TRUE(message().contains(QString::fromUtf8(row.says))) << row.row << ": " << message().toStdString();
        // Validation messages take the theme's error colour.
        EXPECT_EQ(screen->addressMessage()->palette().color(QPalette::WindowText), theme::appTheme().scheme.error)
            << row.row;
        EXPECT_FALSE(screen->isNavigating()) << row.row;
    }
    spinFor(200);
    EXPECT_TRUE(peer.accepted.isEmpty());
    EXPECT_EQ(stack->depth(), 1);
    // Each refused input is logged with the prefix refused:.
    EXPECT_FALSE(log.linesOf(QStringLiteral("wayfern.discovery.screen")).filter(QStringLiteral("refused:")).isEmpty());
}

TEST_F(ConnectByAddressTest, ThisDevicesAddressAndListeningPortAreShownOnceKnown)
{
    // The line stays hidden until the listener's port is known, which happens during boot.
    EXPECT_FALSE(screen->ownAddressLine()->isVisibleTo(screen)) << "shown before the port is known";
    boot();
    EXPECT_TRUE(screen->ownAddressLine()->isVisible());
    EXPECT_EQ(screen->ownAddressLine()->text(), QStringLiteral("This device: 127.0.0.1, port %1").arg(listenerPort));
    // Assistive technology reads the same line.
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(screen->ownAddressLine());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(QAccessible::Name), screen->ownAddressLine()->text());
}

TEST_F(ConnectByAddressTest, WithoutAWifiAddressTheHostNameIsShown)
{
    // With no Wi-Fi address the line falls back to the host name.
    network->address.reset();
    names->host = QStringLiteral("studio-pc");
    boot();
    EXPECT_EQ(screen->ownAddressLine()->text(), QStringLiteral("This device: studio-pc, port %1").arg(listenerPort));
}

TEST_F(ConnectByAddressTest, TheOpenFormLeavesTheLogoTitleAndPanelTheirRoomAndNamesEachControl)
{
    // At this window height the open form must still leave room for the logo, the title and the
    // peer panel.
    stack->resize(480, 800);
    boot();
    openForm();
    spinFor(50);
    auto* logo = screen->findChild<QLabel*>(QStringLiteral("logo"));
    auto* title = screen->findChild<QLabel*>(QStringLiteral("title"));
    auto* panel = screen->findChild<QWidget*>(QStringLiteral("peerPanel"));
    ASSERT_TRUE(logo && title && panel);
    EXPECT_EQ(logo->height(), 200);
    EXPECT_GE(title->height(), title->sizeHint().height());
    EXPECT_GE(panel->height(), 240);
    const QRect form(screen->addressForm()->mapTo(screen, QPoint(0, 0)), screen->addressForm()->size());
    EXPECT_TRUE(screen->rect().contains(form)) << "the fields fall outside the window";
    EXPECT_GE(screen->hostField()->width(), 200);
    // The port field is at least wide enough to show the widest port, 65535.
    EXPECT_GE(screen->portField()->width(), screen->portField()->fontMetrics().horizontalAdvance(QStringLiteral("65535")));

    for (QWidget* control : std::initializer_list<QWidget*>{screen->addressToggle(), screen->hostField(),
                                                            screen->portField(), screen->addressConnectButton()}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
    // While the form is open the toggle reads Hide address; once closed, its accessible name is
    // Connect by address again.
    EXPECT_EQ(screen->addressToggle()->text(), QStringLiteral("Hide address"));
    QTest::mouseClick(screen->addressToggle(), Qt::LeftButton);
    EXPECT_FALSE(screen->addressForm()->isVisible());
    EXPECT_EQ(screen->addressToggle()->accessibleName(), QStringLiteral("Connect by address"));
}

}  // namespace
