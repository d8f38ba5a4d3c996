#include "features/discovery_screen/application/ws_server.h"

#include "core/errors.h"
#include "platform/tcp_websocket_connection.h"
#include "platform/websocket_handshake.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

Q_LOGGING_CATEGORY(lcWsServer, "wayfern.ws.server")

namespace wayfern {

namespace {

const QByteArray kBadRequest = QByteArrayLiteral("HTTP/1.1 400 Bad Request\r\n"
                                                 "Content-Length: 0\r\n"
                                                 "Connection: close\r\n"
                                                 "\r\n");
const char* const kTimerName = "wayfernServeTimer";

// Where the request head ends: after the first empty line. RFC 9112 section 2.2 lets a server
// take a bare LF as a line end; only CRLF heads are upgraded, since WebSocket clients send CRLF
// (RFC 6455 section 4.1) and something else is unlikely to be one.
struct HeadEnd {
    qsizetype size = -1;
    bool crlf = false;
};

std::optional<HeadEnd> findHeadEnd(const QByteArray& data)
{
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    const qsizetype lf = data.indexOf("\n\n");
    if (crlf < 0 && lf < 0) {
        return std::nullopt;
    }
    if (lf < 0 || (crlf >= 0 && crlf + 1 < lf)) {
        return HeadEnd{crlf + 4, true};
    }
    return HeadEnd{lf + 2, false};
}

QByteArray chopCr(QByteArray line)
{
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

bool isTokenChar(char c)
{
    // RFC 9110 section 5.6.2
    static const QByteArray extra = QByteArrayLiteral("!#$%&'*+-.^_`|~");
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || extra.contains(c);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Why a complete request line is not one this server answers with an upgrade, or nothing.
std::optional<QString> requestLineProblem(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty()) {
        return QStringLiteral("malformed request line");
    }
    const QByteArray& version = parts[2];
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' || !std::isdigit(uchar(version[5])) ||
        !std::isdigit(uchar(version[7]))) {
        return QStringLiteral("malformed HTTP version");
    }
    if (parts[0] != "GET") {
        return QStringLiteral("method %1 is not GET").arg(QString::fromLatin1(parts[0]));
    }
    // RFC 6455 section 4.1: the opening handshake is HTTP/1.1 or later.
    if (version[5] == '0' || (version[5] == '1' && version[7] == '0')) {
        return QStringLiteral("%1 cannot upgrade").arg(QString::fromLatin1(version));
    }
    return std::nullopt;
}

bool hasToken(const QList<QByteArray>& values, const QByteArray& token)
{
    for (const QByteArray& value : values) {
        for (const QByteArray& item : value.split(',')) {
            if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

// A complete request head read as a WebSocket opening handshake (RFC 6455 section 4.2.1): the
// client's key when it is one, else why not.
struct UpgradeCheck {
    std::optional<QString> problem;
    QByteArray key;
};

UpgradeCheck checkUpgrade(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    if (auto problem = requestLineProblem(chopCr(lines.value(0)))) {
        return {problem, {}};
    }
    QHash<QByteArray, QList<QByteArray>> fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = chopCr(lines[i]);
        if (line.isEmpty()) {
            break;
        }
        if (line.startsWith(' ') || line.startsWith('\t')) {
            return {QStringLiteral("folded header line"), {}};
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
            return {QStringLiteral("malformed header line"), {}};
        }
        fields[line.left(colon).toLower()].append(line.mid(colon + 1).trimmed());
    }
    if (!hasToken(fields.value("upgrade"), "websocket")) {
        return {QStringLiteral("not a WebSocket upgrade request"), {}};
    }
    if (!hasToken(fields.value("connection"), "upgrade")) {
        return {QStringLiteral("upgrade request without \"Connection: Upgrade\""), {}};
    }
    if (fields.value("host").size() != 1) {
        return {QStringLiteral("upgrade request without exactly one Host"), {}};
    }
    const QList<QByteArray> keys = fields.value("sec-websocket-key");
    // The key is 16 random bytes in base64, so 24 characters.
    if (keys.size() != 1 || QByteArray::fromBase64(keys[0]).size() != 16) {
        return {QStringLiteral("upgrade request without a valid Sec-WebSocket-Key"), {}};
    }
    if (fields.value("sec-websocket-version") != QList<QByteArray>{"13"}) {
        return {QStringLiteral("upgrade request for a WebSocket version other than 13"), {}};
    }
    return {std::nullopt, keys[0]};
}

QString dottedIPv4(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : QStringLiteral("0.0.0.0");
}

// Replaces the socket's serve timer: one deadline at a time per socket.
void arm(QTcpSocket* socket, int ms, QObject* context, std::function<void()> onTimeout)
{
    delete socket->findChild<QTimer*>(QLatin1String(kTimerName), Qt::FindDirectChildrenOnly);
    auto* timer = new QTimer(socket);
    timer->setObjectName(QLatin1String(kTimerName));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, std::move(onTimeout));
    timer->start(ms);
}

void shutdownSending(QTcpSocket* socket)
{
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(socket->socketDescriptor()), SD_SEND);
#else
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
}

}  // namespace

WsServer::WsServer() : WsServer(Options{}) {}

WsServer::WsServer(Options options) : _options(options) {}

WsServer::~WsServer()
{
    // Sockets still being served die with the listener; their handlers must not run on a half
    // destroyed server.
    for (QTcpSocket* socket : std::as_const(_reading)) {
        socket->disconnect(this);
    }
    for (QTcpSocket* socket : std::as_const(_lingering)) {
        socket->disconnect(this);
    }
}

QCoro::Task<int> WsServer::start()
{
    if (_http && _http->isListening()) {
        throw Error(QStringLiteral("the WebSocket listener is already listening on port %1").arg(_http->serverPort()));
    }
    if (!_http) {
        _http = new QTcpServer(this);
        connect(_http, &QTcpServer::newConnection, this, &WsServer::onNewConnection);
        connect(_http, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
            qCWarning(lcWsServer).noquote() << "accepting a connection failed:" << _http->errorString();
        });
    }
    if (!_http->listen(QHostAddress::AnyIPv4, 0)) {
        throw Error(QStringLiteral("cannot listen for WebSocket connections: %1").arg(_http->errorString()));
    }
    const int port = _http->serverPort();
    qCInfo(lcWsServer) << "listening on port" << port;
    co_return port;
}

