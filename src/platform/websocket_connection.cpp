/*
 * Adapts an already-open QWebSocket to the Connection interface. Qt's own message signals feed
 * deliverBinary and deliverText directly, and its disconnected signal runs finish, which delivers
 * the end once, guarded by _done. Sending, the size of the write queue and closing all go straight
 * to the socket. Peer addresses are shown with IPv4-mapped IPv6 forms turned into plain IPv4 text.
 */
#include "platform/websocket_connection.h"

#include <QHostAddress>
#include <QWebSocket>

namespace wayfern {

WebSocketConnection::WebSocketConnection(QWebSocket* socket, QObject* parent) : Connection(parent), _socket(socket)
{
    socket->setParent(this);
    connect(socket, &QWebSocket::binaryMessageReceived, this, &WebSocketConnection::deliverBinary);
    connect(socket, &QWebSocket::textMessageReceived, this, &WebSocketConnection::deliverText);
    connect(socket, &QWebSocket::bytesWritten, this, [this](qint64 n) {
        // The socket also reports handshake bytes; only payload after the upgrade counts.
        if (_socket && _socket->state() == QAbstractSocket::ConnectedState) {
            emit bytesWritten(n);
        }
    });
    connect(socket, &QWebSocket::disconnected, this, &WebSocketConnection::finish);
    // A socket handed over already closed still gets its end delivered, queued so that it arrives
    // after the constructor has returned and whoever created this object has had the chance to
    // connect to it.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        QMetaObject::invokeMethod(this, &WebSocketConnection::finish, Qt::QueuedConnection);
    }
}

WebSocketConnection::~WebSocketConnection()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
    }
}

bool WebSocketConnection::sendBinary(const QByteArray& message)
{
    if (!isOpen()) {
        return false;
    }
    _socket->sendBinaryMessage(message);
    return true;
}

qint64 WebSocketConnection::bytesToWrite() const
{
    return _socket ? _socket->bytesToWrite() : 0;
}

bool WebSocketConnection::isOpen() const
{
    return !_done && _socket && _socket->state() == QAbstractSocket::ConnectedState;
}

void WebSocketConnection::close()
{
    if (_socket && _socket->state() != QAbstractSocket::UnconnectedState) {
        _socket->close();
    }
}

QString WebSocketConnection::peerAddress() const
{
    if (!_socket) {
        return {};
    }
    const QHostAddress address = _socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

QString WebSocketConnection::describe() const
{
    return QStringLiteral("WebSocket(%1:%2)").arg(peerAddress()).arg(_socket ? _socket->peerPort() : 0);
}

void WebSocketConnection::finish()
{
    // Both the disconnected signal and the queued call from the constructor may reach here; only
    // the first one delivers the end.
    if (_done) {
        return;
    }
    _done = true;
    deliverEnd();
}

}  // namespace wayfern
