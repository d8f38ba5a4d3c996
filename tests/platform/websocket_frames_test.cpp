// The RFC 6455 frame codec on its own: encoding, masking, and the incremental reader with every way
// a peer can break the protocol.
#include "platform/websocket_frames.h"

#include <QList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace wayfern::websocket {
// Failures print events readably rather than as raw object bytes.
void PrintTo(const FrameEvent& e, std::ostream* os)
{
    // Kind values index this array, so its order has to follow the enumerators of Kind.
    static const char* names[] = {"binary", "text", "ping", "close", "error"};
    *os << names[int(e.kind)] << "(" << e.data.size() << " bytes, \"" << e.text.toStdString() << "\", " << e.code << ")";
}
}  // namespace wayfern::websocket

using namespace wayfern::websocket;
using Kind = FrameEvent::Kind;

namespace {

// The same four bytes follow the length byte in maskedHello below, so encoding with this key
// reproduces that frame exactly.
const MaskKey kKey = {0x37, 0xfa, 0x21, 0x3d};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values) {
        // Each int is truncated to one byte, which lets the tables write values above 0x7F as
        // plain numbers.
        out.append(char(v));
    }
    return out;
}

// A payload whose bytes differ from position to position, so a slip of the mask shows.
QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        // Each byte depends on its position, with a shift every 251 bytes; for example i = 252
        // gives (1764 + 1) & 0xFF = 229.
        out[i] = char((i * 7 + i / 251) & 0xFF);
    }
    return out;
}

// What a peer in `sender` role puts on the wire: masked with kKey when it is the client.
QByteArray frameFrom(Role sender, Opcode opcode, QByteArrayView payload, bool fin = true)
{
    // fin false leaves the message open, to be continued by Continuation frames.
    return encodeFrame(opcode, payload, sender == Role::Client ? std::optional(kKey) : std::nullopt, fin);
}

Role other(Role role)
{
    return role == Role::Client ? Role::Server : Role::Client;
}

// Events with consecutive binary pieces joined: how they are cut depends on how the bytes arrived,
// what they add up to does not.
std::vector<FrameEvent> joined(const std::vector<FrameEvent>& events)
{
    std::vector<FrameEvent> out;
    for (const FrameEvent& e : events) {
        // Only adjacent binary events merge; a text, ping or close in between keeps the pieces
        // apart.
        if (e.kind == Kind::Binary && !out.empty() && out.back().kind == Kind::Binary) {
            out.back().data += e.data;
        } else {
            out.push_back(e);
        }
    }
    return out;
}

std::string show(const std::vector<FrameEvent>& events)
{
    std::string out;
    for (const FrameEvent& e : events) {
        // The same names as PrintTo, indexed the same way by Kind.
        static const char* names[] = {"binary", "text", "ping", "close", "error"};
        out += std::string(names[int(e.kind)]) + "(" + std::to_string(e.data.size()) + " bytes, \"" + e.text.toStdString() + "\", " +
               std::to_string(e.code) + ") ";
    }
    return out;
}

FrameEvent binary(const QByteArray& data)
{
    return {Kind::Binary, data, {}, 0};
}
FrameEvent text(const QString& text)
{
    return {Kind::Text, {}, text, 0};
}
FrameEvent ping(const QByteArray& data)
{
    return {Kind::Ping, data, {}, 0};
}
// The reason goes in text and the status code in code, the fields the reader fills for a close.
FrameEvent closed(quint16 code, const QString& reason = {})
{
    return {Kind::Close, {}, reason, code};
}

}  // namespace

