#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcConnection)

namespace wayfern {

// One open peer-to-peer connection carrying binary messages, whatever the transport. Services
// talk to this seam only, so that tests can use an in-memory pair and the transport can be
// replaced without touching them. Lives on the UI thread.
//
// What counts on the receiving side is the byte stream: a transport may hand one binary message
// on in consecutive pieces as it arrives (and an empty one not at all), so that a message of any
// size costs no more memory than one read. Consumers must not depend on message boundaries.
//
// A connection is handed out (published, pushed with a route) some event-loop turns before its
// consumer connects to its signals, and a peer may send at once. So everything that arrives, and
// the end, is held until the consumer calls startReceiving(): nothing is emitted before.
class Connection : public QObject {
    Q_OBJECT
public:
    // The bound on what is held before startReceiving(). The hand-over takes a few event-loop
    // turns, milliseconds; a peer that sends a file at once over a LAN (~100 MB/s) fills this in
    // a third of a second. Held bytes are in memory, and a connection nobody takes up (one the
    // discovery screen ignores while another is open) would otherwise hold whatever the peer sends
    // for as long as it lives: past the bound the connection is closed.
    static constexpr qint64 kMaxHeldBytes = 32 * 1024 * 1024;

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

    // Call once the slots are connected. What was held is emitted on the event loop after this
    // call returns (so the caller finishes its own step first), in arrival order, then `done` if
    // the connection has ended; from then on everything is emitted as it arrives. Calling it
    // again does nothing.
    void startReceiving();
    bool isReceiving() const { return _receiving; }
    qint64 heldBytes() const { return _heldBytes; }

signals:
    // A binary message, or the next piece of one (see above).
    void binaryMessageReceived(const QByteArray& message);
    void textMessageReceived(const QString& message);
    // Some queued bytes reached the network (never emitted for handshake traffic).
    void bytesWritten(qint64 bytes);
    // The connection is done: closed by either side or broken. Emitted once, after every message.
    void done();

protected:
    // Implementations report what arrives through these, never by emitting the signals above.
    void deliverBinary(const QByteArray& message);
    void deliverText(const QString& message);
    void deliverEnd();

private:
    struct Held {
        QByteArray binary;
        QString text;
        bool isText = false;
    };
    bool passingThrough() const { return _receiving && !_releasing; }
    void hold(Held message, qint64 bytes);
    void release();
    void emitDone();

    std::deque<Held> _held;
    qint64 _heldBytes = 0;
    bool _receiving = false;
    bool _releasing = false;
    bool _ended = false;
    bool _doneEmitted = false;
    bool _overflowed = false;
};

// Connections are shared by the screens and services that use them and compared by identity.
// The last owner may drop it from inside one of its own signals, so deletion is deferred.
using ConnectionPtr = std::shared_ptr<Connection>;

inline ConnectionPtr adoptConnection(Connection* connection)
{
    return ConnectionPtr(connection, [](Connection* c) { c->deleteLater(); });
}

}  // namespace wayfern
