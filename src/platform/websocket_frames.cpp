/*
 * Encodes and decodes RFC 6455 frames without any I/O. Writers call encodeFrame, which builds
 * header and payload in one buffer and masks through applyMask when a key is given; closePayload
 * builds the body of a close frame. FrameReader is a state machine fed arbitrary slices: read()
 * gathers header bytes, checkFirstTwoBytes vets the first two, startFrame decodes length and key,
 * readPayload streams or gathers the payload, and finishFrame turns each completed frame into
 * events. Every violation goes through fail, which moves the reader to Failed; like Closed after a
 * close frame, that stops all further reading.
 */
#include "platform/websocket_frames.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace wayfern::websocket {

namespace {

// Masks for the first two header bytes: FIN, the reserved bits and the opcode share the first, the
// mask flag and the seven-bit length the second.
constexpr uchar kFinBit = 0x80;
constexpr uchar kRsvBits = 0x70;
constexpr uchar kOpcodeBits = 0x0F;
constexpr uchar kMaskBit = 0x80;
constexpr uchar kLengthBits = 0x7F;
// Seven-bit lengths up to 125 are the length itself; these two announce a longer one.
constexpr uchar kLength16 = 126;
constexpr uchar kLength64 = 127;

bool isControl(Opcode opcode)
{
    // Bit 3 marks control opcodes (0x8 to 0xF), so Close, Ping and Pong test true and the data
    // opcodes false.
    return (quint8(opcode) & 0x08) != 0;
}

bool isKnown(quint8 opcode)
{
    // Casting first and listing every enumerator lets opcodes 0x3 to 0x7 and 0xB to 0xF, which
    // name no enumerator, fall through to false.
    switch (Opcode(opcode)) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
        return true;
    }
    return false;
}

}  // namespace

bool isValidCloseCode(quint16 code)
{
    // 1004, 1005 and 1006 are reserved and never sent; 1012-2999 are for future versions of the
    // protocol and its extensions, none of which this program speaks.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011) || (code >= 3000 && code <= 4999);
}

void applyMask(const char* in, char* out, qsizetype size, MaskKey key, quint64 offset)
{
    // The key rotated to the offset and repeated twice, in memory order: XOR-ing eight bytes loaded
    // with memcpy then masks each byte with its own key byte whatever the machine's byte order.
    uchar pattern[8];
    for (int i = 0; i < 8; ++i) {
        // With offset 6 and key k0 k1 k2 k3 the pattern is k2 k3 k0 k1 k2 k3 k0 k1, so the first
        // byte masked is paired with the key byte its payload position calls for.
        pattern[i] = key[(offset + quint64(i)) % 4];
    }
    quint64 wide;
    std::memcpy(&wide, pattern, sizeof wide);
    qsizetype i = 0;
    // Whole eight-byte words first; as 8 is a multiple of 4, the same pattern fits every word.
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, in + i, sizeof word);
        word ^= wide;
        std::memcpy(out + i, &word, sizeof word);
    }
    // pattern[i % 8] equals key[(offset + i) % 4] because the pattern repeats the rotated key with
    // period 4.
    for (; i < size; ++i) {
        out[i] = char(uchar(in[i]) ^ pattern[i % 8]);
    }
}

QByteArray encodeFrame(Opcode opcode, QByteArrayView payload, std::optional<MaskKey> key, bool fin)
{
    const qsizetype size = payload.size();
    // A 125-byte payload fits in the seven bits, 126 to 65535 bytes take the 16-bit form, and
    // 70000 bytes the 64-bit form, making a masked header 2 + 8 + 4 = 14 bytes.
    const int lengthBytes = size <= 125 ? 0 : size <= 0xFFFF ? 2 : 8;
    const qsizetype headerSize = 2 + lengthBytes + (key ? 4 : 0);
    QByteArray frame(headerSize + size, Qt::Uninitialized);
    auto* header = reinterpret_cast<uchar*>(frame.data());
    header[0] = uchar((fin ? kFinBit : 0) | quint8(opcode));
    const uchar maskBit = key ? kMaskBit : 0;
    if (lengthBytes == 0) {
        // size is at most 125 on this branch, so it never reaches the mask bit.
        header[1] = uchar(maskBit | size);
    } else if (lengthBytes == 2) {
        header[1] = maskBit | kLength16;
        qToBigEndian(quint16(size), header + 2);
    } else {
        header[1] = maskBit | kLength64;
        qToBigEndian(quint64(size), header + 2);
    }
    // An empty frame still carries its key when masked; returning here skips the payload copy,
    // whose source pointer may be null for an empty view.
    if (size == 0) {
        if (key) {
            std::memcpy(header + 2 + lengthBytes, key->data(), 4);
        }
        return frame;
    }
    // The payload is copied once, masked on the way.
    if (key) {
        std::memcpy(header + 2 + lengthBytes, key->data(), 4);
        // Masks straight into the frame at offset 0, so the payload is written only once.
        applyMask(payload.data(), frame.data() + headerSize, size, *key);
    } else {
        std::memcpy(frame.data() + headerSize, payload.data(), size_t(size));
    }
    return frame;
}