TEST(WebSocketFrames, MatchTheExamplesOfTheRfc)
{
    // RFC 6455 section 5.7.
    const QByteArray unmaskedHello = bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
    // Encoding with kKey must give maskedHello exactly, key bytes included.
    const QByteArray maskedHello = bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    EXPECT_EQ(encodeFrame(Opcode::Text, "Hello", std::nullopt), unmaskedHello);
    EXPECT_EQ(encodeFrame(Opcode::Text, "Hello", kKey), maskedHello);
    // The client reads unmasked frames and the server masked ones; each role refuses the other
    // form.
    EXPECT_EQ(FrameReader(Role::Client).read(unmaskedHello), std::vector{text(QStringLiteral("Hello"))});
    EXPECT_EQ(FrameReader(Role::Server).read(maskedHello), std::vector{text(QStringLiteral("Hello"))});

    // A non-final text frame and a final continuation; the reader joins them into one text event.
    const QByteArray fragmented = bytes({0x01, 0x03, 0x48, 0x65, 0x6c, 0x80, 0x02, 0x6c, 0x6f});
    EXPECT_EQ(FrameReader(Role::Client).read(fragmented), std::vector{text(QStringLiteral("Hello"))});

    const QByteArray pingHello = bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
    EXPECT_EQ(FrameReader(Role::Client).read(pingHello), std::vector{ping("Hello")});
    // A pong (here the masked answer) is taken in and gives nothing.
    EXPECT_TRUE(FrameReader(Role::Server).read(bytes({0x8a, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58})).empty());

    // 256 needs the 16-bit length form and 65536 the 64-bit one; only the headers are compared.
    EXPECT_EQ(encodeFrame(Opcode::Binary, QByteArray(256, 'x'), std::nullopt).left(4), bytes({0x82, 0x7E, 0x01, 0x00}));
    EXPECT_EQ(encodeFrame(Opcode::Binary, QByteArray(65536, 'x'), std::nullopt).left(10),
              bytes({0x82, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));
}

TEST(WebSocketFrames, EveryLengthEncodingBoundaryRoundTripsInBothDirections)
{
    const struct {
        const char* row;
        qsizetype size;
        int lengthField;  // the 7-bit length field
        qsizetype headerBytes;  // unmasked
    } rows[] = {
        {"empty", 0, 0, 2},
        {"largest 7-bit", 125, 125, 2},
        {"smallest 16-bit", 126, 126, 4},
        {"largest 16-bit", 65535, 126, 4},
        {"smallest 64-bit", 65536, 127, 10},
        {"64-bit, odd size", 200001, 127, 10},
    };
    for (const auto& row : rows) {
        for (const Role sender : {Role::Client, Role::Server}) {
            SCOPED_TRACE(std::string(row.row) + (sender == Role::Client ? ", client sends" : ", server sends"));
            const QByteArray payload = pattern(row.size);
            const QByteArray frame = encodeFrame(sender, Opcode::Binary, payload);
            const bool masked = sender == Role::Client;
            // Header, plus 4 key bytes when masked, plus payload; for 126 bytes from a client that
            // is 4 + 4 + 126 = 134.
            ASSERT_EQ(frame.size(), row.headerBytes + (masked ? 4 : 0) + row.size);
            EXPECT_EQ(uchar(frame[0]), 0x82);
            EXPECT_EQ(uchar(frame[1]) & 0x7F, row.lengthField);
            // The mask bit must be set exactly for the client.
            EXPECT_EQ((uchar(frame[1]) & 0x80) != 0, masked);
            if (row.lengthField == 126) {
                EXPECT_EQ(qFromBigEndian<quint16>(frame.constData() + 2), row.size);
            } else if (row.lengthField == 127) {
                EXPECT_EQ(qFromBigEndian<quint64>(frame.constData() + 2), quint64(row.size));
            }
            // Read back by the opposite role and joined, since a payload may come out in several
            // binary pieces.
            const auto events = joined(FrameReader(other(sender)).read(frame));
            if (row.size == 0) {
                EXPECT_TRUE(events.empty()) << "an empty binary message adds nothing to the stream";
            } else {
                EXPECT_EQ(events, std::vector{binary(payload)});
            }
        }
    }
}

TEST(WebSocketFrames, ClientKeysAreFreshPerFrame)
{
    // Two frames of the same payload differ only by their keys and what the keys did to the payload.
    const QByteArray a = encodeFrame(Role::Client, Opcode::Binary, QByteArray(64, 'x'));
    const QByteArray b = encodeFrame(Role::Client, Opcode::Binary, QByteArray(64, 'x'));
    // Bytes 2 to 5 of a 64-byte masked frame are its key, right after the two header bytes; equal
    // keys on both calls would show a fixed key.
    EXPECT_NE(a.mid(2, 4), b.mid(2, 4));
    EXPECT_NE(a, b);
}

TEST(WebSocketFrames, MaskingMatchesTheBytewiseRuleAtEveryOffsetAndLength)
{
    const QByteArray in = pattern(41);
    // Offsets 0 to 7 cover each key position twice; the offset lets masking resume mid-payload
    // when data arrives over several reads.
    for (quint64 offset = 0; offset < 8; ++offset) {
        for (qsizetype size = 0; size <= in.size(); ++size) {
            QByteArray expected(size, Qt::Uninitialized);
            for (qsizetype i = 0; i < size; ++i) {
                // The rule: byte i is XORed with key byte (offset + i) mod 4; for offset 3 and i 2
                // that is key byte 1.
                expected[i] = char(uchar(in[i]) ^ kKey[(offset + quint64(i)) % 4]);
            }
            QByteArray out(size, Qt::Uninitialized);
            applyMask(in.constData(), out.data(), size, kKey, offset);
            ASSERT_EQ(out, expected) << "offset " << offset << ", size " << size;
            // In place gives the same.
            QByteArray inPlace = in.left(size);
            char* buffer = inPlace.data();
            // Input and output are the same buffer here, so applyMask must not depend on them
            // being separate.
            applyMask(buffer, buffer, size, kKey, offset);
            ASSERT_EQ(inPlace, expected) << "in place, offset " << offset << ", size " << size;
        }
    }
}

TEST(WebSocketFrames, AStreamSplitAtAnyByteReadsTheSameForBothRoles)
{
    for (const Role sender : {Role::Client, Role::Server}) {
        SCOPED_TRACE(sender == Role::Client ? "client sends" : "server sends");
        // A fragmented text with a ping between its fragments and a two-byte character cut by the
        // fragment boundary, binary messages (one fragmented, with odd sizes so masks run at odd
        // offsets), then a close.
        const QByteArray e = QStringLiteral("é").toUtf8();
        const QByteArray stream = frameFrom(sender, Opcode::Text, "ab" + e.left(1), false) + frameFrom(sender, Opcode::Ping, "p!") +
                                  frameFrom(sender, Opcode::Continuation, e.mid(1) + "cd") + frameFrom(sender, Opcode::Binary, pattern(131)) +
                                  frameFrom(sender, Opcode::Binary, pattern(5), false) + frameFrom(sender, Opcode::Continuation, pattern(9)) +
                                  frameFrom(sender, Opcode::Close, closePayload(1000, "bye"));
        // Binary messages join into one byte stream.
        const std::vector<FrameEvent> expected = {text(QStringLiteral("abécd")), binary(pattern(131) + pattern(5) + pattern(9)),
                                                  closed(1000, QStringLiteral("bye"))};
        // The ping comes as soon as it is complete, inside the text message.
        std::vector<FrameEvent> whole = FrameReader(other(sender)).read(stream);
        // Six events: the ping, the text, three binary pieces of 131, 5 and 9 bytes, and the
        // close.
        ASSERT_EQ(whole.size(), 6u) << show(whole);
        EXPECT_EQ(whole[0], ping("p!"));
        whole.erase(whole.begin());
        EXPECT_EQ(joined(whole), expected) << show(whole);

        // Every cut point, including inside headers, keys and the split character, must give the
        // same joined result.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            FrameReader reader(other(sender));
            std::vector<FrameEvent> events;
            // The two-argument read appends to events, so pieces from both calls collect in one
            // vector.
            reader.read(QByteArrayView(stream).first(cut), events);
            reader.read(QByteArrayView(stream).sliced(cut), events);
            // Removing the ping leaves only the message events, whose order does not depend on
            // where the cut fell.
            std::erase(events, ping("p!"));
            ASSERT_EQ(joined(events), expected) << "cut at " << cut << ": " << show(events);
        }
        FrameReader reader(other(sender));
        std::vector<FrameEvent> events;
        // Byte by byte is the finest split: each header field, key and payload byte arrives alone.
        for (const char byte : stream) {
            reader.read(QByteArrayView(&byte, 1), events);
        }
        std::erase(events, ping("p!"));
        EXPECT_EQ(joined(events), expected) << "byte by byte: " << show(events);
        // finished() holds once the close frame has been read.
        EXPECT_TRUE(reader.finished());
        EXPECT_TRUE(reader.read("\x82\x00").empty()) << "nothing is read after a close frame";
    }
}

