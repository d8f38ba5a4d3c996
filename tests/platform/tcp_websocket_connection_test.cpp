// Our WebSocket connection over loopback TCP, in both roles, against peers we did not write
// (QtWebSockets) and against a raw peer that does its half of the protocol byte by byte, so that
// what ours puts on the wire can be checked exactly. Connections are opened the way the program
// opens them: WsServer accepts, WsClient connects.
#include "platform/tcp_websocket_connection.h"

#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "platform/websocket_frames.h"
#include "platform/websocket_handshake.h"
#include "support/test_support.h"

#include <QRegularExpression>
#include <QtEndian>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <memory>

using namespace wayfern;
using namespace wayfern::test;
using namespace wayfern::websocket;

namespace {

// The logging category the connection writes to; LogCapture filters on it to count the
// close-timeout and protocol-error lines.
const QString kCategory = QStringLiteral("wayfern.ws.connection");

QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // Each byte depends on its position, and the i / 509 term shifts the sequence every 509
        // bytes, so a dropped, repeated or reordered chunk changes what is compared. For example i
        // = 510 gives (6630 + 1) & 0xFF = 231.
        out[i] = char((i * 13 + i / 509) & 0xFF);
    }
    return out;
}

const char* roleName(Role role)
{
    // The result becomes the suffix of each instantiated test name, so a name tells the role of
    // our connection, not of its peer.
    return role == Role::Server ? "OursAccepts" : "OursConnects";
}

// What reaches one of our connections, and how often it ends.
struct Inbox {
    QByteArray binary;  // the byte stream: binary messages may come in pieces
    QStringList texts;
    int done = 0;
    // Receiver for the three connections below; destroying the Inbox destroys it and so
    // disconnects the lambdas, which capture this.
    QObject context;
    explicit Inbox(Connection& c)
    {
        QObject::connect(&c, &Connection::binaryMessageReceived, &context, [this](const QByteArray& m) { binary += m; });
        QObject::connect(&c, &Connection::textMessageReceived, &context, [this](const QString& m) { texts << m; });
        QObject::connect(&c, &Connection::done, &context, [this] { ++done; });
        // The handlers are connected before startReceiving; the early-frames test below relies on
        // held messages being given out only once this is called.
        c.startReceiving();
    }
};

// One of our connections with a QWebSocket on the other end.
struct QtPeer {
    std::unique_ptr<WsServer> ourServer;
    // Keeps the listen callback registered for as long as the QtPeer lives; ours is set from it
    // when WsServer hands over the accepted connection.
    Subscription accepted;
    std::unique_ptr<QWebSocketServer> theirServer;
    std::unique_ptr<QWebSocket> theirs;
    ConnectionPtr ours;

    // With ourRole Server, our WsServer listens on the port start() yields and a QWebSocket
    // connects to it; otherwise a QWebSocketServer listens and WsClient connects. Either way the
    // constructor returns once both ends are usable, recording failure with EXPECT rather than
    // stopping.
    explicit QtPeer(Role ourRole)
    {
        if (ourRole == Role::Server) {
            ourServer = std::make_unique<WsServer>();
            const int port = await(ourServer->start());
            accepted = ourServer->stream().listen([this](const ConnectionPtr& c) { ours = c; });
            theirs = std::make_unique<QWebSocket>();
            theirs->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
            // Both conditions are needed: our accept callback and the QWebSocket's connected state
            // are separate events with no fixed order between them.
            EXPECT_TRUE(waitUntil([&] { return ours && theirs->state() == QAbstractSocket::ConnectedState; }));
            return;
        }
        theirServer = std::make_unique<QWebSocketServer>(QStringLiteral("peer"), QWebSocketServer::NonSecureMode);
        EXPECT_TRUE(theirServer->listen(QHostAddress::LocalHost, 0));
        WsClient client;
        ours = await(client.connect(QStringLiteral("127.0.0.1"), theirServer->serverPort()));
        EXPECT_TRUE(waitUntil([&] { return theirServer->hasPendingConnections(); }));
        theirs.reset(theirServer->nextPendingConnection());
        // nextPendingConnection returns a socket that is a child of the server; clearing the
        // parent leaves the unique_ptr as its only owner, so it is not deleted a second time with
        // the server.
        theirs->setParent(nullptr);
    }
};

