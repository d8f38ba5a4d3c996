#pragma once

#include "platform/connection.h"

#include <QList>
#include <QPointer>

#include <utility>

namespace wayfern::test {

// An in-memory connection. Two made by pair() deliver to each other on the event loop, in order
// (held, like a real connection's, until the receiving side calls startReceiving);
// `bytesToWrite` can be held up to test backpressure. Every sent message is also recorded.
class FakeConnection final : public Connection {
    Q_OBJECT
public:
    static std::pair<std::shared_ptr<FakeConnection>, std::shared_ptr<FakeConnection>> pair()
    {
        auto a = std::shared_ptr<FakeConnection>(new FakeConnection, [](FakeConnection* c) { c->deleteLater(); });
        auto b = std::shared_ptr<FakeConnection>(new FakeConnection, [](FakeConnection* c) { c->deleteLater(); });
        a->_peer = b.get();
        b->_peer = a.get();
        return {a, b};
    }
    static std::shared_ptr<FakeConnection> single()
    {
        return std::shared_ptr<FakeConnection>(new FakeConnection, [](FakeConnection* c) { c->deleteLater(); });
    }

    bool sendBinary(const QByteArray& message) override
    {
        if (!_open) {
            return false;
        }
        sent.append(message);
        _pending += message.size();
        QPointer<FakeConnection> peer = _peer;
        QPointer<FakeConnection> self = this;
        const qint64 size = message.size();
        QMetaObject::invokeMethod(
            this,
            [self, peer, message, size] {
                if (peer && peer->_open) {
                    peer->deliverBinary(message);
                }
                if (self) {
                    self->_pending -= size;
                    emit self->bytesWritten(size);
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    qint64 bytesToWrite() const override { return _pending; }
    bool isOpen() const override { return _open; }
    void close() override
    {
        if (!_open) {
            return;
        }
        _open = false;
        QPointer<FakeConnection> peer = _peer;
        QPointer<FakeConnection> self = this;
        QMetaObject::invokeMethod(
            this,
            [self, peer] {
                if (self) {
                    self->deliverEnd();
                }
                if (peer && peer->_open) {
                    peer->_open = false;
                    peer->deliverEnd();
                }
            },
            Qt::QueuedConnection);
    }
    QString peerAddress() const override { return address; }
    QString describe() const override { return QStringLiteral("FakeConnection"); }

    // Delivers a message as if the peer had sent it (held until startReceiving, like any other).
    void receive(const QByteArray& message) { deliverBinary(message); }
    void receiveText(const QString& message) { deliverText(message); }

    QList<QByteArray> sent;
    QString address = QStringLiteral("127.0.0.1");

private:
    FakeConnection() = default;
    QPointer<FakeConnection> _peer;
    bool _open = true;
    qint64 _pending = 0;
};

}  // namespace wayfern::test
