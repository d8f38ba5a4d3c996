#pragma once

#include "platform/connection.h"

#include <QPointer>

#include <QWebSocket>

namespace wayfern {

// A Connection over a QWebSocket that is already open (accepted by the listener or connected
// by the client). Takes ownership of the socket.
class WebSocketConnection final : public Connection {
    Q_OBJECT
public:
    explicit WebSocketConnection(QWebSocket* socket, QObject* parent = nullptr);
    ~WebSocketConnection() override;

    bool sendBinary(const QByteArray& message) override;
    qint64 bytesToWrite() const override;
    bool isOpen() const override;
    void close() override;
    QString peerAddress() const override;
    QString describe() const override;

    QWebSocket* socket() const { return _socket; }

private:
    void finish();

    QPointer<QWebSocket> _socket;
    bool _done = false;
};

}  // namespace wayfern
