/*
 * Tests the discovery controller: merging peer records into one list keyed by address, purging
 * them by age, building records from resolved DNS-SD services, starting UDP and DNS-SD discovery,
 * publishing incoming sockets, connecting out, and disposal. The fixture builds a UDP discovery
 * service and a controller that read one FakeClock, so tests move time by hand and call the
 * controller's underscore-prefixed members directly instead of waiting for timers. Tests that
 * start UDP discovery bind sockets that could broadcast, so they skip outside the network sandbox.
 * TearDown disposes any controller a test left live, starting the server first when needed, and
 * then spins the event loop.
 */
#include "features/discovery_screen/presentation/controller/discovery_controller.h"

#include "core/reaction.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "platform/dns_sd_browser_native.h"
#include "support/fake_dns_sd_browser.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <QSysInfo>
#include <QTcpServer>
#include <QUdpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// One second in microseconds, the unit of plusMicroseconds and advanceMicroseconds; the
// seven-second purge limit is therefore 7 * kSecond = 7,000,000.
constexpr qint64 kSecond = 1'000'000;

// Binding port 0 lets the system pick a free port. The probe releases the port when it goes out of
// scope, so the number is free when returned, though nothing reserves it afterwards.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Port and device type are fixed, so merge and purge tests vary only the fields they check:
// address, time heard, room and name.
DeviceInfo record(const QString& ip, const Timestamp& seen, const QString& room = QStringLiteral("room"),
                  const QString& name = QStringLiteral("peer"))
{
    return DeviceInfo({.roomCode = room, .ip = ip, .name = name, .tcpPort = 4000, .lastSeen = seen, .deviceType = QStringLiteral("ПК")});
}

// Stamped with the real time, not the fake clock; the connect tests that use it read only the
// address and port.
DeviceInfo peerAt(const QString& ip, qint64 port)
{
    return DeviceInfo({.roomCode = QStringLiteral("room"), .ip = ip, .name = QStringLiteral("peer"), .tcpPort = port,
                       .lastSeen = Timestamp::now(), .deviceType = QStringLiteral("ПК")});
}

// Projects the peers to their addresses in list order, so one string-list comparison checks both
// membership and order.
QStringList ips(const QList<DeviceInfo>& peers)
{
    QStringList out;
    for (const DeviceInfo& p : peers) {
        out << p.ip();
    }
    return out;
}

class DiscoveryControllerTest : public ::testing::Test {
protected:
    // Built with the fake browser and the default purge interval; a test that needs another
    // browser or a faster purge calls build again, which replaces udp and controller.
    DiscoveryControllerTest() { build(browser); }

    // The same clock goes to the UDP service and the controller, so advancing it ages every peer,
    // however it was heard.
    void build(std::shared_ptr<DnsSdBrowser> withBrowser, int purgeIntervalMs = DiscoveryController::kPurgeIntervalMs)
    {
        // Beacons are pushed an hour out: tests that start UDP discovery must not hear themselves.
        udp = std::make_shared<DiscoveryServiceUdp>(DiscoveryServiceUdp::Deps{
            .network = std::make_shared<FakeNetworkInfo>(),
            .deviceName = std::make_shared<FakeDeviceName>(),
            .clock = clock,
            .beaconPort = beaconPort,
            .beaconIntervalMs = 3'600'000,
        });
        // Client, server and udp stay shared with the fixture, so tests can read
        // server->isListening() and udp->isRunning() after the controller has acted on them.
        controller = std::make_unique<DiscoveryController>(
            client, server, udp,
            DiscoveryController::Deps{.browser = std::move(withBrowser), .clock = clock, .purgeIntervalMs = purgeIntervalMs});
    }

    void TearDown() override
    {
        // A test that already disposed the controller is left alone here, so dispose runs at most
        // once per controller.
        if (controller && !controller->isDisposed()) {
            if (!server->isListening()) {
                // dispose stops the listener, which fails when it never started.
                await(server->start());
            }
            controller->dispose();
        }
        // Lets closes and reports already queued by dispose run while the fixture's objects still
        // exist.
        spinFor(20);
    }

    // Starting UDP discovery binds sockets that could broadcast; only inside the private namespace.
    bool canStartDiscovery() const { return inNetworkSandbox(); }

