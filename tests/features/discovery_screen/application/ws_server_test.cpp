/*
 * Drives WsServer end to end over loopback. Each fixture starts the server on a system-chosen port
 * in SetUp and stops it in TearDown if it still listens. Hand-built bytes sent over QTcpSocket
 * check that anything but a valid WebSocket opening handshake gets a bodyless 400 and a close,
 * while QWebSocket, WsClient, curl and a Python client check real upgrades. Accepted sockets reach
 * a test through server.stream(), collected by Listener, and deliver messages only after
 * startReceiving(). Further cases cover the handshake timeout, the cap on handshakes in progress,
 * stop(), a second start() and the peer address kept per socket.
 */
#include "features/discovery_screen/application/ws_server.h"

#include "features/discovery_screen/application/ws_client.h"
#include "support/fake_connection.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Only the status line is fixed, so the refusal tests check it as a prefix and check the headers
// after it separately.
const QByteArray kBadRequestAnswer = QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n");

// A well-formed opening handshake (the sample key of RFC 6455 section 1.3).
QByteArray upgradeRequest(int port)
{
    return QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1:") + QByteArray::number(port) +
           QByteArrayLiteral("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
}

// One masked binary frame, as a client must send it.
QByteArray clientFrame(const QByteArray& payload)
{
    // The second byte carries a seven-bit length, so any payload above 125 bytes would need an
    // extended length field that this builder never writes.
    Q_ASSERT(payload.size() <= 125);
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    QByteArray frame;
    // 0x82 sets FIN together with opcode 2, so the whole binary message fits in this one frame.
    frame.append(char(0x82));
    // 0x80 marks the frame as masked; for the seven-byte "from .2" the byte is 0x87.
    frame.append(char(0x80 | payload.size()));
    frame.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) {
        // Byte i is XORed with mask[i % 4], so byte 5 uses mask[1]. A client must mask every frame
        // it sends, so the server has to unmask these.
        frame.append(char(payload[i] ^ mask[i % 4]));
    }
    return frame;
}

// The bytes a raw request got back, and whether the socket ended up unconnected before the wait
// ran out.
struct Exchange {
    QByteArray received;
    bool closedByServer = false;
};

// Sends raw bytes from `localAddress` and collects the answer until the server closes or
// `waitMs` passes.
Exchange rawExchange(int port, const QByteArray& request, int waitMs = 3000,
                     const QHostAddress& localAddress = QHostAddress::LocalHost)
{
    QTcpSocket client;
    // Binding before connecting lets a test pose as a chosen local address; port 0 lets the system
    // pick the local port.
    client.bind(localAddress, 0);
    client.connectToHost(QHostAddress::LocalHost, quint16(port));
    Exchange result;
    // If the connection never opens within the default wait, the empty Exchange with
    // closedByServer false makes the caller's checks fail rather than hang.
    if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) {
        return result;
    }
    client.write(request);
    waitUntil(
        [&] {
            // Data is read inside the poll because the server may answer and close between two
            // polls.
            result.received += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        waitMs);
    // Picks up bytes that arrived after the last poll, whether the wait ended by a close or by
    // timeout.
    result.received += client.readAll();
    result.closedByServer = client.state() == QAbstractSocket::UnconnectedState;
    return result;
}

// Collects every socket the server emits while the Listener lives; the Subscription member keeps
// the listen open exactly that long. The callback holds this, so a Listener stays where it was
// built.
struct Listener {
    QList<ConnectionPtr> sockets;
    Subscription subscription;
    explicit Listener(WsServer& server)
    {
        subscription = server.stream().listen([this](const ConnectionPtr& s) { sockets.append(s); });
    }
};

class WsServerTest : public ::testing::Test {
protected:
    // start() resolves to the port the system assigned, which every later connection in the test
    // uses.
    void SetUp() override { port = await(server->start()); }
    void TearDown() override
    {
        // Guarded because stop() on a server that does not listen throws, and some tests stop the
        // server themselves.
        if (server->isListening()) {
            await(server->stop());
        }
    }