QByteArray encodeFrame(Role role, Opcode opcode, QByteArrayView payload, bool fin)
{
    std::optional<MaskKey> key;
    if (role == Role::Client) {
        // One 32-bit value from the system source gives the four key bytes, copied in memory
        // order.
        const quint32 random = QRandomGenerator::system()->generate();
        key.emplace();
        std::memcpy(key->data(), &random, 4);
    }
    return encodeFrame(opcode, payload, key, fin);
}

QByteArray closePayload(quint16 code, QByteArrayView reason)
{
    // kNoStatus never goes on the wire, so it stands for a close frame with no body, and any
    // reason is dropped with it.
    if (code == close_code::kNoStatus) {
        return {};
    }
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian(code, payload.data());
    payload.append(reason.data(), reason.size());
    return payload;
}

// ---- Reader ---------------------------------------------------------------------------------

bool FrameReader::Utf8Check::feed(const char* data, qsizetype size)
{
    // _pending, _low and _high persist across calls, so a sequence split across frames or reads
    // continues where it stopped.
    for (qsizetype i = 0; i < size; ++i) {
        const uchar byte = uchar(data[i]);
        if (_pending > 0) {
            if (byte < _low || byte > _high) {
                return false;
            }
            --_pending;
            // Only the first continuation byte gets the narrowed range: E0 A0 80 passes, while E0
            // 9F 80 fails because 9F is below A0; later bytes use the ordinary 0x80 to 0xBF.
            _low = 0x80;
            _high = 0xBF;
            continue;
        }
        if (byte < 0x80) {
            continue;
        }
        // The lead byte fixes how many continuation bytes follow and, for a few leads, a narrower
        // range for the first of them (RFC 3629 section 4).
        if (byte >= 0xC2 && byte <= 0xDF) {
            _pending = 1;
        } else if (byte == 0xE0) {
            _pending = 2;
            _low = 0xA0;  // overlong below U+0800
        } else if ((byte >= 0xE1 && byte <= 0xEC) || byte == 0xEE || byte == 0xEF) {
            _pending = 2;
        } else if (byte == 0xED) {
            _pending = 2;
            _high = 0x9F;  // U+D800..U+DFFF are surrogates, not characters
        } else if (byte == 0xF0) {
            _pending = 3;
            _low = 0x90;  // overlong below U+10000
        } else if (byte >= 0xF1 && byte <= 0xF3) {
            _pending = 3;
        } else if (byte == 0xF4) {
            _pending = 3;
            _high = 0x8F;  // past U+10FFFF
        } else {
            // 0x80 to 0xC1 and 0xF5 to 0xFF never lead a sequence: C0 and C1 could only start
            // overlong two-byte forms.
            return false;
        }
    }
    return true;
}

FrameReader::FrameReader(Role role) : _role(role) {}

std::vector<FrameEvent> FrameReader::read(QByteArrayView bytes)
{
    std::vector<FrameEvent> events;
    read(bytes, events);
    return events;
}

void FrameReader::read(QByteArrayView bytes, std::vector<FrameEvent>& events)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    // Stops once the reader is Closed or Failed, so bytes after a close frame or an error are
    // ignored even within the same call.
    while (left > 0 && (_state == State::Header || _state == State::Payload)) {
        if (_state == State::Payload) {
            // take never exceeds what the frame still needs, so bytes of the next frame are left
            // for the header branch.
            const qsizetype take = qsizetype(std::min<quint64>(quint64(left), _length - _done));
            readPayload(data, take, events);
            data += take;
            left -= take;
            // readPayload may have failed; checking the state keeps a failed frame from being
            // finished.
            if (_state == State::Payload && _done == _length) {
                finishFrame(events);
            }
            continue;
        }
        // The header comes in two steps: two bytes first, then headerSize() decides the rest; a
        // second byte of 0xFE (masked, 126) asks for 2 + 2 + 4 = 8 bytes.
        const qsizetype want = _headerFill < 2 ? 2 : headerSize();
        const qsizetype take = std::min(left, want - _headerFill);
        std::memcpy(_header.data() + _headerFill, data, size_t(take));
        _headerFill += take;
        data += take;
        left -= take;
        if (_headerFill < want) {
            continue;
        }
        // want is 2 only on the first step, so once a longer header is complete the two bytes are
        // not checked again.
        if (want == 2) {
            if (!checkFirstTwoBytes(events)) {
                return;
            }
            if (headerSize() > 2) {
                continue;
            }
        }
        if (!startFrame(events)) {
            return;
        }
        // A zero-length frame has no payload bytes to reach finishFrame, so it is finished here,
        // even at the very end of the input.
        if (_length == 0) {
            finishFrame(events);
        }
    }
}