bool WsServer::isListening() const
{
    return _http && _http->isListening();
}

QString WsServer::getIpForSocket(const ConnectionPtr& socket) const
{
    return _ipBySocket.value(socket.get(), QStringLiteral("0.0.0.0"));
}

QCoro::Task<void> WsServer::stop()
{
    if (!_http) {
        throw Error(QStringLiteral("the WebSocket listener was never started"));
    }
    _http->close();
    const auto reading = _reading;
    const auto lingering = _lingering;
    _reading.clear();
    _lingering.clear();
    _acceptedAt.clear();
    for (QTcpSocket* socket : reading + lingering) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    qCInfo(lcWsServer) << "stopped listening";
    co_return;
}

void WsServer::onNewConnection()
{
    while (_http->hasPendingConnections()) {
        QTcpSocket* socket = _http->nextPendingConnection();
        if (_reading.size() + _lingering.size() >= kMaxHandshakesInProgress) {
            makeRoom();
        }
        _reading.insert(socket);
        _acceptedAt.insert(socket, ++_accepted);
        // Qt stops reading from the system once this much is buffered, so a head that never ends
        // cannot grow the buffer past the limit.
        socket->setReadBufferSize(kMaxRequestHeadBytes + 1);
        connect(socket, &QObject::destroyed, this, [this, socket] {
            _reading.remove(socket);
            _lingering.remove(socket);
            _acceptedAt.remove(socket);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            qCDebug(lcWsServer) << "client left before its request was complete";
            forget(socket);
        });
        arm(socket, _options.handshakeTimeoutMs, this, [this, socket] {
            qCWarning(lcWsServer).noquote() << "request from" << dottedIPv4(socket->peerAddress())
                                            << "not complete within" << _options.handshakeTimeoutMs << "ms; closed";
            forget(socket);
        });
        if (socket->bytesAvailable() > 0) {
            onReadable(socket);
        }
    }
}