TEST(WebSocketFrames, BinaryPayloadIsHandedOnAsItArrivesNotGathered)
{
    const QByteArray payload = pattern(1 << 20);
    const QByteArray frame = frameFrom(Role::Client, Opcode::Binary, payload);
    constexpr qsizetype kRead = 64 * 1024;
    FrameReader reader(Role::Server);
    QByteArray got;
    int pieces = 0;
    // Reads of 64 KiB at a time, the last one shorter.
    for (qsizetype at = 0; at < frame.size(); at += kRead) {
        for (const FrameEvent& e : reader.read(QByteArrayView(frame).sliced(at, std::min(kRead, frame.size() - at)))) {
            ASSERT_EQ(e.kind, Kind::Binary);
            // No binary event is larger than the read that brought it.
            EXPECT_LE(e.data.size(), kRead);
            got += e.data;
            ++pieces;
        }
        // Each read gives what it held: nothing waits for the rest of the frame.
        EXPECT_EQ(got.size(), std::min<qsizetype>(at + kRead, frame.size()) - 14) << "after a read ending at " << at + kRead;
    }
    EXPECT_EQ(got, payload);
    // The frame's 1048590 bytes take 17 reads, and the first sixteen each yield payload, so at
    // least 16 pieces show nothing was gathered.
    EXPECT_GE(pieces, 16);
}