class QtPeerTest : public ::testing::TestWithParam<Role> {};

TEST_P(QtPeerTest, ExchangesBinaryTextAndPingsWithQtWebSockets)
{
    QtPeer pair(GetParam());
    // ASSERT stops the test here if a wait in the constructor failed, since every later step
    // dereferences both pointers.
    ASSERT_TRUE(pair.ours && pair.theirs);
    EXPECT_EQ(pair.ours->peerAddress(), QStringLiteral("127.0.0.1"));
    Inbox inbox(*pair.ours);
    QList<QByteArray> atTheirs;
    QObject::connect(pair.theirs.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { atTheirs << m; });
    QByteArray pongPayload;
    QObject::connect(pair.theirs.get(), &QWebSocket::pong, [&](quint64, const QByteArray& payload) { pongPayload = payload; });

    // Ours to theirs: one message each, whatever the size.
    const QList<QByteArray> sent = {QByteArrayLiteral("hi"), pattern(125), pattern(65536), pattern(1 << 20)};
    // The sizes straddle the frame length encodings: 125 fits the 7-bit length, 65536 needs the
    // 64-bit form, and 1 MiB is a large single message; each must arrive as one message,
    // unchanged.
    for (const QByteArray& m : sent) {
        ASSERT_TRUE(pair.ours->sendBinary(m));
    }
    // Waiting on the count first and comparing contents afterwards gives a clearer failure, since
    // the streamed size tells how far delivery got.
    ASSERT_TRUE(waitUntil([&] { return atTheirs.size() == sent.size(); })) << atTheirs.size();
    EXPECT_EQ(atTheirs, sent);

    // Theirs to ours: QtWebSockets cuts the 3 MiB message into frames; the bytes arrive in order.
    const QByteArray big = pattern(3 << 20);
    pair.theirs->sendBinaryMessage("first");
    pair.theirs->sendTextMessage(QStringLiteral("héllo"));
    pair.theirs->sendBinaryMessage(big);
    pair.theirs->ping("are you there");
    // Binary pieces are joined in inbox.binary, so 5 + big.size() bytes means both binary messages
    // have fully arrived; the pong for the ping is waited for in the same condition.
    ASSERT_TRUE(waitUntil([&] { return inbox.binary.size() == 5 + big.size() && !pongPayload.isEmpty(); }))
        << inbox.binary.size() << " bytes";
    // Comparing with EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing both
    // multi-megabyte arrays.
    EXPECT_TRUE(inbox.binary == "first" + big);
    EXPECT_EQ(inbox.texts, QStringList{QStringLiteral("héllo")});
    EXPECT_EQ(pongPayload, QByteArrayLiteral("are you there"));
    // Neither large messages nor pings may end the connection.
    EXPECT_EQ(inbox.done, 0);
}

TEST_P(QtPeerTest, CloseHandshakeEitherWayEndsBothSidesOnce)
{
    // Each pass builds a fresh pair, so the two closing directions share no sockets or signals.
    for (const bool oursCloses : {true, false}) {
        SCOPED_TRACE(oursCloses ? "ours closes" : "theirs closes");
        QtPeer pair(GetParam());
        ASSERT_TRUE(pair.ours && pair.theirs);
        Inbox inbox(*pair.ours);
        bool theirsDisconnected = false;
        QObject::connect(pair.theirs.get(), &QWebSocket::disconnected, [&] { theirsDisconnected = true; });
        QList<QByteArray> atTheirs;
        QObject::connect(pair.theirs.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) { atTheirs << m; });
        if (oursCloses) {
            // Queued messages go out before the close.
            ASSERT_TRUE(pair.ours->sendBinary(pattern(300000)));
            // close() makes isOpen false straight away, before the peer has answered, and from
            // then on sendBinary refuses.
            pair.ours->close();
            EXPECT_FALSE(pair.ours->isOpen());
            EXPECT_FALSE(pair.ours->sendBinary("too late"));
        } else {
            pair.theirs->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
        }
        // Whichever side began, our done must come once and the QWebSocket must see its
        // disconnect.
        ASSERT_TRUE(waitUntil([&] { return inbox.done == 1 && theirsDisconnected; }));
        if (oursCloses) {
            EXPECT_EQ(atTheirs, QList<QByteArray>{pattern(300000)});
            // When ours starts the close it sends the normal close code, which QWebSocket reports
            // as what it received.
            EXPECT_EQ(pair.theirs->closeCode(), QWebSocketProtocol::CloseCodeNormal);
        }
        EXPECT_FALSE(pair.ours->isOpen());
        // spinFor lets the event loop run for a while, so a second done emitted late would still
        // be counted before the check.
        spinFor(50);
        EXPECT_EQ(inbox.done, 1) << "done is given once";
    }
}