qsizetype FrameReader::headerSize() const
{
    const uchar length = _header[1] & kLengthBits;
    const qsizetype extended = length == kLength16 ? 2 : length == kLength64 ? 8 : 0;
    return 2 + extended + ((_header[1] & kMaskBit) ? 4 : 0);
}

bool FrameReader::checkFirstTwoBytes(std::vector<FrameEvent>& events)
{
    const uchar first = _header[0];
    const uchar second = _header[1];
    // Refused as soon as the two bytes that show it are in, before any length or payload is read.
    if (first & kRsvBits) {
        fail(close_code::kProtocolError, QStringLiteral("reserved bits set, but no extension was agreed"), events);
        return false;
    }
    const quint8 opcode = first & kOpcodeBits;
    if (!isKnown(opcode)) {
        fail(close_code::kProtocolError, QStringLiteral("unknown opcode 0x%1").arg(opcode, 0, 16), events);
        return false;
    }
    const bool masked = (second & kMaskBit) != 0;
    if (_role == Role::Server && !masked) {
        fail(close_code::kProtocolError, QStringLiteral("unmasked frame from a client"), events);
        return false;
    }
    if (_role == Role::Client && masked) {
        fail(close_code::kProtocolError, QStringLiteral("masked frame from a server"), events);
        return false;
    }
    if (isControl(Opcode(opcode))) {
        if (!(first & kFinBit)) {
            fail(close_code::kProtocolError, QStringLiteral("fragmented control frame"), events);
            return false;
        }
        // Checked on the seven-bit field: 126 or 127 would announce an extended length, which is
        // also over 125.
        if ((second & kLengthBits) > kMaxControlPayloadBytes) {
            fail(close_code::kProtocolError, QStringLiteral("control frame longer than 125 bytes"), events);
            return false;
        }
    } else if (Opcode(opcode) == Opcode::Continuation) {
        if (_message == Message::None) {
            fail(close_code::kProtocolError, QStringLiteral("continuation frame without a message in progress"), events);
            return false;
        }
    } else if (_message != Message::None) {
        fail(close_code::kProtocolError, QStringLiteral("new data frame inside a fragmented message"), events);
        return false;
    }
    return true;
}

bool FrameReader::startFrame(std::vector<FrameEvent>& events)
{
    _fin = (_header[0] & kFinBit) != 0;
    _opcode = Opcode(_header[0] & kOpcodeBits);
    _masked = (_header[1] & kMaskBit) != 0;
    const uchar length = _header[1] & kLengthBits;
    qsizetype at = 2;
    if (length == kLength16) {
        _length = qFromBigEndian<quint16>(_header.data() + at);
        at += 2;
    } else if (length == kLength64) {
        _length = qFromBigEndian<quint64>(_header.data() + at);
        at += 8;
        // RFC 6455 section 5.2: the most significant bit of a 64-bit length must be 0.
        if (_length >> 63) {
            fail(close_code::kProtocolError, QStringLiteral("64-bit frame length with its top bit set"), events);
            return false;
        }
    } else {
        _length = length;
    }
    if (_masked) {
        // The key follows any extended length, so at points just past it.
        std::copy_n(_header.begin() + at, 4, _key.begin());
    }
    _done = 0;
    _headerFill = 0;

    // Continuation frames leave _message as it is, so their payload joins the message started
    // earlier; a new Text message starts with empty text and a fresh checker.
    if (_opcode == Opcode::Text) {
        _message = Message::Text;
        _text.clear();
        _textCheck.reset();
    } else if (_opcode == Opcode::Binary) {
        _message = Message::Binary;
    }
    // With 1,000,000 bytes gathered and a 100,000-byte continuation, 1,100,000 exceeds 1,048,576
    // and the frame fails before any of its payload is read.
    if (!isControl(_opcode) && _message == Message::Text && quint64(_text.size()) + _length > quint64(kMaxTextMessageBytes)) {
        // Refused on the header: the payload is never buffered.
        fail(close_code::kMessageTooBig, QStringLiteral("text message longer than %1 bytes").arg(kMaxTextMessageBytes), events);
        return false;
    }
    if (isControl(_opcode)) {
        _control.clear();
    }
    _state = State::Payload;
    return true;
}

