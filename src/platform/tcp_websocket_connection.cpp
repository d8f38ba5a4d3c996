#include "platform/tcp_websocket_connection.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcWsConnection, "wayfern.ws.connection")

namespace wayfern {

using websocket::FrameEvent;
using websocket::Opcode;

namespace {

// A close frame's reason shares its 125 bytes with the two-byte code.
constexpr qsizetype kMaxCloseReasonBytes = websocket::FrameReader::kMaxControlPayloadBytes - 2;

QString addressText(const QHostAddress& address)
{
    if (address.isNull()) {
        return {};
    }
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

}  // namespace

TcpWebSocketConnection::TcpWebSocketConnection(QTcpSocket* socket, websocket::Role role, QObject* parent)
    : Connection(parent), _socket(socket), _role(role), _reader(role)
{
    socket->setParent(this);
    // The listener bounded the buffer to the request head's limit, which would throttle frames
    // carrying whole files; this bound is for memory only.
    socket->setReadBufferSize(kReadBufferBytes);
    // A chat line is one small frame: Nagle's algorithm would hold it back until the peer's ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _handshakeBytes = socket->bytesToWrite();
    _peerAddress = addressText(socket->peerAddress());
    _peerPort = socket->peerPort();

    _closeTimer = new QTimer(this);
    _closeTimer->setSingleShot(true);
    _closeTimer->setInterval(kCloseTimeoutMs);
    connect(_closeTimer, &QTimer::timeout, this, &TcpWebSocketConnection::onCloseTimeout);

    connect(socket, &QTcpSocket::readyRead, this, &TcpWebSocketConnection::readAvailable);
    connect(socket, &QTcpSocket::bytesWritten, this, &TcpWebSocketConnection::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &TcpWebSocketConnection::finish);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        qCDebug(lcWsConnection).noquote() << describe() << "socket error:" << (_socket ? _socket->errorString() : QString());
        if (_socket && _socket->state() == QAbstractSocket::UnconnectedState) {
            finish();
        }
    });
    // The peer may have sent its first frames in the same segment as its handshake: they are in the
    // socket's buffer already, and readyRead does not fire again for them.
    readAvailable();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        finish();
    }
}

TcpWebSocketConnection::~TcpWebSocketConnection()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool TcpWebSocketConnection::sendBinary(const QByteArray& message)
{
    if (!isOpen()) {
        return false;
    }
    sendFrame(Opcode::Binary, message);
    return true;
}

qint64 TcpWebSocketConnection::bytesToWrite() const
{
    return _socket ? std::max<qint64>(0, _socket->bytesToWrite() - _handshakeBytes) : 0;
}

bool TcpWebSocketConnection::isOpen() const
{
    return !_finished && !_closeSent && !_closeReceived && _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void TcpWebSocketConnection::close()
{
    if (_finished || _closeSent) {
        return;
    }
    sendClose(websocket::close_code::kNormal);
    _closeTimer->start();
}

QString TcpWebSocketConnection::peerAddress() const
{
    return _peerAddress;
}

QString TcpWebSocketConnection::describe() const
{
    return QStringLiteral("WebSocket(%1:%2)").arg(_peerAddress).arg(_peerPort);
}

void TcpWebSocketConnection::readAvailable()
{
    // A consumer's slot may run a nested event loop; what arrives meanwhile waits in the socket and
    // is read by the outer call, behind what it is handing on, so the order holds.
    if (_reading) {
        return;
    }
    _reading = true;
    std::vector<FrameEvent> events;
    while (_socket && _socket->bytesAvailable() > 0) {
        _readBuffer.resize(_socket->bytesAvailable());
        const qint64 got = _socket->read(_readBuffer.data(), _readBuffer.size());
        if (got <= 0) {
            break;
        }
        if (_closeTimer->isActive()) {
            _closeTimer->start();  // the peer is still talking: not silence
        }
        if (_reader.finished()) {
            continue;  // nothing after a close frame or a protocol error counts
        }
        events.clear();
        _reader.read(QByteArrayView(_readBuffer.constData(), got), events);
        for (const FrameEvent& event : events) {
            handle(event);
        }
    }
    _reading = false;
}

void TcpWebSocketConnection::handle(const FrameEvent& event)
{
    switch (event.kind) {
    case FrameEvent::Kind::Binary:
        deliverBinary(event.data);
        return;
    case FrameEvent::Kind::Text:
        deliverText(event.text);
        return;
    case FrameEvent::Kind::Ping:
        if (!_closeSent) {
            sendFrame(Opcode::Pong, event.data);
        }
        return;
    case FrameEvent::Kind::Close:
        qCDebug(lcWsConnection).noquote() << describe() << "peer closes with code" << event.code << event.text;
        _closeReceived = true;
        if (!_closeSent) {
            // Echo the peer's code, as RFC 6455 section 5.5.1 suggests; none given, none echoed.
            sendClose(event.code);
        }
        endTcp();
        return;
    case FrameEvent::Kind::Error:
        qCWarning(lcWsConnection).noquote() << describe() << "broke the WebSocket protocol:" << event.text
                                            << "- closing with code" << event.code;
        if (!_closeSent) {
            sendClose(event.code, event.text.toUtf8().left(kMaxCloseReasonBytes));
        }
        // Failing the connection (RFC 6455 section 7.1.7) does not wait for the peer's close.
        _closeReceived = true;
        if (_socket && _socket->state() != QAbstractSocket::UnconnectedState) {
            _socket->disconnectFromHost();
        }
        return;
    }
}

void TcpWebSocketConnection::sendFrame(Opcode opcode, QByteArrayView payload)
{
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // One buffer per frame. QIODevice keeps a reference to buffers this large instead of copying.
    if (_socket->write(websocket::encodeFrame(_role, opcode, payload)) < 0) {
        qCWarning(lcWsConnection).noquote() << describe() << "cannot write:" << _socket->errorString();
    }
}

void TcpWebSocketConnection::sendClose(quint16 code, QByteArrayView reason)
{
    sendFrame(Opcode::Close, websocket::closePayload(code, reason));
    _closeSent = true;
}

void TcpWebSocketConnection::endTcp()
{
    if (!_socket || _socket->state() == QAbstractSocket::UnconnectedState) {
        return;
    }
    if (_role == websocket::Role::Server) {
        // Sends what is queued (our close frame among it), then closes.
        _socket->disconnectFromHost();
    } else {
        // The server closes TCP first, so that the wait in TIME_WAIT is its own; a server that
        // does not is dropped when the timer runs out.
        _closeTimer->start();
    }
}

void TcpWebSocketConnection::onBytesWritten(qint64 bytes)
{
    const qint64 handshake = std::min(bytes, _handshakeBytes);
    _handshakeBytes -= handshake;
    bytes -= handshake;
    if (_closeTimer->isActive()) {
        _closeTimer->start();  // queued bytes still drain to the peer: not silence
    }
    if (bytes > 0) {
        emit bytesWritten(bytes);
    }
}

void TcpWebSocketConnection::onCloseTimeout()
{
    qCInfo(lcWsConnection).noquote() << describe() << "did not finish closing within" << kCloseTimeoutMs
                                     << "ms; the TCP connection is dropped";
    if (_socket) {
        _socket->abort();
    }
    finish();
}

void TcpWebSocketConnection::finish()
{
    if (_finished) {
        return;
    }
    // What the peer sent before it went is still handed on, before the end.
    readAvailable();
    _finished = true;
    _closeTimer->stop();
    if (!_closeReceived) {
        qCDebug(lcWsConnection).noquote() << describe() << "ended without a close frame";
    }
    deliverEnd();
}

}  // namespace wayfern