TEST_P(QtPeerTest, APeerThatVanishesEndsTheConnectionOnce)
{
    QtPeer pair(GetParam());
    ASSERT_TRUE(pair.ours && pair.theirs);
    Inbox inbox(*pair.ours);
    // abort drops the TCP connection with no close frame, the case of a peer that simply
    // disappears.
    pair.theirs->abort();
    ASSERT_TRUE(waitUntil([&] { return inbox.done == 1; }));
    EXPECT_FALSE(pair.ours->isOpen());
    EXPECT_FALSE(pair.ours->sendBinary("anyone?"));
    pair.ours->close();  // closing what has ended does nothing
    spinFor(50);
    EXPECT_EQ(inbox.done, 1);
}

// Runs every QtPeerTest once with ours accepting and once with ours connecting.
INSTANTIATE_TEST_SUITE_P(Roles, QtPeerTest, ::testing::Values(Role::Server, Role::Client),
                         [](const ::testing::TestParamInfo<Role>& info) { return std::string(roleName(info.param)); });

// The other end of one of our connections as raw TCP: it does its half of the opening handshake by
// hand, writes frames with the codec, and reads what ours sends with a FrameReader of its own role.
struct RawPeer {
    Role role;  // the raw side's role
    std::unique_ptr<WsServer> ourServer;
    Subscription accepted;
    std::unique_ptr<QTcpServer> listener;
    std::unique_ptr<QTcpSocket> socket;
    ConnectionPtr ours;
    QByteArray received;  // what ours sent after the handshake

    // `extra` goes out in the same write as the raw side's handshake.
    explicit RawPeer(Role ourRole, const QByteArray& extra = {}) : role(ourRole == Role::Server ? Role::Client : Role::Server)
    {
        // As the client, the raw peer writes a request from clientRequest with extra appended,
        // then reads until the blank line ending the response head; checkResponse validates it
        // against the request key, and anything past headBytes is already frame data from ours,
        // kept in received.
        if (ourRole == Role::Server) {
            ourServer = std::make_unique<WsServer>();
            const int port = await(ourServer->start());
            accepted = ourServer->stream().listen([this](const ConnectionPtr& c) { ours = c; });
            socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, quint16(port));
            EXPECT_TRUE(socket->waitForConnected(3000));
            const ClientRequest request = clientRequest(QStringLiteral("127.0.0.1"), quint16(port));
            socket->write(request.head + extra);
            QByteArray answer;
            EXPECT_TRUE(waitUntil([&] {
                answer += socket->readAll();
                // Reading goes on until the response head is complete and WsServer has handed the
                // connection over, since these arrive separately.
                return ours && answer.contains("\r\n\r\n");
            }));
            const ResponseCheck check = checkResponse(answer, request.key);
            EXPECT_EQ(check.outcome, ResponseCheck::Outcome::Accepted) << check.why.toStdString();
            received = answer.mid(check.headBytes);
            return;
        }
        // As the server, the raw peer accepts WsClient's TCP connection, reads its request head,
        // answers with serverResponse for the key it found, and only then awaits WsClient's
        // future, which cannot complete before that answer.
        listener = std::make_unique<QTcpServer>();
        EXPECT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
        WsClient client;
        auto connecting = client.connect(QStringLiteral("127.0.0.1"), listener->serverPort());
        EXPECT_TRUE(waitUntil([&] { return listener->hasPendingConnections(); }));
        socket.reset(listener->nextPendingConnection());
        socket->setParent(nullptr);
        QByteArray request;
        EXPECT_TRUE(waitUntil([&] {
            request += socket->readAll();
            return request.contains("\r\n\r\n");
        }));
        // The key is taken from the raw request by matching its whole header line; the captured
        // group is passed back to serverResponse as Latin-1 bytes.
        const auto key = QRegularExpression(QStringLiteral("\r\nSec-WebSocket-Key: (\\S+)\r\n")).match(QString::fromLatin1(request));
        EXPECT_TRUE(key.hasMatch()) << request.toStdString();
        socket->write(serverResponse(key.captured(1).toLatin1()) + extra);
        // connecting was started before the accept; awaiting it here, after the response is
        // written, yields our connection.
        ours = await(std::move(connecting));
    }

    void send(Opcode opcode, QByteArrayView payload)
    {
        // The raw side's role decides whether encodeFrame masks: a client's frames are masked, a
        // server's are not.
        socket->write(encodeFrame(role, opcode, payload));
    }
    void sendRaw(const QByteArray& bytes)
    {
        socket->write(bytes);
    }
    void pump()
    {
        // Appends everything the socket has buffered; frames and tcpClosed call it first so their
        // view is current.
        received += socket->readAll();
    }
    // Frames ours has sent, as read by the raw side's role.
    std::vector<FrameEvent> frames()
    {
        pump();
        // A fresh FrameReader reads all of received each time, so the result is every frame ours
        // has sent so far, not only new ones.
        return FrameReader(role).read(received);
    }
    bool tcpClosed()
    {
        pump();
        // Pumping first drains buffered bytes into received even when the connection has already
        // dropped.
        return socket->state() == QAbstractSocket::UnconnectedState;
    }
};

