#pragma once

#include "platform/connection.h"
#include "platform/websocket_frames.h"

#include <QLoggingCategory>
#include <QPointer>

class QTcpSocket;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcWsConnection)

namespace wayfern {

// A Connection speaking RFC 6455 frames over a TCP socket whose opening handshake is done: the
// listener has written its 101 answer (it may still be queued in the socket), or the client has
// read the server's. Takes ownership of the socket.
//
// Frames are encoded and masked a word at a time into one buffer per message, and binary payloads
// are handed on piece by piece as they arrive (see FrameReader), so memory stays flat whatever the
// message size. Pings are answered; close is the handshake of RFC 6455 section 7.
class TcpWebSocketConnection final : public Connection {
    Q_OBJECT
public:
    // After this side has sent its close frame (or answered the peer's), how long the peer may stay
    // silent before the TCP connection is dropped anyway: a peer on the LAN answers within
    // milliseconds, and one that never does must not keep the socket for ever. The wait restarts
    // while queued bytes still drain to the peer.
    static constexpr int kCloseTimeoutMs = 5'000;
    // How much of the peer's data the socket buffers at once. Unbounded, Qt reads all the system
    // holds for the socket in one go (several MiB on loopback), and while the consumer lags (a
    // slow disk), each such read lives on as Qt's buffer, our read and the pieces made from it
    // at the same time. 1 MiB a turn of the event loop costs nothing in throughput.
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    TcpWebSocketConnection(QTcpSocket* socket, websocket::Role role, QObject* parent = nullptr);
    ~TcpWebSocketConnection() override;

    // One binary message in one frame.
    bool sendBinary(const QByteArray& message) override;
    qint64 bytesToWrite() const override;
    bool isOpen() const override;
    // Sends close code 1000 behind the queued messages and waits for the peer's close frame (at
    // most kCloseTimeoutMs of silence), then the TCP connection ends.
    void close() override;
    QString peerAddress() const override;
    QString describe() const override;

    websocket::Role role() const { return _role; }

private:
    void readAvailable();
    void handle(const websocket::FrameEvent& event);
    void sendFrame(websocket::Opcode opcode, QByteArrayView payload);
    void sendClose(quint16 code, QByteArrayView reason = {});
    // After both close frames (or a protocol error): the server ends TCP itself, the client gives
    // the server the chance to do it first (RFC 6455 section 7.1.1).
    void endTcp();
    void onBytesWritten(qint64 bytes);
    void onCloseTimeout();
    void finish();

    QPointer<QTcpSocket> _socket;
    websocket::Role _role;
    websocket::FrameReader _reader;
    // Reused for every read, so that reading allocates nothing but the pieces handed on.
    QByteArray _readBuffer;
    QTimer* _closeTimer = nullptr;
    // Handshake bytes still queued in the socket when it was handed over: the bytesWritten they
    // cause are not the consumer's.
    qint64 _handshakeBytes = 0;
    // Read once: the socket forgets its peer when it disconnects, and diagnostics come after that.
    QString _peerAddress;
    quint16 _peerPort = 0;
    bool _closeSent = false;
    bool _closeReceived = false;
    bool _finished = false;
    bool _reading = false;
};

}  // namespace wayfern
