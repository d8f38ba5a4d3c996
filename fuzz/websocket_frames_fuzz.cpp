// libFuzzer target: the WebSocket frame reader fed arbitrary bytes in either role, split into reads
// at arbitrary places.
//
// Input: the bytes a peer sends, followed by 8 bytes that seed where they are split and one byte
// whose lowest bit picks the reader's role (FuzzedDataProvider takes integers from the end). The
// bytes are read twice, in one read and split into reads of 1 byte up to the whole; how TCP cuts a
// stream carries no meaning, so both readings must give the same events once consecutive binary
// pieces are joined. Besides what the sanitizers catch, a failure here is a difference between the
// two readings, an event after the reader finished, an event outside its limits, or a message that
// does not survive being encoded again and read back by the other role.
#include "platform/websocket_frames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

using namespace wayfern::websocket;
using Kind = FrameEvent::Kind;

namespace {

[[noreturn]] void fail(const char* what, const FrameEvent& event)
{
    std::fprintf(stderr, "websocket_frames_fuzz: %s\nevent kind %d, %lld data bytes, code %u, text \"%s\"\n", what,
                 int(event.kind), static_cast<long long>(event.data.size()), unsigned(event.code), qPrintable(event.text));
    std::abort();
}

std::vector<FrameEvent> joined(const std::vector<FrameEvent>& events)
{
    std::vector<FrameEvent> out;
    for (const FrameEvent& e : events) {
        if (e.kind == Kind::Binary && !out.empty() && out.back().kind == Kind::Binary) {
            out.back().data += e.data;
        } else {
            out.push_back(e);
        }
    }
    return out;
}

// Limits every event must keep, whatever the input.
void check(const std::vector<FrameEvent>& events)
{
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FrameEvent& e = events[i];
        const bool last = i + 1 == events.size();
        switch (e.kind) {
        case Kind::Binary:
            if (e.data.isEmpty()) {
                fail("an empty binary piece was given", e);
            }
            break;
        case Kind::Text:
            if (e.text.toUtf8().size() > FrameReader::kMaxTextMessageBytes) {
                fail("a text message past the limit was given", e);
            }
            break;
        case Kind::Ping:
            if (e.data.size() > FrameReader::kMaxControlPayloadBytes) {
                fail("a ping payload past 125 bytes was given", e);
            }
            break;
        case Kind::Close:
            if (!last) {
                fail("an event came after a close frame", e);
            }
            if (e.code != close_code::kNoStatus && !isValidCloseCode(e.code)) {
                fail("a close frame with an invalid code was taken", e);
            }
            break;
        case Kind::Error:
            if (!last) {
                fail("an event came after a protocol error", e);
            }
            if (e.text.isEmpty() || (e.code != close_code::kProtocolError && e.code != close_code::kInvalidPayload &&
                                     e.code != close_code::kMessageTooBig)) {
                fail("a protocol error without a reason or with an unexpected code", e);
            }
            break;
        }
    }
}

// What was read, sent again by the peer's role and read back, must come out the same.
void roundTrip(Role reader, const std::vector<FrameEvent>& events)
{
    const Role sender = reader == Role::Server ? Role::Client : Role::Server;
    for (const FrameEvent& e : events) {
        QByteArray frame;
        switch (e.kind) {
        case Kind::Binary:
            frame = encodeFrame(sender, Opcode::Binary, e.data);
            break;
        case Kind::Text:
            frame = encodeFrame(sender, Opcode::Text, e.text.toUtf8());
            break;
        case Kind::Ping:
            frame = encodeFrame(sender, Opcode::Ping, e.data);
            break;
        case Kind::Close:
            frame = encodeFrame(sender, Opcode::Close, closePayload(e.code, e.text.toUtf8()));
            break;
        case Kind::Error:
            continue;
        }
        const std::vector<FrameEvent> back = joined(FrameReader(reader).read(frame));
        if (back.size() != 1 || back[0] != e) {
            fail("an event did not survive being encoded and read back", e);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    const Role role = (provider.ConsumeIntegral<quint8>() & 1) ? Role::Server : Role::Client;
    quint64 cuts = provider.ConsumeIntegral<quint64>();
    const std::vector<char> bytes = provider.ConsumeRemainingBytes<char>();
    const QByteArrayView stream(bytes.data(), qsizetype(bytes.size()));

    // Read sizes drawn from the seed: mostly tiny, so headers and lengths are split everywhere, now
    // and then large.
    static constexpr qsizetype kSizes[] = {1, 1, 2, 3, 4, 5, 7, 13, 64, 1000};
    std::vector<FrameEvent> cut;
    FrameReader pieces(role);
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype piece = std::min(kSizes[cuts % std::size(kSizes)], stream.size() - at);
        cuts = cuts * 6364136223846793005ULL + 1442695040888963407ULL;
        pieces.read(stream.sliced(at, piece), cut);
        at += piece;
    }
    const std::vector<FrameEvent> whole = FrameReader(role).read(stream);
    check(whole);
    check(cut);
    const std::vector<FrameEvent> wholeJoined = joined(whole);
    if (wholeJoined != joined(cut)) {
        fail("splitting the bytes into reads changed what was read", wholeJoined.empty() ? FrameEvent{} : wholeJoined.back());
    }
    roundTrip(role, wholeJoined);
    return 0;
}