void WsServer::makeRoom()
{
    // A peer on the LAN sends its whole head within milliseconds of connecting, so the request
    // that has waited longest is the likeliest to be stalled or idle; turning the newcomer away
    // instead would let a handful of idle connections lock every peer out until they time out.
    // A refusal still lingering goes first: its answer has been sent already.
    const auto oldestOf = [this](const QSet<QTcpSocket*>& sockets) {
        QTcpSocket* oldest = nullptr;
        for (QTcpSocket* socket : sockets) {
            if (!oldest || _acceptedAt.value(socket) < _acceptedAt.value(oldest)) {
                oldest = socket;
            }
        }
        return oldest;
    };
    QTcpSocket* victim = oldestOf(_lingering);
    if (!victim) {
        victim = oldestOf(_reading);
        qCWarning(lcWsServer).noquote() << "request from" << dottedIPv4(victim->peerAddress()) << "closed before its head was complete:"
                                        << kMaxHandshakesInProgress << "requests were already in progress and a new one came";
    }
    forget(victim);
}

void WsServer::forget(QTcpSocket* socket)
{
    _reading.remove(socket);
    _lingering.remove(socket);
    _acceptedAt.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void WsServer::onReadable(QTcpSocket* socket)
{
    if (!_reading.contains(socket)) {
        return;
    }
    const QByteArray data = socket->peek(socket->bytesAvailable());
    const auto end = findHeadEnd(data);
    if (!end) {
        if (data.size() > kMaxRequestHeadBytes) {
            refuse(socket, QStringLiteral("request head longer than %1 bytes").arg(kMaxRequestHeadBytes));
            return;
        }
        // A request line that is already wrong gets its answer without waiting for the rest.
        const qsizetype lineEnd = data.indexOf('\n');
        if (lineEnd >= 0) {
            if (auto problem = requestLineProblem(chopCr(data.left(lineEnd)))) {
                refuse(socket, *problem);
            }
        }
        return;
    }
    if (end->size > kMaxRequestHeadBytes) {
        refuse(socket, QStringLiteral("request head longer than %1 bytes").arg(kMaxRequestHeadBytes));
        return;
    }
    const UpgradeCheck upgrade = checkUpgrade(data.left(end->size));
    if (upgrade.problem) {
        refuse(socket, *upgrade.problem);
        return;
    }
    if (!end->crlf) {
        refuse(socket, QStringLiteral("upgrade request with bare LF line ends"));
        return;
    }
    handOver(socket, end->size, upgrade.key);
}

void WsServer::refuse(QTcpSocket* socket, const QString& reason)
{
    qCInfo(lcWsServer).noquote() << "request from" << dottedIPv4(socket->peerAddress()) << "answered 400:" << reason;
    _reading.remove(socket);
    socket->disconnect(this);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        _acceptedAt.remove(socket);
        socket->deleteLater();
        return;
    }
    _lingering.insert(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        _lingering.remove(socket);
        _acceptedAt.remove(socket);
    });
    socket->setReadBufferSize(0);
    socket->readAll();
    socket->write(kBadRequest);
    socket->flush();
    // Unread request bytes are discarded until the client closes, so that the system does not
    // answer them with a reset that could overtake the 400.
    connect(socket, &QTcpSocket::readyRead, this, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    auto finishSending = [socket] {
        if (socket->bytesToWrite() == 0) {
            shutdownSending(socket);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, finishSending);
    finishSending();
    arm(socket, kLingerMs, this, [this, socket] { forget(socket); });
}

void WsServer::handOver(QTcpSocket* socket, qsizetype headBytes, const QByteArray& key)
{
    _reading.remove(socket);
    _acceptedAt.remove(socket);
    socket->disconnect(this);
    delete socket->findChild<QTimer*>(QLatin1String(kTimerName), Qt::FindDirectChildrenOnly);
    // Read before the upgrade, while the socket still knows its peer.
    const QString ip = dottedIPv4(socket->peerAddress());
    // The head is consumed; whatever the client sent behind it is its first frames, which the
    // connection reads from the buffer at once.
    socket->skip(headBytes);
    socket->write(websocket::serverResponse(key));
    auto* connection = new TcpWebSocketConnection(socket, websocket::Role::Server);
    ConnectionPtr accepted = adoptConnection(connection);
    _ipBySocket.insert(connection, ip);
    connect(connection, &QObject::destroyed, this, [this, connection] { _ipBySocket.remove(connection); });
    qCDebug(lcWsServer).noquote() << "upgraded" << connection->describe();
    _sockets.add(std::move(accepted));
}

}  // namespace wayfern
