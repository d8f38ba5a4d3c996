#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <limits>
#include <variant>

namespace wayfern::stream_format {

// Each direction of a connection is one byte stream of items with no separators: a 4-byte
// big-endian header length, a compact UTF-8 JSON header, and for a file exactly "size" body
// bytes. WebSocket message boundaries carry no meaning. This unit encodes and decodes headers;
// the parser worker does the reassembly.

inline constexpr qsizetype kPrefixBytes = 4;
// Real headers are a few hundred bytes (a chat text is the largest). Without a cap a peer could
// announce 4 GiB and make the reader buffer that much before it can refuse anything.
inline constexpr quint32 kMaxHeaderBytes = 1u << 20;
// A header is a flat object; deeper nesting serves only to make the JSON parser allocate.
inline constexpr int kMaxHeaderDepth = 8;
// A body length must fit a file offset.
inline constexpr quint64 kMaxFileBytes = quint64(std::numeric_limits<qint64>::max());

// A stream that breaks the format: nothing marks where the next item starts, so reading stops.
class StreamError final : public Error {
public:
    using Error::Error;
};

QByteArray lengthPrefix(quint32 headerBytes);
// `bytes` must hold at least kPrefixBytes bytes; the first four are read.
quint32 readLengthPrefix(QByteArrayView bytes);

// Headers exactly as the sender writes them: compact, keys in this order, non-ASCII as itself.
// Throw StreamError when the result would exceed kMaxHeaderBytes, which a peer would refuse.
QByteArray textHeader(const QString& text);
QByteArray fileHeader(const QString& name, qint64 size);

struct TextHeader {
    QString text;
};
struct FileHeader {
    QString name;  // as sent; the receiver makes it safe before using it
    qint64 size = 0;
};
using Header = std::variant<TextHeader, FileHeader>;

// Text from the peer made fit for a log line: control characters shown as "?", and cut after
// kMaxLoggedChars, so a peer cannot forge or flood log lines.
inline constexpr qsizetype kMaxLoggedChars = 200;
QString printable(const QString& peerText);

// Decodes one header: strict UTF-8, a JSON object, a string "type". "text" needs a string
// "text"; "file" needs a string "name" and a "size" that is an exact integer from 0 to
// kMaxFileBytes (no fraction, no exponent). Any other "type" has no known body length, so the
// stream cannot go on after it: it is refused like a malformed header. Key order and whitespace
// do not matter; other keys are ignored. Throws StreamError saying what is wrong.
Header parseHeader(QByteArrayView bytes);

}  // namespace wayfern::stream_format
