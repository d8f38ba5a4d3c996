#include "features/discovery_screen/application/ws_client.h"

#include "features/discovery_screen/application/ws_server.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// One URL case: name becomes the test suffix, and ip plus port must yield url.
struct UrlRow {
    const char* name;
    QString ip;
    qint64 port;
    QString url;
};

class WsClientUrlTest : public ::testing::TestWithParam<UrlRow> {};

TEST_P(WsClientUrlTest, IsSchemeAddressColonDecimalPortWithoutPath)
{
    EXPECT_EQ(WsClient::urlFor(GetParam().ip, GetParam().port), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, WsClientUrlTest,
    ::testing::Values(UrlRow{"Ipv4", QStringLiteral("10.0.0.5"), 80, QStringLiteral("ws://10.0.0.5:80")},
                      UrlRow{"HostName", QStringLiteral("anna-pc.local"), 51234, QStringLiteral("ws://anna-pc.local:51234")}),
    [](const ::testing::TestParamInfo<UrlRow>& info) { return std::string(info.param.name); });

TEST(WsClient, ConnectsToTheListenerAndBothSidesTalk)
{
    WsServer server;
    // start() listens on a port chosen by the system and yields that port.
    const int port = await(server.start());
    QList<ConnectionPtr> accepted;
    // Each connection the server accepts is pushed onto this stream and collected here.
    auto subscription = server.stream().listen([&](const ConnectionPtr& s) { accepted << s; });

    WsClient client;
    const ConnectionPtr socket = await(client.connect(QStringLiteral("127.0.0.1"), port));
    ASSERT_TRUE(socket);
    EXPECT_TRUE(socket->isOpen());
    EXPECT_EQ(socket->peerAddress(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitUntil([&] { return accepted.size() == 1; }));

    QList<QByteArray> atServer;
    QObject::connect(accepted[0].get(), &Connection::binaryMessageReceived, [&](const QByteArray& m) { atServer << m; });
    // The handler is attached before startReceiving, so it is in place when the server side begins
    // reading.
    accepted[0]->startReceiving();
    ASSERT_TRUE(socket->sendBinary(QByteArrayLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return atServer.size() == 1; }));
    EXPECT_EQ(atServer[0], QByteArrayLiteral("hi"));

    bool done = false;
    QObject::connect(accepted[0].get(), &Connection::done, [&] { done = true; });
    // Closing from the client side must make the server's connection emit done.
    socket->close();
    EXPECT_TRUE(waitUntil([&] { return done; }));
}

// A port where nothing listens: bound, then released.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(WsClient, FailsWithTheConnectionErrorWhenNothingListens)
{
    const int port = freePort();
    WsClient client;
    try {
        await(client.connect(QStringLiteral("127.0.0.1"), port));
        FAIL() << "connected to a closed port";
    } catch (const Error& e) {
        // The error must name the URL that was tried and contain "refused" in any letter case.
        EXPECT_TRUE(e.message().contains(QStringLiteral("ws://127.0.0.1:%1").arg(port))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << e.message().toStdString();
    }
}

TEST(WsClient, FailsWhenTheServerRefusesTheHandshake)
{
    // An HTTP server that answers every request with 400, as this program's listener does for
    // anything it will not upgrade.
    QTcpServer http;
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&http, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = http.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            // Every request, the upgrade included, gets 400 and the connection is then closed, so
            // the handshake fails.
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            s->disconnectFromHost();
        });
    });
    WsClient client;
    EXPECT_THROW(await(client.connect(QStringLiteral("127.0.0.1"), http.serverPort())), Error);
}

TEST(WsClient, RefusesPortsOutsideTheTcpRangeWithoutConnecting)
{
    WsClient client;
    // 0, -1, 65536 and 2^40 all lie outside 1 to 65535, and each must throw.
    for (const qint64 port : {qint64(0), qint64(-1), qint64(65536), qint64(1) << 40}) {
        EXPECT_THROW(await(client.connect(QStringLiteral("127.0.0.1"), port)), Error) << port;
    }
}

TEST(WsClient, TalksToAForeignPythonServer)
{
    // The test is skipped when no system Python is installed.
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) {
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    }
    // The script echoes each message prefixed with "echo: " and prints its chosen port on the
    // first line of stdout; it needs the websockets package.
    const QString script = QStringLiteral(R"(
import asyncio, websockets
async def echo(ws):
    async for message in ws:
        await ws.send(b"echo: " + message)
async def main():
    async with websockets.serve(echo, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.sleep(20)
asyncio.run(main())
)");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    QByteArray out;
    // Collects stdout for up to 10 s until a newline ends the port line; on timeout the script's
    // stderr is shown.
    ASSERT_TRUE(waitUntil(
        [&] {
            out += python.readAllStandardOutput();
            return out.contains('\n');
        },
        10000))
        << python.readAllStandardError().toStdString();
    // trimmed() drops the newline so that toInt() reads just the port.
    const int port = out.trimmed().toInt();

    WsClient client;
    const ConnectionPtr socket = await(client.connect(QStringLiteral("127.0.0.1"), port));
    QList<QByteArray> replies;
    QObject::connect(socket.get(), &Connection::binaryMessageReceived, [&](const QByteArray& m) { replies << m; });
    socket->startReceiving();
    socket->sendBinary(QByteArrayLiteral("ping"));
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0], QByteArrayLiteral("echo: ping"));
    // Kills the server instead of waiting out its 20 s sleep.
    python.kill();
    python.waitForFinished(3000);
}

}  // namespace
