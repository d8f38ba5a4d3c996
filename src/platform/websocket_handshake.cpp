/*
 * Builds and checks the bytes of a WebSocket opening handshake. A server answers a client's key
 * with serverResponse, which gets the accept value from acceptFor. A client sends the head from
 * clientRequest and keeps its key. It then passes its growing receive buffer and that key to
 * checkResponse until the outcome is no longer Incomplete. An accepted answer reports the length
 * of its head, so the caller can read the bytes after it as frames.
 */
#include "platform/websocket_handshake.h"

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QRandomGenerator>

#include <array>

namespace wayfern::websocket {

namespace {

// RFC 6455 section 1.3: appended to the client's key by every server, so that an answer proves
// the server read this very request as a WebSocket handshake.
constexpr QByteArrayView kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// A field may repeat and hold a comma-separated list, so every occurrence is split and each item
// is trimmed and compared case-insensitively. For example, "keep-alive, Upgrade" matches
// "upgrade". An empty list yields false.
bool hasToken(const QList<QByteArray>& values, QByteArrayView token)
{
    for (const QByteArray& value : values) {
        for (const QByteArray& item : value.split(',')) {
            if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
    }
    return false;
}

ResponseCheck refused(const QString& why)
{
    return ResponseCheck{ResponseCheck::Outcome::Refused, 0, why};
}

}  // namespace

// The key is hashed as the text received, not decoded from base64. The 20-byte SHA-1 digest
// becomes 28 base64 characters.
QByteArray acceptFor(QByteArrayView key)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(key);
    sha1.addData(kAcceptGuid);
    return sha1.result().toBase64();
}

QByteArray serverResponse(QByteArrayView key)
{
    return QByteArrayLiteral("HTTP/1.1 101 Switching Protocols\r\n"
                             "Upgrade: websocket\r\n"
                             "Connection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: ") +
           acceptFor(key) + QByteArrayLiteral("\r\n\r\n");
}

ClientRequest clientRequest(const QString& host, quint16 port)
{
    // Four 32-bit words from the system generator give the 16 key bytes, which base64 turns into
    // 24 characters.
    std::array<quint32, 4> nonce;
    QRandomGenerator::system()->fillRange(nonce.data(), nonce.size());
    ClientRequest request;
    request.key = QByteArray(reinterpret_cast<const char*>(nonce.data()), 16).toBase64();
    request.head = QByteArrayLiteral("GET / HTTP/1.1\r\nHost: ") + host.toUtf8() + ':' + QByteArray::number(port) +
                   QByteArrayLiteral("\r\nUpgrade: websocket\r\n"
                                     "Connection: Upgrade\r\n"
                                     "Sec-WebSocket-Key: ") +
                   request.key + QByteArrayLiteral("\r\nSec-WebSocket-Version: 13\r\n\r\n");
    return request;
}

ResponseCheck checkResponse(QByteArrayView received, QByteArrayView key)
{
    // Nothing is judged before the blank line that ends the head. A default ResponseCheck means
    // Incomplete, but a buffer already past the limit without that line is refused rather than
    // awaited.
    const qsizetype end = received.indexOf(QByteArrayView("\r\n\r\n"));
    if (end < 0) {
        if (received.size() > kMaxResponseHeadBytes) {
            return refused(QStringLiteral("answer head longer than %1 bytes").arg(kMaxResponseHeadBytes));
        }
        return {};
    }
    // The terminator counts as part of the head: a blank line found at offset 100 gives 104, and
    // frames start at byte 104.
    const qsizetype headBytes = end + 4;
    if (headBytes > kMaxResponseHeadBytes) {
        return refused(QStringLiteral("answer head longer than %1 bytes").arg(kMaxResponseHeadBytes));
    }
    // Up to and including the last line's CRLF, so that every line ends in CR once split at LF.
    QList<QByteArray> lines = received.first(end + 2).toByteArray().split('\n');
    // Text ending in LF splits into one trailing empty item. lines[0] always exists, because the
    // cut text holds at least the CRLF.
    lines.removeLast();
    if (!lines[0].endsWith('\r')) {
        return refused(QStringLiteral("not an HTTP answer"));
    }
    const QByteArray statusLine = lines[0].chopped(1);
    const QList<QByteArray> status = statusLine.split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) {
        return refused(QStringLiteral("not an HTTP answer"));
    }
    if (status[1] != "101") {
        // What a refusing server says is worth showing, but only as printable text.
        QString line = QString::fromLatin1(statusLine.left(80));
        for (QChar& c : line) {
            if (!c.isPrint()) {
                c = QLatin1Char('?');
            }
        }
        return refused(QStringLiteral("the server answered \"%1\" instead of upgrading").arg(line));
    }
    QHash<QByteArray, QList<QByteArray>> fields;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].endsWith('\r')) {
            return refused(QStringLiteral("malformed header line in the answer"));
        }
        const QByteArray line = lines[i].chopped(1);
        const qsizetype colon = line.indexOf(':');
        // A name must be non-empty. A line starting with space or tab would continue the previous
        // field, and such a line is refused rather than joined.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
            return refused(QStringLiteral("malformed header line in the answer"));
        }
        // Names are lowercased and values gathered per name, so repeats keep every value and the
        // lookups below use lowercase names.
        fields[line.left(colon).trimmed().toLower()].append(line.mid(colon + 1).trimmed());
    }
    if (!hasToken(fields.value("upgrade"), "websocket")) {
        return refused(QStringLiteral("answer without \"Upgrade: websocket\""));
    }
    if (!hasToken(fields.value("connection"), "upgrade")) {
        return refused(QStringLiteral("answer without \"Connection: Upgrade\""));
    }
    const QList<QByteArray> accepts = fields.value("sec-websocket-accept");
    // Exactly one accept field passes; two copies are refused even when both match.
    if (accepts.size() != 1 || accepts[0] != acceptFor(key)) {
        return refused(QStringLiteral("answer whose Sec-WebSocket-Accept does not match the key"));
    }
    // RFC 6455 section 4.1: a client that asked for none must fail on either.
    if (fields.contains("sec-websocket-extensions")) {
        return refused(QStringLiteral("answer names an extension that was not asked for"));
    }
    if (fields.contains("sec-websocket-protocol")) {
        return refused(QStringLiteral("answer names a subprotocol that was not asked for"));
    }
    return ResponseCheck{ResponseCheck::Outcome::Accepted, headBytes, {}};
}

}  // namespace wayfern::websocket