    void sendBeacon(const char* fromAddress, const QByteArray& payload)
    {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(QString::fromLatin1(fromAddress)), 0));
        ASSERT_EQ(sender.writeDatagram(payload, QHostAddress::LocalHost, beaconPort), payload.size());
        // Waits for the datagram to leave before the sender is destroyed at the end of this
        // helper.
        sender.waitForBytesWritten(1000);
    }

    // Reads the current list through peek; the publication test uses get inside a Reaction when it
    // needs to observe changes.
    QList<DeviceInfo> peers() const { return controller->peers().peek(); }

    // These members are initialized before the constructor body runs build, which reads clock,
    // browser, server, client and beaconPort.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeDnsSdBrowser> browser = std::make_shared<FakeDnsSdBrowser>();
    std::shared_ptr<WsServer> server = std::make_shared<WsServer>();
    std::shared_ptr<WsClient> client = std::make_shared<WsClient>();
    quint16 beaconPort = freeUdpPort();
    std::shared_ptr<DiscoveryServiceUdp> udp;
    std::unique_ptr<DiscoveryController> controller;
};

// ---- Merging and purging, with an injected clock -------------------------------------------

TEST_F(DiscoveryControllerTest, MergeKeepsFirstHeardOrderAndReplacesARecordInPlace)
{
    const Timestamp t0 = clock->current;
    controller->_mergeList({record("10.0.0.1", t0), record("10.0.0.2", t0)});
    const DeviceInfo newer = record("10.0.0.2", t0.plusMicroseconds(kSecond), QStringLiteral("room"), QStringLiteral("renamed"));
    controller->_mergeList({newer, record("10.0.0.3", t0)});

    ASSERT_EQ(ips(peers()), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(peers()[1], newer);
}

TEST_F(DiscoveryControllerTest, TwoRoomsOfOneAddressBecomeOneEntryAndTheLaterWins)
{
    const DeviceInfo later = record("10.0.0.1", clock->current, QStringLiteral("room-b"));
    // Both records share one address within a single merge call. They collapse into one entry and
    // the later record, from room-b, is the one kept.
    controller->_mergeList({record("10.0.0.1", clock->current, QStringLiteral("room-a")), later});
    EXPECT_EQ(peers(), QList<DeviceInfo>{later});
}

// name labels the instance, silentUs is how far the clock advances before the purge, and stays
// says whether the peer heard at the start survives.
struct PurgeRow {
    const char* name;
    qint64 silentUs;
    bool stays;
};

class DiscoveryControllerPurgeTest : public DiscoveryControllerTest, public ::testing::WithParamInterface<PurgeRow> {};

TEST_P(DiscoveryControllerPurgeTest, DropsOnlyPeersSilentForStrictlyMoreThanSevenSeconds)
{
    const Timestamp seen = clock->current;
    controller->_mergeList({record("10.0.0.9", seen.plusMicroseconds(GetParam().silentUs)), record("10.0.0.1", seen)});
    clock->advanceMicroseconds(GetParam().silentUs);
    controller->_purge();
    EXPECT_EQ(ips(peers()).contains(QStringLiteral("10.0.0.1")), GetParam().stays);
    EXPECT_TRUE(ips(peers()).contains(QStringLiteral("10.0.0.9"))) << "a fresh peer was purged";
}

// The name lambda turns each row's name into the instance suffix, so a failure reports for example
// ExactlySevenSeconds rather than an index.
INSTANTIATE_TEST_SUITE_P(Ages, DiscoveryControllerPurgeTest,
                         ::testing::Values(PurgeRow{"JustHeard", 0, true}, PurgeRow{"FiveSeconds", 5 * kSecond, true},
                                           PurgeRow{"ExactlySevenSeconds", 7 * kSecond, true},
                                           PurgeRow{"SevenSecondsAndOneMicrosecond", 7 * kSecond + 1, false},
                                           PurgeRow{"TwelveSeconds", 12 * kSecond, false}),
                         [](const ::testing::TestParamInfo<PurgeRow>& info) { return std::string(info.param.name); });

TEST_F(DiscoveryControllerTest, APurgeThatRemovesNothingStillPublishesANewList)
{
    controller->_mergeList({record("10.0.0.1", clock->current)});
    // The watcher reads peers through get, so it runs again on each publication. runsBefore is
    // taken once it is set up, so one more run means exactly one publication by the purge.
    Reaction watcher([&] { controller->peers().get(); });
    const QList<DeviceInfo> before = peers();
    const int runsBefore = watcher.runCount();

    controller->_purge();
    // Gives a rerun that is scheduled on the event loop, rather than run at once, time to happen
    // before the count is read.
    spinFor(20);

    // A list not sharing storage with the old one proves a fresh list was published even though
    // its contents are equal.
    EXPECT_FALSE(peers().isSharedWith(before));
    EXPECT_EQ(peers(), before);
    EXPECT_EQ(watcher.runCount(), runsBefore + 1);
}

TEST_F(DiscoveryControllerTest, APeerHeardAgainAfterAPurgeMovesToTheEndButOneHeardBeforeKeepsItsPlace)
{
    const Timestamp t0 = clock->current;
    controller->_mergeList({record("10.0.0.1", t0), record("10.0.0.2", t0), record("10.0.0.3", t0)});
    // Eight seconds is past the seven-second limit, so any peer not merged again before the next
    // purge is dropped.
    clock->advanceMicroseconds(8 * kSecond);
    // .2 is heard again before the purge, .1 only after it.
    controller->_merge(record("10.0.0.2", clock->current));
    controller->_merge(record("10.0.0.3", clock->current));
    controller->_purge();
    // .1 was dropped; .2 and .3 kept their places because merging a known address replaces its
    // entry in place.
    ASSERT_EQ(ips(peers()), (QStringList{"10.0.0.2", "10.0.0.3"}));
    controller->_merge(record("10.0.0.1", clock->current));
    // After its removal .1 is a new address again, so it is appended after the survivors.
    EXPECT_EQ(ips(peers()), (QStringList{"10.0.0.2", "10.0.0.3", "10.0.0.1"}));
}

// ---- DNS-SD records ------------------------------------------------------------------------

struct ResolvedRow {
    // txt is the service's TXT map; expectedName and expectedRoom are what the controller should
    // derive from it.
    const char* name;
    QMap<QString, QByteArray> txt;
    QString expectedName;
    QString expectedRoom;
};

class DiscoveryControllerDnsSdTest : public DiscoveryControllerTest, public ::testing::WithParamInterface<ResolvedRow> {};

TEST_P(DiscoveryControllerDnsSdTest, ARecordIsNamedByItsTxtEntriesOrItsInstanceNeverByThisMachine)
{
    const DnsSdService service{.instanceName = QStringLiteral("Anna's laptop"),
                               .hostName = QStringLiteral("anna-pc.local"),
                               .port = 51234,
                               .txt = GetParam().txt};
    // _onResolved returns something awaitable; waiting on it makes sure the record is merged
    // before the list is read.
    await(controller->_onResolved(service));

    ASSERT_EQ(peers().size(), 1);
    const DeviceInfo peer = peers().at(0);
    EXPECT_EQ(peer.name(), GetParam().expectedName);
    EXPECT_EQ(peer.roomCode(), GetParam().expectedRoom);
    // The service's host name, not a resolved IP, becomes the peer's address.
    EXPECT_EQ(peer.ip(), QStringLiteral("anna-pc.local"));
    EXPECT_EQ(peer.tcpPort(), 51234);
    // lastSeen comes from the injected clock, so it equals the fake clock's current time exactly.
    EXPECT_EQ(peer.lastSeen(), clock->current);
    EXPECT_EQ(peer.deviceType(), QStringLiteral("ПК"));
    EXPECT_NE(peer.name(), QSysInfo::machineHostName());
}

// Taken together, the rows show that the name falls back to the instance name when the TXT name is
// missing, empty or not valid UTF-8. The room falls back to unknown when it is missing or not
// valid UTF-8, and keys other than name and room are ignored.
INSTANTIATE_TEST_SUITE_P(
    Txt, DiscoveryControllerDnsSdTest,
    ::testing::Values(
        ResolvedRow{"NoTxt", {}, QStringLiteral("Anna's laptop"), QStringLiteral("unknown")},
        ResolvedRow{"NameAndRoom", {{"name", QByteArray("Анна")}, {"room", QByteArray("кухня")}}, QStringLiteral("Анна"),
                    QStringLiteral("кухня")},
        ResolvedRow{"RoomOnly", {{"room", "r1"}}, QStringLiteral("Anna's laptop"), QStringLiteral("r1")},
        ResolvedRow{"NameNotUtf8", {{"name", QByteArray("\xc3\x28")}, {"room", "r1"}}, QStringLiteral("Anna's laptop"),
                    QStringLiteral("r1")},
        ResolvedRow{"EmptyName", {{"name", {}}}, QStringLiteral("Anna's laptop"), QStringLiteral("unknown")},
        ResolvedRow{"RoomNotUtf8", {{"room", QByteArray("\xff")}}, QStringLiteral("Anna's laptop"),
                    QStringLiteral("unknown")},
        ResolvedRow{"OtherEntriesIgnored", {{"type", "phone"}}, QStringLiteral("Anna's laptop"), QStringLiteral("unknown")}),
    [](const ::testing::TestParamInfo<ResolvedRow>& info) { return std::string(info.param.name); });

// Peers are keyed by address, and the UDP source address differs from the DNS-SD host name, so one
// machine heard both ways gives two entries.
TEST_F(DiscoveryControllerTest, OneMachineHeardByUdpAndDnsSdIsListedTwice)
{
    if (!canStartDiscovery()) {
        GTEST_SKIP() << "starts UDP discovery; runs only in the loopback-only namespace (scripts/test.sh)";
    }
    await(controller->start(QStringLiteral("my-room"), 4242));
    // Start browses exactly one service type.
    EXPECT_EQ(browser->startedTypes, QStringList{QStringLiteral("_p2ptransfer._tcp.")});

    sendBeacon("127.0.0.2", R"({"room":"r","port":5000,"name":"Anna","type":"ПК"})");
    // The fake browser delivers a resolved service to the controller as if it had been found on
    // the network.
    browser->resolve({.instanceName = QStringLiteral("Anna"), .hostName = QStringLiteral("anna-pc.local"), .port = 5000});

    ASSERT_TRUE(waitUntil([&] { return peers().size() == 2; }));
    QStringList listed = ips(peers());
    // The two records arrive by different paths in no fixed order, so the list is sorted before
    // comparing.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("anna-pc.local")}));
}

TEST_F(DiscoveryControllerTest, BrowserErrorsGoToTheUncaughtReportAndLaterServicesStillMerge)
{
    if (!canStartDiscovery()) {
        GTEST_SKIP() << "starts UDP discovery; runs only in the loopback-only namespace (scripts/test.sh)";
    }
    LogCapture log;
    await(controller->start(QStringLiteral("my-room"), 4242));
    // A browser error is reported once under wayfern.uncaught. The later resolve shows that the
    // error does not end the controller's handling of the browser.
    browser->fail(QStringLiteral("resolving Bob failed: error -65540"));
    browser->resolve({.instanceName = QStringLiteral("Carol"), .hostName = QStringLiteral("carol.local"), .port = 1});

    ASSERT_TRUE(waitUntil([&] { return peers().size() == 1; }));
    EXPECT_EQ(peers()[0].name(), QStringLiteral("Carol"));
    const QStringList uncaught = log.linesOf(QStringLiteral("wayfern.uncaught"));
    ASSERT_EQ(uncaught.size(), 1);
    EXPECT_TRUE(uncaught[0].contains(QStringLiteral("resolving Bob failed"))) << uncaught[0].toStdString();
}

// ---- Starting without DNS-SD ---------------------------------------------------------------

TEST_F(DiscoveryControllerTest, AFailingDnsSdStartIsLoggedAndThePurgeTimerStillRuns)
{
    if (!canStartDiscovery()) {
        GTEST_SKIP() << "starts UDP discovery; runs only in the loopback-only namespace (scripts/test.sh)";
    }
    // startError makes the fake browser's start fail. The rebuild uses a 50 ms purge interval so
    // the timer fires well within the wait.
    browser->startError = QStringLiteral("DNS-SD browsing cannot start: error -65537");
    build(browser, /*purgeIntervalMs=*/50);
    LogCapture log;

    await(controller->start(QStringLiteral("my-room"), 4242));
    // UDP discovery keeps running although DNS-SD could not start.
    EXPECT_TRUE(udp->isRunning());
    const QStringList warnings = log.linesOf(QStringLiteral("wayfern.discovery"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("-65537")));

    controller->_merge(record("10.0.0.1", clock->current));
    // Nothing calls _purge from here on, so the peer disappearing proves the purge timer fires on
    // its own.
    clock->advanceMicroseconds(7 * kSecond + 1);
    EXPECT_TRUE(waitUntil([&] { return peers().isEmpty(); }, 2000)) << "the purge timer did not run";
}

// No daemon at all, through the real library: discovery starts, ages peers and still publishes
// incoming connections.
TEST_F(DiscoveryControllerTest, WithNoDnsSdDaemonStartCompletesThePurgeRunsAndIncomingSocketsArePublished)
{
    if (!canStartDiscovery()) {
        GTEST_SKIP() << "starts UDP discovery; runs only in the loopback-only namespace (scripts/test.sh)";
    }
    // Points the system bus at a path that does not exist, so the native browser finds no DNS-SD
    // daemon. The old value is restored once start has returned.
    const QByteArray savedBus = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/wayfern-test-no-bus");
    build(std::make_shared<NativeDnsSdBrowser>(), /*purgeIntervalMs=*/50);

    // The port the server listens on is the one start is given.
    const int port = await(controller->startServer());
    await(controller->start(QStringLiteral("my-room"), port));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", savedBus);

    sendBeacon("127.0.0.2", R"({"room":"r","port":5000,"name":"Anna","type":"ПК"})");
    ASSERT_TRUE(waitUntil([&] { return peers().size() == 1; }));
    clock->advanceMicroseconds(7 * kSecond + 1);
    EXPECT_TRUE(waitUntil([&] { return peers().isEmpty(); }, 2000)) << "the purge timer did not run";

    // Incoming connections are still accepted and published after DNS-SD failed to start.
    QWebSocket peer;
    peer.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return controller->incomingSocket().peek() != nullptr; }));
    EXPECT_EQ(controller->server().getIpForSocket(controller->incomingSocket().peek()), QStringLiteral("127.0.0.1"));
}

