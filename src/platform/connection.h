#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace wayfern {

// One open peer-to-peer connection carrying binary messages, whatever the transport. Services
// talk to this seam only, so that tests can use an in-memory pair and the transport can be
// replaced without touching them. Lives on the UI thread.
class Connection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Connection() override = default;

    // Queues one binary message after those already queued. Returns false, queuing nothing, when
    // the connection is no longer open.
    virtual bool sendBinary(const QByteArray& message) = 0;
    // Bytes queued by sendBinary that have not reached the network yet: the send backpressure.
    virtual qint64 bytesToWrite() const = 0;
    virtual bool isOpen() const = 0;
    // Closes after the messages already queued; does nothing when already closed.
    virtual void close() = 0;
    // The remote address as dotted IPv4 text, or an empty text when unknown.
    virtual QString peerAddress() const = 0;
    // Text form for diagnostics.
    virtual QString describe() const = 0;

signals:
    void binaryMessageReceived(const QByteArray& message);
    void textMessageReceived(const QString& message);
    // Some queued bytes reached the network (never emitted for handshake traffic).
    void bytesWritten(qint64 bytes);
    // The connection is done: closed by either side or broken. Emitted once.
    void done();
};

// Connections are shared by the screens and services that use them and compared by identity.
// The last owner may drop it from inside one of its own signals, so deletion is deferred.
using ConnectionPtr = std::shared_ptr<Connection>;

inline ConnectionPtr adoptConnection(Connection* connection)
{
    return ConnectionPtr(connection, [](Connection* c) { c->deleteLater(); });
}

}  // namespace wayfern
