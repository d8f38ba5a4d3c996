#include "features/discovery_screen/application/ws_client.h"

#include "core/errors.h"
#include "platform/tcp_websocket_connection.h"
#include "platform/websocket_handshake.h"

#include <QTcpSocket>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <memory>

Q_LOGGING_CATEGORY(lcWsClient, "wayfern.ws.client")

namespace wayfern {

namespace {

// Wakes the handshake step whenever something happens on its socket: connected, bytes arrived, or
// the connection ended or failed. The step then looks at the socket's state itself.
class SocketWatch final : public QObject {
    Q_OBJECT
public:
    explicit SocketWatch(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::connected, this, &SocketWatch::changed);
        connect(socket, &QTcpSocket::readyRead, this, &SocketWatch::changed);
        connect(socket, &QTcpSocket::disconnected, this, &SocketWatch::changed);
        connect(socket, &QAbstractSocket::errorOccurred, this, &SocketWatch::changed);
    }

signals:
    void changed();
};

}  // namespace

QString WsClient::urlFor(const QString& ip, qint64 port)
{
    return QStringLiteral("ws://") + ip + QLatin1Char(':') + QString::number(port);
}

QCoro::Task<ConnectionPtr> WsClient::connect(QString ip, qint64 port)
{
    const QString url = urlFor(ip, port);
    const QUrl parsed(url, QUrl::StrictMode);
    // A port outside 1..65535 would be silently wrapped by the socket layer.
    if (!parsed.isValid() || parsed.host().isEmpty() || port < 1 || port > 65535) {
        qCWarning(lcWsClient).noquote() << "refusing to connect to" << url << ": not a valid address";
        throw Error(QStringLiteral("cannot connect to %1: not a valid WebSocket address").arg(url));
    }
    // Owned here until the handshake succeeds, so a failed attempt leaves nothing behind.
    auto socket = std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)>(new QTcpSocket(), [](QTcpSocket* s) {
        s->disconnect();
        s->abort();
        s->deleteLater();
    });
    SocketWatch watch(socket.get());
    const auto failed = [&](const QString& reason) {
        qCWarning(lcWsClient).noquote() << "connecting to" << url << "failed:" << reason;
        return Error(QStringLiteral("cannot connect to %1: %2").arg(url, reason));
    };
    const auto socketError = [&] {
        return socket->error() == QAbstractSocket::UnknownSocketError || socket->errorString().isEmpty()
                   ? QStringLiteral("connection closed during the handshake")
                   : socket->errorString();
    };

    // No time limit of our own: the system's connect timeout applies, as for any TCP client.
    socket->connectToHost(parsed.host(), quint16(port));
    while (socket->state() != QAbstractSocket::ConnectedState) {
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            throw failed(socketError());
        }
        co_await qCoro(&watch, &SocketWatch::changed);
    }

    const websocket::ClientRequest request = websocket::clientRequest(parsed.host(), quint16(port));
    socket->write(request.head);
    // What has been taken from the socket of the answer so far. Only the head is taken: frames the
    // server sent right behind it stay buffered for the connection.
    QByteArray answer;
    while (true) {
        const QByteArray buffered = socket->peek(socket->bytesAvailable());
        const websocket::ResponseCheck check = websocket::checkResponse(answer + buffered, request.key);
        if (check.outcome == websocket::ResponseCheck::Outcome::Refused) {
            throw failed(QStringLiteral("handshake refused: %1").arg(check.why));
        }
        if (check.outcome == websocket::ResponseCheck::Outcome::Accepted) {
            socket->skip(check.headBytes - answer.size());
            break;
        }
        answer += buffered;
        socket->skip(buffered.size());
        if (socket->state() != QAbstractSocket::ConnectedState) {
            throw failed(socketError());
        }
        co_await qCoro(&watch, &SocketWatch::changed);
    }
    qCInfo(lcWsClient).noquote() << "connected to" << url;
    QTcpSocket* open = socket.release();
    open->disconnect(&watch);
    co_return adoptConnection(new TcpWebSocketConnection(open, websocket::Role::Client));
}

}  // namespace wayfern

#include "ws_client.moc"