void FrameReader::readPayload(const char* data, qsizetype size, std::vector<FrameEvent>& events)
{
    if (size == 0) {
        return;
    }
    // offset counts this frame's bytes already unmasked, so a payload split across reads keeps its
    // alignment with the key.
    const quint64 offset = _done;
    _done += quint64(size);
    const auto unmaskInto = [&](char* out) {
        if (_masked) {
            applyMask(data, out, size, _key, offset);
        } else {
            std::memcpy(out, data, size_t(size));
        }
    };
    if (isControl(_opcode)) {
        const qsizetype old = _control.size();
        _control.resize(old + size);
        unmaskInto(_control.data() + old);
        return;
    }
    if (_message == Message::Binary) {
        // Handed on at once: a binary message is never gathered, whatever its size.
        QByteArray piece(size, Qt::Uninitialized);
        unmaskInto(piece.data());
        events.push_back(FrameEvent{FrameEvent::Kind::Binary, std::move(piece), {}, 0});
        return;
    }
    const qsizetype old = _text.size();
    _text.resize(old + size);
    unmaskInto(_text.data() + old);
    // Only the newly appended bytes are fed; a failure here moves the reader to Failed, which the
    // loop in read() checks.
    if (!_textCheck.feed(_text.constData() + old, size)) {
        fail(close_code::kInvalidPayload, QStringLiteral("text message is not UTF-8"), events);
    }
}

void FrameReader::finishFrame(std::vector<FrameEvent>& events)
{
    // Set before the switch, so a branch that fails or closes overrides it.
    _state = State::Header;
    _headerFill = 0;
    switch (_opcode) {
    case Opcode::Ping:
        events.push_back(FrameEvent{FrameEvent::Kind::Ping, _control, {}, 0});
        return;
    case Opcode::Pong:
        return;  // an answer to a ping this side never sends, or an unsolicited heartbeat
    case Opcode::Close: {
        // An empty close body means no status: it is reported as kNoStatus, and Closed stops
        // further reading.
        if (_control.isEmpty()) {
            _state = State::Closed;
            events.push_back(FrameEvent{FrameEvent::Kind::Close, {}, {}, close_code::kNoStatus});
            return;
        }
        if (_control.size() < 2) {
            fail(close_code::kProtocolError, QStringLiteral("close frame with a one-byte payload"), events);
            return;
        }
        const quint16 code = qFromBigEndian<quint16>(_control.constData());
        if (!isValidCloseCode(code)) {
            fail(close_code::kProtocolError, QStringLiteral("close frame with invalid code %1").arg(code), events);
            return;
        }
        Utf8Check reasonCheck;
        // complete() also rejects a reason that ends inside a multi-byte sequence.
        if (!reasonCheck.feed(_control.constData() + 2, _control.size() - 2) || !reasonCheck.complete()) {
            // Text that is not UTF-8 is 1007 wherever it is found, a close reason included.
            fail(close_code::kInvalidPayload, QStringLiteral("close frame whose reason is not UTF-8"), events);
            return;
        }
        _state = State::Closed;
        events.push_back(FrameEvent{FrameEvent::Kind::Close, {}, QString::fromUtf8(_control.constData() + 2, _control.size() - 2), code});
        return;
    }
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
        break;
    }
    // A non-final data frame only waits for its continuations; _message stays set.
    if (!_fin) {
        return;
    }
    if (_message == Message::Text) {
        if (!_textCheck.complete()) {
            fail(close_code::kInvalidPayload, QStringLiteral("text message ends inside a UTF-8 sequence"), events);
            return;
        }
        events.push_back(FrameEvent{FrameEvent::Kind::Text, {}, QString::fromUtf8(_text), 0});
        _text.clear();
        // squeeze releases the capacity as well, so a long text message does not keep its memory
        // after it is handed on.
        _text.squeeze();
    }
    // A binary message only needs this reset, its pieces having gone out already.
    _message = Message::None;
}

void FrameReader::fail(quint16 code, const QString& why, std::vector<FrameEvent>& events)
{
    // Dropping the gathered text and control payload frees them at once, since nothing is read
    // after a failure.
    _state = State::Failed;
    _text.clear();
    _control.clear();
    events.push_back(FrameEvent{FrameEvent::Kind::Error, {}, why, code});
}

}  // namespace wayfern::websocket
