#pragma once

#include "platform/connection.h"
#include "platform/websocket_connection.h"
#include "support/test_support.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

#include <stdexcept>
#include <utility>

namespace wayfern::test {

// Two real WebSocket connections joined over loopback TCP: `first` is the accepted side,
// `second` the connecting side.
inline std::pair<ConnectionPtr, ConnectionPtr> loopbackPair()
{
    // The server stays alive as long as the accepted side: closing it would close that socket.
    auto* serverPtr = new QWebSocketServer(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
    QWebSocketServer& server = *serverPtr;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        delete serverPtr;
        throw std::runtime_error("cannot listen on loopback");
    }
    auto* client = new QWebSocket();
    client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(server.serverPort())));
    QWebSocket* accepted = nullptr;
    const bool ok = waitUntil([&] {
        if (!accepted && server.hasPendingConnections()) {
            accepted = server.nextPendingConnection();
        }
        return accepted && client->state() == QAbstractSocket::ConnectedState;
    });
    if (!ok) {
        delete client;
        delete serverPtr;
        throw std::runtime_error("loopback WebSocket did not connect");
    }
    accepted->setParent(nullptr);
    server.pauseAccepting();
    auto first = adoptConnection(new WebSocketConnection(accepted));
    serverPtr->setParent(first.get());
    return {first, adoptConnection(new WebSocketConnection(client))};
}

}  // namespace wayfern::test