// ---- Sockets -------------------------------------------------------------------------------

TEST_F(DiscoveryControllerTest, TwoIncomingConnectionsLeaveTheSecondPublishedAndAreEachAnnounced)
{
    LogCapture log;
    const int port = await(controller->startServer());
    ASSERT_GT(port, 0);
    EXPECT_EQ(controller->incomingSocket().peek(), nullptr);

    QWebSocket first;
    first.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return controller->incomingSocket().peek() != nullptr; }));
    // Kept to tell when the published socket is replaced by the second connection.
    const ConnectionPtr firstSocket = controller->incomingSocket().peek();
    QWebSocket second;
    second.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return controller->incomingSocket().peek() != firstSocket; }));
    // The client must also see its own side connected before it sends.
    ASSERT_TRUE(waitUntil([&] { return second.state() == QAbstractSocket::ConnectedState; }));

    // The published socket is the second client's: it hears what that client says.
    QList<QByteArray> heard;
    // The slot is connected before startReceiving, so a message delivered as soon as reading
    // begins is still caught.
    QObject::connect(controller->incomingSocket().peek().get(), &Connection::binaryMessageReceived,
                     [&](const QByteArray& m) { heard << m; });
    controller->incomingSocket().peek()->startReceiving();
    second.sendBinaryMessage("second");
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0], QByteArrayLiteral("second"));
    // Each accepted connection logs this line once, so two connections give two lines.
    EXPECT_EQ(log.count(QStringLiteral("create socket connection")), 2);
}

