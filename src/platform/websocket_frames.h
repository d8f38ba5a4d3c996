#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// RFC 6455 framing, bytes in and values out: no socket, no event loop, no logging. The connection
// over TCP (tcp_websocket_connection.h) drives it; tests and the fuzzer feed it directly.
namespace wayfern::websocket {

// Which end of the connection this is. A client masks every frame it sends and a server never
// does (RFC 6455 section 5.1); each side fails a connection whose peer does otherwise.
enum class Role { Client, Server };

enum class Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Status codes of a close frame (RFC 6455 section 7.4.1).
namespace close_code {
inline constexpr quint16 kNormal = 1000;
inline constexpr quint16 kProtocolError = 1002;
// Never on the wire: stands for a close frame that carried no code.
inline constexpr quint16 kNoStatus = 1005;
inline constexpr quint16 kInvalidPayload = 1007;
inline constexpr quint16 kMessageTooBig = 1009;
}  // namespace close_code

// Whether a peer may put `code` in a close frame: the codes RFC 6455 defines for use on the wire,
// and the ranges registered with IANA (3000-3999) or private to applications (4000-4999).
bool isValidCloseCode(quint16 code);

using MaskKey = std::array<uchar, 4>;

// Writes in[i] XOR key[(offset + i) % 4] to out[i]: the masking of RFC 6455 section 5.3 for the
// part of a payload that starts `offset` bytes into it. `in` and `out` may be the same buffer,
// but must not overlap otherwise. Eight bytes at a time, so that it costs next to nothing.
void applyMask(const char* in, char* out, qsizetype size, MaskKey key, quint64 offset = 0);

// One whole frame in one buffer: header, then the payload, masked with a fresh key from the
// system's random source when `role` is Client (a client's keys must be unpredictable to
// intermediaries, RFC 6455 section 10.3).
QByteArray encodeFrame(Role role, Opcode opcode, QByteArrayView payload, bool fin = true);
// The same with a chosen key (or none, unmasked), for tests.
QByteArray encodeFrame(Opcode opcode, QByteArrayView payload, std::optional<MaskKey> key, bool fin = true);
// A close frame's payload: the code in network byte order, then the UTF-8 reason. kNoStatus
// gives an empty payload.
QByteArray closePayload(quint16 code, QByteArrayView reason = {});

// Something the reader found in the bytes it was given.
struct FrameEvent {
    enum class Kind {
        // `data` is the next piece of a binary message: a frame's payload, or the part of it that
        // this read held. Pieces concatenate to the message; an empty one is never given.
        Binary,
        // `text` is a whole text message, checked to be UTF-8.
        Text,
        // `data` is a ping's payload, to be echoed in a pong.
        Ping,
        // The peer closes: `code` (kNoStatus when it gave none) and `text` its reason. Nothing is
        // read after it.
        Close,
        // The peer broke the protocol: close with `code`; `text` says why. Nothing is read after it.
        Error,
    };
    Kind kind = Kind::Binary;
    QByteArray data;
    QString text;
    quint16 code = 0;

    friend bool operator==(const FrameEvent&, const FrameEvent&) = default;
};

// An incremental frame reader. Bytes may arrive split anywhere; each read() gives what the bytes
// so far complete. Binary payloads are handed on as they arrive, never gathered into whole
// messages, so a binary message may be of any size while memory stays flat; only a partial
// header (at most 14 bytes), a text message in progress and a control payload are kept.
class FrameReader final {
public:
    // Text messages are gathered whole before they are checked and handed on. Chat texts are a
    // few KiB at most (this program sends its data as binary), so 1 MiB is generous; without a
    // bound a peer could make us hold a message of any size.
    static constexpr qsizetype kMaxTextMessageBytes = 1024 * 1024;
    // Control frames carry at most 125 payload bytes and are never fragmented (RFC 6455
    // section 5.5), so that they can be sent in the middle of a fragmented message.
    static constexpr qsizetype kMaxControlPayloadBytes = 125;
    // 2 bytes, 8 of extended length, 4 of masking key.
    static constexpr qsizetype kMaxHeaderBytes = 14;

    explicit FrameReader(Role role);

    // Reads `bytes` and appends what they complete to `events`. After a Close or an Error event
    // nothing more is read.
    void read(QByteArrayView bytes, std::vector<FrameEvent>& events);
    std::vector<FrameEvent> read(QByteArrayView bytes);

    // A Close or an Error event has been given.
    bool finished() const { return _state == State::Closed || _state == State::Failed; }

private:
    enum class State {
        Header,   // gathering the next frame's header
        Payload,  // inside a frame's payload
        Closed,   // a close frame was read
        Failed,   // the peer broke the protocol
    };
    // The data message that fragments belong to, if one is in progress.
    enum class Message { None, Text, Binary };

    // How many header bytes the frame needs, given the two bytes already read.
    qsizetype headerSize() const;
    bool checkFirstTwoBytes(std::vector<FrameEvent>& events);
    bool startFrame(std::vector<FrameEvent>& events);
    void readPayload(const char* data, qsizetype size, std::vector<FrameEvent>& events);
    void finishFrame(std::vector<FrameEvent>& events);
    void fail(quint16 code, const QString& why, std::vector<FrameEvent>& events);

    // Strict UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF), checked as
    // bytes arrive so that a sequence may be split across frames and reads.
    class Utf8Check final {
    public:
        bool feed(const char* data, qsizetype size);
        bool complete() const { return _pending == 0; }
        void reset() { *this = Utf8Check(); }

    private:
        int _pending = 0;
        uchar _low = 0x80;
        uchar _high = 0xBF;
    };

    Role _role;
    State _state = State::Header;
    Message _message = Message::None;

    std::array<uchar, kMaxHeaderBytes> _header{};
    qsizetype _headerFill = 0;

    // The frame being read.
    bool _fin = false;
    Opcode _opcode = Opcode::Continuation;
    bool _masked = false;
    MaskKey _key{};
    quint64 _length = 0;
    quint64 _done = 0;

    QByteArray _text;
    Utf8Check _textCheck;
    QByteArray _control;
};

}  // namespace wayfern::websocket