class RawPeerTest : public ::testing::TestWithParam<Role> {};

TEST_P(RawPeerTest, FramesSentWithTheHandshakeAreReadAndHeldUntilTakenUp)
{
    // The peer's first frames share a segment with its handshake: they are in the socket's buffer
    // before the connection exists, and no readyRead comes for them. A frame larger than the
    // listener's bound on the request head, which the connection lifts, arrives whole as well.
    const Role sender = GetParam() == Role::Server ? Role::Client : Role::Server;
    const struct {
        const char* row;
        QByteArray binary;
    } rows[] = {
        {"small", QByteArrayLiteral("early")},
        {"larger than the request head limit", pattern(4 * WsServer::kMaxRequestHeadBytes + 3)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Both frames ride in the same write as the handshake; the text frame after the binary one
        // gives the test a last event to wait for.
        RawPeer early(GetParam(), encodeFrame(sender, Opcode::Binary, row.binary) + encodeFrame(sender, Opcode::Text, "t"));
        ASSERT_TRUE(early.ours);
        // heldBytes counts payload waiting for a receiver: the binary bytes plus one QChar for the
        // one-character text, so the small row holds 5 + 2 = 7.
        ASSERT_TRUE(waitUntil([&] { return early.ours->heldBytes() == row.binary.size() + qint64(sizeof(QChar)); }))
            << early.ours->heldBytes();
        // Creating the Inbox calls startReceiving, which releases what was held.
        Inbox inbox(*early.ours);
        ASSERT_TRUE(waitUntil([&] { return !inbox.texts.isEmpty(); }));
        EXPECT_TRUE(inbox.binary == row.binary) << inbox.binary.size() << " bytes";
        EXPECT_EQ(inbox.texts, QStringList{QStringLiteral("t")});
    }
}

TEST_P(RawPeerTest, BytesWrittenCountsFramesOnlyNeverTheHandshake)
{
    // Built by hand, so that the handshake bytes are certainly still queued in the socket when it
    // is handed over (the listener writes its 101 just before) and the count starts before the
    // event loop can send anything.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(waitUntil([&] { return listener.hasPendingConnections() && peer.state() == QAbstractSocket::ConnectedState; }));
    // The accepted socket already carries the handshake write when TcpWebSocketConnection wraps
    // it; peer reads the other end.
    QTcpSocket* socket = listener.nextPendingConnection();
    const QByteArray handshake = serverResponse("dGhlIHNhbXBsZSBub25jZQ==");
    socket->write(handshake);
    const ConnectionPtr ours = adoptConnection(new TcpWebSocketConnection(socket, GetParam()));
    qint64 written = 0;
    QObject::connect(ours.get(), &Connection::bytesWritten, ours.get(), [&](qint64 n) { written += n; });
    EXPECT_EQ(ours->bytesToWrite(), 0) << "handshake bytes counted as queued";

    ASSERT_TRUE(ours->sendBinary(pattern(1000)));
    // A 16-bit length, and a masking key when ours is the client.
    const qint64 frameBytes = 1000 + 4 + (GetParam() == Role::Client ? 4 : 0);
    // With 1000 bytes the frame is 2 + 2 + 1000 = 1004 bytes from a server and 1008 from a client;
    // the handshake is not in this count.
    EXPECT_EQ(ours->bytesToWrite(), frameBytes);
    QByteArray received;
    ASSERT_TRUE(waitUntil([&] {
        received += peer.readAll();
        // The peer reads the handshake followed by the single frame, so the total is
        // handshake.size() + frameBytes.
        return received.size() == handshake.size() + frameBytes;
    }));
    ASSERT_TRUE(waitUntil([&] { return ours->bytesToWrite() == 0; }));
    // A short spin so any late bytesWritten signal is added to written before the total is
    // checked.
    spinFor(20);
    EXPECT_EQ(written, frameBytes);
    // The peer decodes with the role opposite to ours, as a real peer would.
    const auto frames = FrameReader(GetParam() == Role::Server ? Role::Client : Role::Server).read(received.mid(handshake.size()));
    EXPECT_EQ(frames, (std::vector{FrameEvent{FrameEvent::Kind::Binary, pattern(1000), {}, 0}}));
}

TEST_P(RawPeerTest, APingIsAnsweredWithAPongOfTheSamePayload)
{
    RawPeer peer(GetParam());
    ASSERT_TRUE(peer.ours);
    Inbox inbox(*peer.ours);
    // A three-byte ping; the pong must carry the same three bytes.
    peer.send(Opcode::Ping, "abc");
    const bool masked = GetParam() == Role::Client;
    // The pong header is 2 bytes, plus a 4-byte key when ours is the client: 9 bytes in all then,
    // 5 otherwise.
    const qsizetype pongBytes = 2 + (masked ? 4 : 0) + 3;
    ASSERT_TRUE(waitUntil([&] {
        peer.pump();
        return peer.received.size() >= pongBytes;
    }));
    // ASSERT_EQ rather than GE: nothing else may follow the pong.
    ASSERT_EQ(peer.received.size(), pongBytes);
    // 0x8A is FIN set with the pong opcode 0xA.
    EXPECT_EQ(uchar(peer.received[0]), 0x8A);
    // The mask bit is set only when ours is the client; the low seven bits hold the length 3.
    EXPECT_EQ(uchar(peer.received[1]), (masked ? 0x80 : 0x00) | 3);
    QByteArray payload = peer.received.right(3);
    if (masked) {
        MaskKey key;
        // The key follows the two header bytes; applying it to the payload in place undoes the
        // masking.
        std::copy_n(peer.received.constData() + 2, 4, key.begin());
        char* data = payload.data();
        applyMask(data, data, payload.size(), key);
    }
    EXPECT_EQ(payload, QByteArrayLiteral("abc"));
    // A ping adds nothing to the binary stream.
    EXPECT_TRUE(inbox.binary.isEmpty());
}

TEST_P(RawPeerTest, APeersCloseIsEchoedAndTheServerEndsTcp)
{
    RawPeer peer(GetParam());
    ASSERT_TRUE(peer.ours);
    Inbox inbox(*peer.ours);
    // A close with code 4000 and a reason; ours must echo a close frame carrying 4000 and no
    // reason.
    peer.send(Opcode::Close, closePayload(4000, "bye"));
    ASSERT_TRUE(waitUntil([&] { return !peer.frames().empty(); }));
    EXPECT_EQ(peer.frames(), (std::vector{FrameEvent{FrameEvent::Kind::Close, {}, {}, 4000}}));
    EXPECT_FALSE(peer.ours->isOpen());
    // Who ends TCP depends on role: ours as server closes it and then signals done; ours as client
    // waits for the peer to drop the socket, and done comes only then.
    if (GetParam() == Role::Server) {
        ASSERT_TRUE(waitUntil([&] { return peer.tcpClosed() && inbox.done == 1; })) << "ours, the server, ends TCP";
    } else {
        spinFor(100);
        EXPECT_FALSE(peer.tcpClosed()) << "a client leaves ending TCP to the server";
        EXPECT_EQ(inbox.done, 0);
        peer.socket->disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return inbox.done == 1; }));
    }
}