TEST(WebSocketFrames, TextIsCheckedAsUtf8AcrossFragmentsAndReads)
{
    const struct {
        const char* row;
        QList<QByteArray> fragments;
        std::optional<QString> text;  // none: refused with 1007
    } rows[] = {
        {"ASCII in one frame", {"hi"}, QStringLiteral("hi")},
        {"empty message", {""}, QString()},
        {"two-byte character split", {"\xC3", "\xA9"}, QStringLiteral("é")},
        {"four-byte character split 1 + 3", {"a\xF0", "\x9F\x98\x80", "b"}, QStringLiteral("a😀b")},
        {"four-byte character split 3 + 1 with an empty fragment", {"\xF0\x9F\x98", "", "\x80"}, QStringLiteral("😀")},
        {"largest code point", {"\xF4\x8F\xBF\xBF"}, QString::fromUcs4(U"\U0010FFFF")},
        {"overlong slash", {"\xC0\xAF"}, std::nullopt},
        {"overlong three-byte", {"\xE0\x80\xAF"}, std::nullopt},
        {"surrogate", {"\xED\xA0\x80"}, std::nullopt},
        {"past U+10FFFF", {"\xF4\x90\x80\x80"}, std::nullopt},
        {"lead byte F5", {"\xF5"}, std::nullopt},
        {"lone continuation byte", {"a\x80"}, std::nullopt},
        {"ends inside a character", {"a\xE2\x82"}, std::nullopt},
        {"bad byte in a later fragment", {"fine", "\xFF"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        QByteArray stream;
        for (qsizetype i = 0; i < row.fragments.size(); ++i) {
            // Server-side frames, unmasked, read by a client; only the last fragment has fin set.
            stream += frameFrom(Role::Server, i == 0 ? Opcode::Text : Opcode::Continuation, row.fragments[i],
                                i + 1 == row.fragments.size());
        }
        const auto events = FrameReader(Role::Client).read(stream);
        // Exactly one event per row: the whole text, or a single error.
        ASSERT_EQ(events.size(), 1u) << show(events);
        if (row.text) {
            EXPECT_EQ(events[0], text(*row.text));
        } else {
            EXPECT_EQ(events[0].kind, Kind::Error);
            // Bad UTF-8 anywhere in the message, even in a later fragment, gives kInvalidPayload.
            EXPECT_EQ(events[0].code, close_code::kInvalidPayload);
        }
    }
}

TEST(WebSocketFrames, CloseFramesGiveTheirCodeAndReasonOrAreRefused)
{
    const struct {
        const char* row;
        QByteArray payload;
        Kind kind;
        quint16 code;
    } rows[] = {
        {"empty: no status", {}, Kind::Close, close_code::kNoStatus},
        {"1000 with a reason", closePayload(1000, "done"), Kind::Close, 1000},
        {"1003", closePayload(1003), Kind::Close, 1003},
        {"1007", closePayload(1007), Kind::Close, 1007},
        {"1011", closePayload(1011), Kind::Close, 1011},
        {"3000, registered", closePayload(3000), Kind::Close, 3000},
        {"4999, private", closePayload(4999), Kind::Close, 4999},
        {"one byte", bytes({0x03}), Kind::Error, close_code::kProtocolError},
        {"999", closePayload(999), Kind::Error, close_code::kProtocolError},
        {"1004, reserved", closePayload(1004), Kind::Error, close_code::kProtocolError},
        {"1005, never sent", bytes({0x03, 0xED}), Kind::Error, close_code::kProtocolError},
        {"1006, never sent", closePayload(1006), Kind::Error, close_code::kProtocolError},
        {"1012, unassigned here", closePayload(1012), Kind::Error, close_code::kProtocolError},
        {"2999", closePayload(2999), Kind::Error, close_code::kProtocolError},
        {"5000", closePayload(5000), Kind::Error, close_code::kProtocolError},
        {"reason not UTF-8", closePayload(1000, "\xC3("), Kind::Error, close_code::kInvalidPayload},
        {"reason cut inside a character", closePayload(1000, "\xE2\x82"), Kind::Error, close_code::kInvalidPayload},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Each payload goes in a client's masked close frame, read by a server.
        const auto events = FrameReader(Role::Server).read(frameFrom(Role::Client, Opcode::Close, row.payload));
        ASSERT_EQ(events.size(), 1u) << show(events);
        EXPECT_EQ(events[0].kind, row.kind) << show(events);
        EXPECT_EQ(events[0].code, row.code);
        // The reason is what follows the two code bytes.
        if (row.kind == Kind::Close && row.payload.size() > 2) {
            EXPECT_EQ(events[0].text, QString::fromUtf8(row.payload.mid(2)));
        }
    }
}

TEST(WebSocketFrames, ProtocolErrorsAreRefusedWithTheirCloseCodeAndNothingAfterIsRead)
{
    const QByteArray masked = frameFrom(Role::Client, Opcode::Binary, "x");
    // Replaces the first header byte while keeping mask, length and payload, to set reserved bits
    // or an opcode.
    const auto withFirstByte = [](QByteArray frame, int first) {
        frame[0] = char(first);
        return frame;
    };
    // A text frame header claiming `length` bytes, with no payload behind it.
    const auto textHeader = [](quint64 length, bool fin = true) {
        // The first byte is text with or without FIN; 0xFF sets the mask bit and the 64-bit length
        // code.
        QByteArray header = bytes({fin ? 0x81 : 0x01, 0xFF});
        header.resize(10);
        qToBigEndian(length, header.data() + 2);
        return header + QByteArray(reinterpret_cast<const char*>(kKey.data()), 4);
    };
    const struct {
        const char* row;
        Role reader;
        QByteArray bytes;
        quint16 code;
    } rows[] = {
        {"RSV1 set", Role::Server, withFirstByte(masked, 0xC2), close_code::kProtocolError},
        {"RSV2 set", Role::Server, withFirstByte(masked, 0xA2), close_code::kProtocolError},
        {"RSV3 set", Role::Server, withFirstByte(masked, 0x92), close_code::kProtocolError},
        {"opcode 0x3", Role::Server, withFirstByte(masked, 0x83), close_code::kProtocolError},
        {"opcode 0x7", Role::Server, withFirstByte(masked, 0x87), close_code::kProtocolError},
        {"opcode 0xB", Role::Server, withFirstByte(masked, 0x8B), close_code::kProtocolError},
        {"opcode 0xF", Role::Server, withFirstByte(masked, 0x8F), close_code::kProtocolError},
        {"ping of 126 bytes", Role::Server, frameFrom(Role::Client, Opcode::Ping, QByteArray(126, 'p')), close_code::kProtocolError},
        {"close of 126 bytes", Role::Client, frameFrom(Role::Server, Opcode::Close, closePayload(1000, QByteArray(124, 'r'))),
         close_code::kProtocolError},
        {"fragmented ping", Role::Server, frameFrom(Role::Client, Opcode::Ping, "p", false), close_code::kProtocolError},
        {"fragmented close", Role::Client, frameFrom(Role::Server, Opcode::Close, {}, false), close_code::kProtocolError},
        {"continuation without a message", Role::Server, frameFrom(Role::Client, Opcode::Continuation, "x"), close_code::kProtocolError},
        {"continuation after a finished message", Role::Server,
         frameFrom(Role::Client, Opcode::Binary, "a") + frameFrom(Role::Client, Opcode::Continuation, "b"), close_code::kProtocolError},
        {"binary inside a fragmented binary", Role::Server,
         frameFrom(Role::Client, Opcode::Binary, "a", false) + frameFrom(Role::Client, Opcode::Binary, "b"), close_code::kProtocolError},
        {"text inside a fragmented binary", Role::Client,
         frameFrom(Role::Server, Opcode::Binary, "a", false) + frameFrom(Role::Server, Opcode::Text, "b"), close_code::kProtocolError},
        {"64-bit length with the top bit set", Role::Client,
         bytes({0x82, 0x7F, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), close_code::kProtocolError},
        {"unmasked frame to a server", Role::Server, frameFrom(Role::Server, Opcode::Binary, "x"), close_code::kProtocolError},
        {"unmasked ping to a server", Role::Server, frameFrom(Role::Server, Opcode::Ping, ""), close_code::kProtocolError},
        {"masked frame to a client", Role::Client, frameFrom(Role::Client, Opcode::Binary, "x"), close_code::kProtocolError},
        {"text past the limit, refused on its header", Role::Server, textHeader(FrameReader::kMaxTextMessageBytes + 1),
         close_code::kMessageTooBig},
        {"text past the limit over two fragments", Role::Server,
         frameFrom(Role::Client, Opcode::Text, QByteArray(FrameReader::kMaxTextMessageBytes, 'a'), false) +
             frameFrom(Role::Client, Opcode::Continuation, "b"),
         close_code::kMessageTooBig},
        {"text not UTF-8", Role::Server, frameFrom(Role::Client, Opcode::Text, "\xFE"), close_code::kInvalidPayload},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        FrameReader reader(row.reader);
        auto events = reader.read(row.bytes);
        // An error may follow events the reader gave before it, so only the last event is checked.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, Kind::Error) << show(events);
        EXPECT_EQ(events.back().code, row.code) << show(events);
        EXPECT_FALSE(events.back().text.isEmpty()) << "an error says why";
        // finished() holds once an error has been reported.
        EXPECT_TRUE(reader.finished());
        // A valid frame behind the error is not read.
        const Role sender = other(row.reader);
        // The sender is the role opposite the reader, so this frame would be valid on its own.
        EXPECT_TRUE(reader.read(frameFrom(sender, Opcode::Binary, "after")).empty());
    }
}

TEST(WebSocketFrames, ControlFramesMayComeInsideAFragmentedBinaryMessage)
{
    // A non-final binary frame, a ping and a pong, then the final continuation.
    const QByteArray stream = frameFrom(Role::Server, Opcode::Binary, "ab", false) + frameFrom(Role::Server, Opcode::Ping, "1") +
                              frameFrom(Role::Server, Opcode::Pong, "2") + frameFrom(Role::Server, Opcode::Continuation, "cd");
    // The ping comes out as soon as it is read, between the two binary pieces; the pong gives
    // nothing.
    EXPECT_EQ(FrameReader(Role::Client).read(stream), (std::vector{binary("ab"), ping("1"), binary("cd")}));
}