TEST_F(DiscoveryControllerTest, ConnectOpensAWebSocketToThePeersAddressAndPort)
{
    const int port = await(controller->startServer());
    // Connects to this controller's own server, so the outgoing socket opens and the server
    // publishes the matching incoming socket.
    const ConnectionPtr socket = await(controller->connect(peerAt(QStringLiteral("127.0.0.1"), port)));
    ASSERT_TRUE(socket);
    EXPECT_TRUE(socket->isOpen());
    ASSERT_TRUE(waitUntil([&] { return controller->incomingSocket().peek() != nullptr; }));
}

TEST_F(DiscoveryControllerTest, ConnectFailsWithTheConnectionError)
{
    // Listening on port 0 and then closing leaves a port with nothing behind it, so the connection
    // is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int closedPort = probe.serverPort();
    probe.close();
    try {
        await(controller->connect(peerAt(QStringLiteral("127.0.0.1"), closedPort)));
        FAIL() << "connected to a closed port";
    } catch (const Error& e) {
        // The error names the URL tried, built from the peer's address and port.
        EXPECT_TRUE(e.message().contains(QStringLiteral("ws://127.0.0.1:%1").arg(closedPort)));
    }
}

// ---- Dispose -------------------------------------------------------------------------------

TEST_F(DiscoveryControllerTest, DisposeStopsEverythingItStarted)
{
    if (!canStartDiscovery()) {
        GTEST_SKIP() << "starts UDP discovery; runs only in the loopback-only namespace (scripts/test.sh)";
    }
    const int port = await(controller->startServer());
    await(controller->start(QStringLiteral("my-room"), port));
    // Start subscribed the controller to the browser; dispose is expected to remove that
    // subscription.
    ASSERT_TRUE(browser->hasListeners());

    controller->dispose();
    spinFor(20);
    // The browser is stopped exactly once.
    EXPECT_EQ(browser->stopCalls, 1);
    EXPECT_FALSE(browser->hasListeners());
    EXPECT_FALSE(udp->isRunning());
    EXPECT_FALSE(server->isListening());
    EXPECT_TRUE(controller->peers().isDisposed());
    EXPECT_TRUE(controller->incomingSocket().isDisposed());
    // Nothing reaches the disposed controller any more.
    browser->resolve({.instanceName = QStringLiteral("Late"), .hostName = QStringLiteral("late.local"), .port = 1});
    spinFor(20);
    EXPECT_TRUE(peers().isEmpty());
}