TEST(TcpWebSocketConnection, APeerThatNeverAnswersTheCloseIsDroppedAfterTheTimeout)
{
    LogCapture log;
    // The raw peer is the client and ours the server, so close sends the normal code and then
    // waits for an echoed close that never comes.
    RawPeer peer(Role::Server);
    ASSERT_TRUE(peer.ours);
    Inbox inbox(*peer.ours);
    peer.ours->close();
    ASSERT_TRUE(waitUntil([&] { return !peer.frames().empty(); }));
    EXPECT_EQ(peer.frames(), (std::vector{FrameEvent{FrameEvent::Kind::Close, {}, {}, close_code::kNormal}}));
    // Right after the close frame TCP is still up: ours is waiting for the answer.
    EXPECT_FALSE(peer.tcpClosed());
    // The wait allows kCloseTimeoutMs plus three seconds of slack; done and the dropped TCP
    // connection must both follow the timeout.
    ASSERT_TRUE(waitUntil([&] { return inbox.done == 1 && peer.tcpClosed(); }, TcpWebSocketConnection::kCloseTimeoutMs + 3000));
    EXPECT_EQ(log.linesOf(kCategory).filter(QStringLiteral("did not finish closing")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Roles, RawPeerTest, ::testing::Values(Role::Server, Role::Client),
                         [](const ::testing::TestParamInfo<Role>& info) { return std::string(roleName(info.param)); });

TEST(TcpWebSocketConnection, AProtocolErrorIsLoggedAnsweredWithItsCloseCodeAndEndsTheConnection)
{
    // Builds only a masked text header using the 64-bit length form, with no payload behind it, so
    // a length over the limit is tested without sending that many bytes.
    const auto textHeader = [](quint64 length, const MaskKey& key) {
        QByteArray header(10, Qt::Uninitialized);
        // 0x81 is FIN with the text opcode; 0xFF sets the mask bit and length code 127.
        header[0] = char(0x81);
        header[1] = char(0xFF);
        qToBigEndian(length, header.data() + 2);
        return header + QByteArray(reinterpret_cast<const char*>(key.data()), 4);
    };
    // Each row makes ours, in the given role, meet a different protocol breach; the peer must get
    // back one close frame carrying code, and one log line must contain logged.
    const struct {
        const char* row;
        Role ours;
        QByteArray bytes;  // sent by the raw peer after the handshake
        quint16 code;
        const char* logged;
    } rows[] = {
        {"unmasked frame to ours, the server", Role::Server, encodeFrame(Opcode::Binary, "x", std::nullopt), close_code::kProtocolError,
         "unmasked frame from a client"},
        {"masked frame to ours, the client", Role::Client, encodeFrame(Opcode::Binary, "x", MaskKey{1, 2, 3, 4}),
         close_code::kProtocolError, "masked frame from a server"},
        {"reserved bit", Role::Client, QByteArray("\xC2\x01x", 3), close_code::kProtocolError, "reserved bits set"},
        {"text that is not UTF-8", Role::Server, encodeFrame(Opcode::Text, "\xC0\xAF", MaskKey{1, 2, 3, 4}),
         close_code::kInvalidPayload, "not UTF-8"},
        {"text past the limit", Role::Server, textHeader(FrameReader::kMaxTextMessageBytes + 1, MaskKey{1, 2, 3, 4}),
         close_code::kMessageTooBig, "text message longer than"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        LogCapture log;
        RawPeer peer(row.ours);
        ASSERT_TRUE(peer.ours);
        Inbox inbox(*peer.ours);
        // Bytes go out as they are, so frames that encodeFrame's role rules would never produce
        // can be sent.
        peer.sendRaw(row.bytes);
        ASSERT_TRUE(waitUntil([&] { return inbox.done == 1 && peer.tcpClosed(); }));
        const auto frames = peer.frames();
        // Exactly one frame comes back, the close with the error's code, and TCP then ends.
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].kind, FrameEvent::Kind::Close);
        EXPECT_EQ(frames[0].code, row.code);
        // No payload of the bad frame reaches the receiver.
        EXPECT_TRUE(inbox.binary.isEmpty());
        const QStringList lines = log.linesOf(kCategory).filter(QStringLiteral("broke the WebSocket protocol"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(QLatin1String(row.logged))) << lines[0].toStdString();
    }
}

}  // namespace
