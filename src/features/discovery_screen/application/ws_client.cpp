#include "features/discovery_screen/application/ws_client.h"

#include "core/errors.h"
#include "platform/websocket_connection.h"

#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcorowebsocket.h>

#include <memory>

Q_LOGGING_CATEGORY(lcWsClient, "wayfern.ws.client")

namespace wayfern {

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
    auto socket = std::unique_ptr<QWebSocket, void (*)(QWebSocket*)>(new QWebSocket(), [](QWebSocket* s) {
        s->abort();
        s->deleteLater();
    });
    const bool opened = co_await qCoro(socket.get()).open(parsed);
    if (!opened || socket->state() != QAbstractSocket::ConnectedState) {
        const QString reason = socket->errorString().isEmpty() ? QStringLiteral("connection closed during the handshake")
                                                                : socket->errorString();
        qCWarning(lcWsClient).noquote() << "connecting to" << url << "failed:" << reason;
        throw Error(QStringLiteral("cannot connect to %1: %2").arg(url, reason));
    }
    qCInfo(lcWsClient).noquote() << "connected to" << url;
    co_return adoptConnection(new WebSocketConnection(socket.release()));
}

}  // namespace wayfern