    // The listener still upgrades after whatever the test did to it.
    void expectStillUpgrades()
    {
        // A fresh Listener, so sockets emitted earlier in the test do not count as proof.
        Listener listener(*server);
        QWebSocket client;
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        // A failed ASSERT returns only from this helper, so the calling test goes on after
        // reporting it.
        ASSERT_TRUE(waitUntil([&] { return !listener.sockets.isEmpty(); })) << "no socket after an upgrade";
        EXPECT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    }

    // Tests that need other Options replace this server; the one SetUp started is then destroyed.
    std::unique_ptr<WsServer> server = std::make_unique<WsServer>();
    int port = 0;
};

TEST_F(WsServerTest, StartsOnASystemChosenPortWhereAWebSocketClientConnectsAndTalks)
{
    ASSERT_GE(port, 1);
    ASSERT_LE(port, 65535);
    Listener listener(*server);
    QWebSocket client;
    QList<QByteArray> atClient;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { atClient << m; });
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return listener.sockets.size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));

    const ConnectionPtr accepted = listener.sockets[0];
    // For a socket the server accepted, the address is that of the remote peer.
    EXPECT_EQ(server->getIpForSocket(accepted), QStringLiteral("127.0.0.1"));
    QList<QByteArray> atServer;
    // Connected before startReceiving(), so the first message cannot arrive with no slot to take
    // it.
    QObject::connect(accepted.get(), &Connection::binaryMessageReceived, [&](const QByteArray& m) { atServer << m; });
    accepted->startReceiving();
    client.sendBinaryMessage(QByteArrayLiteral("to server"));
    // sendBinary reports by its result whether the frame could be queued.
    ASSERT_TRUE(accepted->sendBinary(QByteArrayLiteral("to client")));
    ASSERT_TRUE(waitUntil([&] { return atServer.size() == 1 && atClient.size() == 1; }));
    EXPECT_EQ(atServer[0], QByteArrayLiteral("to server"));
    EXPECT_EQ(atClient[0], QByteArrayLiteral("to client"));
}

struct RefusalRow {
    const char* name;
    QByteArray request;
};

// Runs the shared fixture once per RefusalRow, each row getting its own started server.
class WsServerRefusalTest : public WsServerTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(WsServerRefusalTest, AnswersBadRequestWithoutBodyClosesAndKeepsServing)
{
    Listener listener(*server);
    const Exchange answer = rawExchange(port, GetParam().request);
    EXPECT_TRUE(answer.received.startsWith(kBadRequestAnswer)) << answer.received.toStdString();
    EXPECT_TRUE(answer.received.contains("\r\nContent-Length: 0\r\n")) << answer.received.toStdString();
    // A head that ends in a blank line, together with Content-Length: 0, shows no body was sent.
    EXPECT_TRUE(answer.received.endsWith("\r\n\r\n")) << "a body followed: " << answer.received.toStdString();
    // Exactly one status line, so a request with a body, such as the POST row, is not answered a
    // second time.
    EXPECT_EQ(answer.received.count("HTTP/1.1"), 1);
    EXPECT_TRUE(answer.closedByServer);
    // Gives any late emission time to appear before the check that none happened.
    spinFor(50);
    EXPECT_TRUE(listener.sockets.isEmpty());
    expectStillUpgrades();
}

QByteArray withHeader(QByteArray request, const QByteArray& from, const QByteArray& to)
{
    // The request is taken by value, so replace() edits a copy and kUpgrade stays whole for the
    // other rows.
    return request.replace(from, to);
}

// The port in this Host header is never connected to; it only fixes the text that the rows edit.
const QByteArray kUpgrade = upgradeRequest(1);