TEST_F(DiscoveryControllerTest, DisposeBeforeTheListenerStartedReportsItsStopFailure)
{
    LogCapture log;
    // The listener never started, so dispose's stop fails; the failure goes to wayfern.uncaught
    // rather than being thrown from dispose.
    controller->dispose();
    spinFor(20);
    const QStringList uncaught = log.linesOf(QStringLiteral("wayfern.uncaught"));
    ASSERT_EQ(uncaught.size(), 1);
    EXPECT_TRUE(uncaught[0].contains(QStringLiteral("never started"))) << uncaught[0].toStdString();
}

TEST_F(DiscoveryControllerTest, ASocketThatOpensAfterDisposeIsClosedAndConnectFails)
{
    WsServer peer;
    const int peerPort = await(peer.start());
    QList<ConnectionPtr> atPeer;
    // The subscription is held to the end of the test so the listener keeps recording what the
    // peer accepts.
    auto subscription = peer.stream().listen([&](const ConnectionPtr& s) { atPeer << s; });
    const int ownPort = await(controller->startServer());
    Q_UNUSED(ownPort);

    auto connecting = controller->connect(peerAt(QStringLiteral("127.0.0.1"), peerPort));
    // Dispose runs while the outgoing connection is still opening, so the pending connect must
    // fail with an Error.
    controller->dispose();
    EXPECT_THROW(await(std::move(connecting)), Error);

    // The peer still accepts the connection, and the controller must close it once it opens.
    ASSERT_TRUE(waitUntil([&] { return atPeer.size() == 1; }));
    // The socket may already be closed here, before the done slot is connected below.
    bool closed = !atPeer[0]->isOpen();
    // The end may still be on its way when this test returns: the context drops the slot then.
    QObject context;
    QObject::connect(atPeer[0].get(), &Connection::done, &context, [&] { closed = true; });
    // startReceiving is called only after the done slot is connected, so a done emitted as soon as
    // reading begins is still caught.
    atPeer[0]->startReceiving();
    EXPECT_TRUE(waitUntil([&] { return closed; })) << "the socket nobody will use was left open";
}

TEST_F(DiscoveryControllerTest, AnIncomingSocketDeliveredAfterDisposeIsClosedNotPublished)
{
    // Subscribed before the controller, so this listener runs first and disposes the controller
    // between the socket's acceptance and its delivery to the controller.
    auto subscription = server->stream().listen([&](const ConnectionPtr&) { controller->dispose(); });
    const int port = await(controller->startServer());

    QWebSocket peer;
    bool ended = false;
    // The client's disconnected signal shows that the controller closed the socket it received
    // after disposal.
    QObject::connect(&peer, &QWebSocket::disconnected, [&] { ended = true; });
    peer.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return controller->isDisposed(); }));
    EXPECT_TRUE(waitUntil([&] { return ended; })) << "the socket nobody will use was left open";
    // A disposed controller publishes nothing, so the value stays null.
    EXPECT_EQ(controller->incomingSocket().peek(), nullptr);
}

}  // namespace
