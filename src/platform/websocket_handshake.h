#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The opening handshake of RFC 6455 section 4, bytes in and bytes out. The listener checks the
// client's request head itself (ws_server.cpp); this is the rest: the server's answer, and the
// client's request and its check of the answer.
namespace wayfern::websocket {

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key: base64 of the SHA-1 of the key followed
// by the protocol's fixed GUID (RFC 6455 section 4.2.2).
QByteArray acceptFor(QByteArrayView key);

// The server's "101 Switching Protocols" for a request with this key. It names no subprotocol and
// no extension: this program speaks neither, so an offer of per-message deflate is declined by
// leaving it out.
QByteArray serverResponse(QByteArrayView key);

struct ClientRequest {
    QByteArray head;
    // 16 random bytes in base64: what the answer's Sec-WebSocket-Accept must be derived from.
    QByteArray key;
};

// A GET for "/" on `host`:`port` asking for version 13, with no subprotocol and no extension.
ClientRequest clientRequest(const QString& host, quint16 port);

// What the bytes received so far make of the server's answer.
struct ResponseCheck {
    enum class Outcome {
        Incomplete,  // the head has not ended yet
        Accepted,    // `headBytes` bytes are the head; frames may follow them
        Refused,     // `why` says what is wrong
    };
    Outcome outcome = Outcome::Incomplete;
    qsizetype headBytes = 0;
    QString why;
};

// A 101 answer is a handful of short lines; common servers refuse request heads past 8-16 KiB,
// and the answer is buffered until it ends, so past this a peer is not a WebSocket server.
inline constexpr qsizetype kMaxResponseHeadBytes = 16 * 1024;

// Checks a server's answer strictly (RFC 6455 section 4.1, client steps 1-6): status 101,
// "Upgrade: websocket", "Connection: Upgrade" (tokens compared case-insensitively), the accept
// value derived from `key`, and no extension or subprotocol, since none was asked for.
ResponseCheck checkResponse(QByteArrayView received, QByteArrayView key);

}  // namespace wayfern::websocket