// Each row breaks one thing about a request. The last two test the head limit: the filler alone
// equals kMaxRequestHeadBytes, so the request line and header name push the head past it, and the
// endless row sends four times the limit with no blank line, so the server must stop on size
// rather than wait for an end. The garbage row gives its length because it holds zero bytes. Row
// names become gtest parameter names, so each must be unique.
INSTANTIATE_TEST_SUITE_P(
    Requests, WsServerRefusalTest,
    ::testing::Values(
        RefusalRow{"PlainGet", "GET / HTTP/1.1\r\nHost: localhost\r\nUser-Agent: test\r\n\r\n"},
        RefusalRow{"RequestLineWithoutHeaders", "GET / HTTP/1.1\r\n\r\n"},
        RefusalRow{"PostWithBody", "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"},
        RefusalRow{"GarbageThatEndsLikeAHead", QByteArray("\x00\x01\x02garbage\xff\r\n\r\n", 15)},
        RefusalRow{"GarbageLine", "this is not http\n"},
        RefusalRow{"BareLfHead", "GET / HTTP/1.1\nHost: x\n\n"},
        RefusalRow{"Http10Upgrade", withHeader(kUpgrade, "HTTP/1.1", "HTTP/1.0")},
        RefusalRow{"UpgradeToSomethingElse", withHeader(kUpgrade, "Upgrade: websocket", "Upgrade: h2c")},
        RefusalRow{"UpgradeWithoutConnectionHeader", withHeader(kUpgrade, "Connection: Upgrade\r\n", "")},
        RefusalRow{"UpgradeWithoutKey", withHeader(kUpgrade, "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "")},
        RefusalRow{"UpgradeWithShortKey", withHeader(kUpgrade, "dGhlIHNhbXBsZSBub25jZQ==", "c2hvcnQ=")},
        RefusalRow{"UpgradeForVersion8", withHeader(kUpgrade, "Version: 13", "Version: 8")},
        RefusalRow{"UpgradeWithoutHost", withHeader(kUpgrade, "Host: 127.0.0.1:1\r\n", "")},
        RefusalRow{"UpgradeWithFoldedHeader", withHeader(kUpgrade, "Connection: Upgrade", "Connection:\r\n Upgrade")},
        RefusalRow{"UpgradeWithBareLfLines", withHeader(kUpgrade, "\r\n", "\n")},
        RefusalRow{"HeadLongerThanTheLimit",
                   "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(WsServer::kMaxRequestHeadBytes, 'a') + "\r\n\r\n"},
        RefusalRow{"EndlessHeadWithoutBlankLine",
                   "GET / HTTP/1.1\r\nX-Filler: " + QByteArray(4 * WsServer::kMaxRequestHeadBytes, 'a')}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

TEST_F(WsServerTest, CurlGetsStatus400AndAnEmptyBody)
{
    // Skipped where no curl is found on PATH.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        GTEST_SKIP() << "curl is not installed";
    }
    QProcess process;
    // The body goes to /dev/null and --write-out prints the status code and the bytes downloaded,
    // so "400 0" means a 400 with an empty body.
    process.start(curl, {QStringLiteral("--silent"), QStringLiteral("--max-time"), QStringLiteral("10"),
                         QStringLiteral("--output"), QStringLiteral("/dev/null"), QStringLiteral("--write-out"),
                         QStringLiteral("%{http_code} %{size_download}"),
                         QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    // The 15 s wait is longer than curl's own 10 s limit, so curl always ends by itself first.
    ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(process.readAllStandardOutput(), QByteArrayLiteral("400 0"));
}

TEST_F(WsServerTest, AStalledRequestTimesOutWhileOtherRequestsAreServed)
{
    // A short handshake timeout, so the test sees the stalled request closed within seconds.
    server = std::make_unique<WsServer>(WsServer::Options{.handshakeTimeoutMs = 1500});
    port = await(server->start());

    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress::LocalHost, quint16(port));
    ASSERT_TRUE(waitUntil([&] { return stalled.state() == QAbstractSocket::ConnectedState; }));
    // The head stops in the middle of a header, with no blank line, so it stays in progress.
    stalled.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgr");
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 1; }));

    // Served while the stalled one waits.
    const Exchange plain = rawExchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(plain.received.startsWith(kBadRequestAnswer));
    expectStillUpgrades();
    // The stalled request is still open after the others were served: serving them neither waited
    // for it nor closed it.
    EXPECT_EQ(stalled.state(), QAbstractSocket::ConnectedState);

    // 5000 ms leaves room above the 1500 ms timeout.
    ASSERT_TRUE(waitUntil([&] { return stalled.state() == QAbstractSocket::UnconnectedState; }, 5000))
        << "the stalled request was never closed";
    // A timed-out request is closed without any answer, not even a 400.
    EXPECT_TRUE(stalled.readAll().isEmpty());
    EXPECT_EQ(server->handshakesInProgress(), 0);
}

TEST_F(WsServerTest, TwoUpgradesInQuickSuccessionGiveTwoSocketsEachWithItsOwnAddress)
{
    Listener listener(*server);
    // Two clients from two loopback addresses, both heads sent before the server runs at all.
    QTcpSocket first;
    QTcpSocket second;
    // Distinct loopback source addresses let the test tell the two peers apart by address.
    ASSERT_TRUE(first.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(second.bind(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    first.connectToHost(QHostAddress::LocalHost, quint16(port));
    second.connectToHost(QHostAddress::LocalHost, quint16(port));
    // The waitFor calls block without running the event loop, so both heads are already sent when
    // the server first gets to run.
    ASSERT_TRUE(first.waitForConnected(3000));
    ASSERT_TRUE(second.waitForConnected(3000));
    first.write(upgradeRequest(port));
    second.write(upgradeRequest(port));
    ASSERT_TRUE(first.waitForBytesWritten(3000));
    ASSERT_TRUE(second.waitForBytesWritten(3000));

    ASSERT_TRUE(waitUntil([&] { return listener.sockets.size() == 2; }));
    QHash<QString, QString> ipByMessage;
    for (const ConnectionPtr& socket : listener.sockets) {
        // A weak reference: a connection holding a strong one to itself would never be freed.
        QObject::connect(socket.get(), &Connection::binaryMessageReceived, socket.get(),
                         [&, weak = std::weak_ptr<Connection>(socket)](const QByteArray& m) {
                             // Keyed by the message text, so each sender's name can be matched to
                             // the address the server reports for its socket.
                             ipByMessage.insert(QString::fromUtf8(m), server->getIpForSocket(weak.lock()));
                         });
        socket->startReceiving();
    }
    // A client speaks only after the server's answer (RFC 6455 section 4.1). Each names itself,
    // so the address recorded for the socket that hears it can be checked against its sender.
    QByteArray firstAnswer;
    QByteArray secondAnswer;
    // Waits for the blank line that ends each 101 answer before any frame is sent.
    ASSERT_TRUE(waitUntil([&] {
        firstAnswer += first.readAll();
        secondAnswer += second.readAll();
        return firstAnswer.contains("\r\n\r\n") && secondAnswer.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(firstAnswer.startsWith("HTTP/1.1 101"));
    EXPECT_TRUE(secondAnswer.startsWith("HTTP/1.1 101"));
    first.write(clientFrame("from .2"));
    second.write(clientFrame("from .3"));
    ASSERT_TRUE(waitUntil([&] { return ipByMessage.size() == 2; }));
    // Each message must map to the address its sender was bound to, not to the other one's.
    EXPECT_EQ(ipByMessage.value(QStringLiteral("from .2")), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ipByMessage.value(QStringLiteral("from .3")), QStringLiteral("127.0.0.3"));
}

TEST_F(WsServerTest, ASocketEmittedWithNoListenerIsDroppedAndNotDeliveredLater)
{
    QWebSocket early;
    bool earlyEnded = false;
    // Set once the server closes the socket that was emitted while no one listened.
    QObject::connect(&early, &QWebSocket::disconnected, [&] { earlyEnded = true; });
    early.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    // Nobody holds the dropped socket, so it is closed rather than left open.
    ASSERT_TRUE(waitUntil([&] { return earlyEnded; }));

    Listener late(*server);
    // Leaves time for a dropped socket to be replayed, which must not happen.
    spinFor(100);
    EXPECT_TRUE(late.sockets.isEmpty());

    QWebSocket next;
    next.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    // Sockets emitted once a listener exists do arrive.
    ASSERT_TRUE(waitUntil([&] { return late.sockets.size() == 1; }));
}

TEST_F(WsServerTest, GetIpForSocketIsUnspecifiedForSocketsItDidNotAccept)
{
    Listener listener(*server);
    WsClient client;
    // outgoing is the client's own end of the link, not a socket the server accepted.
    const ConnectionPtr outgoing = await(client.connect(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(waitUntil([&] { return listener.sockets.size() == 1; }));

    EXPECT_EQ(server->getIpForSocket(outgoing), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(server->getIpForSocket(FakeConnection::single()), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(server->getIpForSocket(nullptr), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(server->getIpForSocket(listener.sockets[0]), QStringLiteral("127.0.0.1"));
}

TEST_F(WsServerTest, AForeignPythonClientThatOffersDeflateIsUpgradedAndTalks)
{
    // Skipped where python3 is missing; the script also imports the websockets package.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) {
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    }
    Listener listener(*server);
    const QString script = QStringLiteral(R"(
import asyncio, sys, websockets
async def main():
    async with websockets.connect(sys.argv[1]) as ws:
        await ws.send(b"hello from python")
        reply = await ws.recv()
        print(reply.decode())
asyncio.run(asyncio.wait_for(main(), 10))
)");
    QProcess python;
    // The server URL is passed as the script's first argument.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QStringLiteral("ws://127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(waitUntil([&] { return listener.sockets.size() == 1; }, 10000)) << python.readAllStandardError().toStdString();
    const ConnectionPtr socket = listener.sockets[0];
    Connection* raw = socket.get();
    // The slot captures a raw pointer, not the shared pointer, so the connection does not own
    // itself; with raw as context the slot goes when it does.
    QObject::connect(raw, &Connection::binaryMessageReceived, raw, [raw](const QByteArray& m) { raw->sendBinary("echo: " + m); });
    socket->startReceiving();
    // The script gives itself 10 s, so 15 s covers its run and its exit.
    ASSERT_TRUE(waitUntil([&] { return python.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // trimmed() removes the newline that print adds.
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArrayLiteral("echo: hello from python"));
}

TEST_F(WsServerTest, TooManyRequestsInProgressCloseTheOldestToMakeRoom)
{
    LogCapture log;
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // Fills the cap with silent connections, waiting for each one so the order of acceptance
    // matches this order.
    for (int i = 0; i < WsServer::kMaxHandshakesInProgress; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        // One at a time, so that the order of acceptance is the order here.
        ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == i + 1; }));
    }
    QTcpSocket newcomer;
    // One more than the cap: with a cap of N, N+1 connections are open.
    newcomer.connectToHost(QHostAddress::LocalHost, quint16(port));
    // The oldest, at the front, must be the one closed.
    EXPECT_TRUE(waitUntil([&] { return silent.front()->state() == QAbstractSocket::UnconnectedState; }))
        << "the request waiting longest was not closed";
    spinFor(50);
    EXPECT_EQ(newcomer.state(), QAbstractSocket::ConnectedState);
    // One out and one in, so the count stays exactly at the cap.
    EXPECT_EQ(server->handshakesInProgress(), WsServer::kMaxHandshakesInProgress);
    for (std::size_t i = 1; i < silent.size(); ++i) {
        EXPECT_EQ(silent[i]->state(), QAbstractSocket::ConnectedState) << i;
    }
    // Exactly one eviction is logged under the category wayfern.ws.server.
    EXPECT_EQ(log.linesOf(QStringLiteral("wayfern.ws.server")).filter(QStringLiteral("closed before its head was complete")).size(), 1);
    // The newcomer, once it sends its request, is upgraded.
    Listener listener(*server);
    newcomer.write(upgradeRequest(port));
    EXPECT_TRUE(waitUntil([&] { return listener.sockets.size() == 1; }));
    // Destroying the sockets closes them; the server must then drop all of them from its count.
    silent.clear();
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 0; }));
    expectStillUpgrades();
}

TEST(WsServerStop, FailsWhenNeverStarted)
{
    WsServer server;
    // stop() on a server that never started throws Error.
    EXPECT_THROW(await(server.stop()), Error);
}

TEST_F(WsServerTest, StopClosesTheListenerAndRequestsInProgressButNotEmittedSockets)
{
    Listener listener(*server);
    QWebSocket client;
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return listener.sockets.size() == 1 && client.state() == QAbstractSocket::ConnectedState; }));
    QTcpSocket halfway;
    halfway.connectToHost(QHostAddress::LocalHost, quint16(port));
    // Only the request line is sent, so this connection stays in progress.
    halfway.write("GET / HTTP/1.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 1; }));

    await(server->stop());
    EXPECT_FALSE(server->isListening());
    // stop() closes the request in progress as well as the listener.
    EXPECT_TRUE(waitUntil([&] { return halfway.state() == QAbstractSocket::UnconnectedState; }, 1000));

    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, quint16(port));
    EXPECT_TRUE(waitUntil([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
    // Nothing listens on the port any more, so the connection is refused.
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError);

    // The socket already handed out still carries messages.
    QList<QByteArray> received;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { received << m; });
    // A socket already handed out outlives stop() and still carries frames.
    ASSERT_TRUE(listener.sockets[0]->sendBinary("after stop"));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QByteArrayLiteral("after stop"));
}

TEST_F(WsServerTest, StartingTwiceFails)
{
    // The second start() throws, and the first listener keeps working.
    EXPECT_THROW(await(server->start()), Error);
    EXPECT_TRUE(server->isListening());
}

}  // namespace

// A burst of 200 connections of every kind (idle ones that never send a request, requests cut
// short, plain requests that get a 400, connections reset at once) does not lock out a real peer
// that comes right after it, long before the idle ones would time out.
TEST_F(WsServerTest, ABurstOf200ConnectionsWithHalfOpenOnesStillLetsARealUpgradeInAtOnce)
{
    // Timeout of 60 s, so no idle connection can time out during the test; the real peer has to
    // get in some other way.
    server = std::make_unique<WsServer>(WsServer::Options{.handshakeTimeoutMs = 60'000});
    port = await(server->start());
    enum class Kind { Idle, CutShort, Plain, Reset };
    const struct {
        Kind kind;
        int count;
    } mix[] = {{Kind::Idle, 90}, {Kind::CutShort, 40}, {Kind::Plain, 40}, {Kind::Reset, 30}};
    struct Client {
        Kind kind;
        std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
        QByteArray answer;
    };
    std::vector<Client> burst;
    // Each slot captures a reference to its Client in the vector; without reserve a reallocation
    // would move the Clients and leave those references dangling.
    burst.reserve(200);  // the slots below hold on to their client
    for (const auto& part : mix) {
        for (int i = 0; i < part.count; ++i) {
            burst.push_back(Client{part.kind});
            Client& c = burst.back();
            // What each connection does is chosen only once it is connected, with the socket as
            // context.
            QObject::connect(c.socket.get(), &QTcpSocket::connected, c.socket.get(), [&c] {
                switch (c.kind) {
                case Kind::Idle:
                    break;
                case Kind::CutShort:
                    c.socket->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: webs");
                    break;
                case Kind::Plain:
                    c.socket->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
                    break;
                case Kind::Reset:
                    // Reset connections are aborted as soon as they connect.
                    c.socket->abort();
                    break;
                }
            });
            c.socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        }
    }
    ASSERT_EQ(burst.size(), 200u);
    // The burst has reached the listener: every connection is established or already over.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(burst.begin(), burst.end(), [](const Client& c) {
            return c.socket->state() == QAbstractSocket::ConnectedState || c.socket->state() == QAbstractSocket::UnconnectedState;
        });
    }, 20000));
    spinFor(200);
    // However many connections arrived, the count in progress never passes the cap.
    EXPECT_LE(server->handshakesInProgress(), WsServer::kMaxHandshakesInProgress);

    // A real peer right after the burst is upgraded, and talks.
    Listener listener(*server);
    QWebSocket client;
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    // 5 s, far below the 60 s timeout, so the idle connections must not keep the real peer out.
    ASSERT_TRUE(waitUntil([&] { return !listener.sockets.isEmpty(); }, 5000)) << "the burst locked the real peer out";
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    QList<QByteArray> heard;
    QObject::connect(listener.sockets[0].get(), &Connection::binaryMessageReceived, listener.sockets[0].get(),
                     [&](const QByteArray& m) { heard << m; });
    listener.sockets[0]->startReceiving();
    client.sendBinaryMessage("after the burst");
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    // And a plain request still gets its answer.
    EXPECT_TRUE(rawExchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n").received.startsWith(kBadRequestAnswer));

    // Once the burst's clients go, nothing of theirs is left in progress.
    burst.clear();
    // Closing every client of the burst must leave nothing of theirs in progress.
    EXPECT_TRUE(waitUntil([&] { return server->handshakesInProgress() == 0; }));
}
