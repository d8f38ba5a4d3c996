#pragma once

#include "core/broadcast_stream.h"
#include "platform/connection.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

class QTcpServer;

Q_DECLARE_LOGGING_CATEGORY(lcWsServer)

namespace wayfern {

// The WebSocket listener other peers connect to. Listens on every IPv4 interface at a port the
// system picks. It reads each HTTP request head itself and answers anything but a WebSocket
// opening handshake with a "400 Bad Request", which peers and tools deserve; an upgrade request
// gets its "101 Switching Protocols" here, and the socket becomes a TcpWebSocketConnection.
class WsServer final : public QObject {
    Q_OBJECT
public:
    // An opening handshake is a few hundred bytes; common servers refuse heads past 8-16 KiB. The
    // head is buffered until complete, so without a bound a peer could make us buffer without end.
    static constexpr qint64 kMaxRequestHeadBytes = 16 * 1024;
    // A peer on the same network sends its head within milliseconds. A stalled or trickling one
    // would otherwise hold a socket and its buffer for ever; 10 s is also the handshake timeout
    // QtWebSockets' server uses by default.
    static constexpr int kHandshakeTimeoutMs = 10'000;
    // Requests whose heads are being read, or whose refusals are being sent, at one time. Each
    // costs a descriptor and up to kMaxRequestHeadBytes; two peers need a handful, so more is a
    // flood. Past it the oldest request in progress is closed to make room for the new one, which
    // keeps the process within its descriptor limit without letting idle connections lock out a
    // peer that comes next.
    static constexpr int kMaxHandshakesInProgress = 64;
    // After a refusal the server stops sending and keeps reading briefly, so that unread request
    // bytes do not make the system reset the connection before the client has read the 400
    // (the staged close of RFC 9112 section 9.6).
    static constexpr int kLingerMs = 2'000;

    struct Options {
        int handshakeTimeoutMs = kHandshakeTimeoutMs;
    };

    WsServer();
    explicit WsServer(Options options);
    ~WsServer() override;

    // Binds 0.0.0.0 at a system-chosen port and completes with that port (1..65535). Throws
    // wayfern::Error when it cannot bind or is already listening.
    QCoro::Task<int> start();
    // Accepted sockets. A socket is emitted only after its address has been recorded.
    StreamView<ConnectionPtr> stream() { return _sockets.view(); }
    // The dotted IPv4 address recorded for a socket this listener accepted, else "0.0.0.0".
    QString getIpForSocket(const ConnectionPtr& socket) const;
    // Closes the listener at once and drops requests still being read or refused; sockets already
    // emitted stay open. Throws wayfern::Error when the listener was never started.
    QCoro::Task<void> stop();

    bool isListening() const;
    // Requests whose heads are still being read.
    int handshakesInProgress() const { return int(_reading.size()); }

private:
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, const QString& reason);
    // Answers a valid upgrade request whose head is the first `headBytes` bytes buffered in the
    // socket, and emits the connection.
    void handOver(QTcpSocket* socket, qsizetype headBytes, const QByteArray& key);
    // Closes the oldest request in progress, for a new one.
    void makeRoom();
    void forget(QTcpSocket* socket);

    Options _options;
    BroadcastStream<ConnectionPtr> _sockets;
    // Keyed by connection identity; an entry goes when its connection object is destroyed, since a
    // freed address may be reused by a later connection.
    QHash<const Connection*, QString> _ipBySocket;
    QTcpServer* _http = nullptr;
    // Requests whose heads are being read.
    QSet<QTcpSocket*> _reading;
    // Refused requests whose connections are closing.
    QSet<QTcpSocket*> _lingering;
    // When each request in progress was accepted, as a running count: the oldest makes room.
    QHash<QTcpSocket*, quint64> _acceptedAt;
    quint64 _accepted = 0;
};

}  // namespace wayfern
