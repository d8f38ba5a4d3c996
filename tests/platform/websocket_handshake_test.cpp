// The opening handshake's bytes: the server's answer, the client's request and its check of the
// server's answer.
#include "platform/websocket_handshake.h"

#include <gtest/gtest.h>

using namespace wayfern::websocket;

namespace {

// The sample key and answer of RFC 6455 section 1.3.
const QByteArray kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
const QByteArray kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Puts the fields between a 101 status line and the empty line that ends the head; each field must
// bring its own CRLF, so answer(kGoodFields) ends in "\r\n\r\n".
QByteArray answer(const QByteArray& fields)
{
    return "HTTP/1.1 101 Switching Protocols\r\n" + fields + "\r\n";
}

// The smallest set of fields the check accepts; the rows below add to it, drop from it or rewrite
// parts of it.
const QByteArray kGoodFields = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + kSampleAccept + "\r\n";

}  // namespace

TEST(WebSocketHandshake, AcceptValueIsTheRfcExample)
{
    // The derived value must match the sample answer byte for byte; no trimming or case change is
    // allowed.
    EXPECT_EQ(acceptFor(kSampleKey), kSampleAccept);
}

TEST(WebSocketHandshake, ServerAnswerSwitchesProtocolsAndNamesNoExtension)
{
    const QByteArray response = serverResponse(kSampleKey);
    EXPECT_TRUE(response.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    EXPECT_TRUE(response.endsWith("\r\n\r\n"));
    // Lowering the case first means a header in any casing counts; the answer must offer neither
    // extensions nor subprotocols.
    EXPECT_FALSE(response.toLower().contains("sec-websocket-extensions"));
    EXPECT_FALSE(response.toLower().contains("sec-websocket-protocol"));
    // Our own client takes it.
    const ResponseCheck check = checkResponse(response, kSampleKey);
    EXPECT_EQ(check.outcome, ResponseCheck::Outcome::Accepted) << check.why.toStdString();
    // Nothing follows the head here, so the whole response counts as head.
    EXPECT_EQ(check.headBytes, response.size());
}

TEST(WebSocketHandshake, ClientRequestAsksForVersion13WithAFreshKey)
{
    const ClientRequest first = clientRequest(QStringLiteral("10.0.0.5"), 51234);
    // Same host and port both times, so a difference in keys can only come from fresh randomness
    // on each call.
    const ClientRequest second = clientRequest(QStringLiteral("10.0.0.5"), 51234);
    // The key is base64 text that decodes to 16 raw bytes.
    EXPECT_EQ(QByteArray::fromBase64(first.key).size(), 16);
    EXPECT_NE(first.key, second.key);
    EXPECT_TRUE(first.head.startsWith("GET / HTTP/1.1\r\n"));
    EXPECT_TRUE(first.head.endsWith("\r\n\r\n"));
    for (const QByteArray& line : {QByteArray("Host: 10.0.0.5:51234"), QByteArray("Upgrade: websocket"),
                                   QByteArray("Connection: Upgrade"), QByteArray("Sec-WebSocket-Version: 13"),
                                   "Sec-WebSocket-Key: " + first.key}) {
        // Wrapping each line in CRLF on both sides proves it is a whole header line after the
        // request line, not a prefix of some longer line.
        EXPECT_TRUE(first.head.contains("\r\n" + line + "\r\n")) << line.toStdString();
    }
    EXPECT_FALSE(first.head.toLower().contains("sec-websocket-extensions"));
    EXPECT_FALSE(first.head.toLower().contains("sec-websocket-protocol"));
}

TEST(WebSocketHandshake, ChecksTheServersAnswerStrictly)
{
    using Outcome = ResponseCheck::Outcome;
    // Edge rows: empty input and a head without its final CRLF are Incomplete, not Refused. A head
    // that reaches kMaxResponseHeadBytes is refused whether or not it ever ends. Bare LF lines are
    // refused even with a CRLF CRLF appended.
    const struct {
        const char* row;
        QByteArray received;
        Outcome outcome;
    } rows[] = {
        {"good", answer(kGoodFields), Outcome::Accepted},
        {"tokens in other cases and lists", answer("upgrade: WebSocket\r\nCONNECTION: keep-alive, upgrade\r\nsec-websocket-accept: " +
                                                   kSampleAccept + "\r\n"),
         Outcome::Accepted},
        {"extra unknown header", answer(kGoodFields + "Server: test\r\n"), Outcome::Accepted},
        {"head not ended yet", answer(kGoodFields).chopped(2), Outcome::Incomplete},
        {"nothing yet", {}, Outcome::Incomplete},
        {"status 400", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", Outcome::Refused},
        {"status 200", "HTTP/1.1 200 OK\r\n" + kGoodFields + "\r\n", Outcome::Refused},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", Outcome::Refused},
        {"bare LF lines", answer(kGoodFields).replace("\r\n", "\n") + "\r\n\r\n", Outcome::Refused},
        {"no Upgrade", answer("Connection: Upgrade\r\nSec-WebSocket-Accept: " + kSampleAccept + "\r\n"), Outcome::Refused},
        {"Upgrade to something else", answer(QByteArray(kGoodFields).replace("websocket", "h2c")), Outcome::Refused},
        {"no Connection", answer("Upgrade: websocket\r\nSec-WebSocket-Accept: " + kSampleAccept + "\r\n"), Outcome::Refused},
        {"no accept", answer("Upgrade: websocket\r\nConnection: Upgrade\r\n"), Outcome::Refused},
        {"accept for another key", answer(QByteArray(kGoodFields).replace(kSampleAccept, acceptFor("AAAAAAAAAAAAAAAAAAAAAA=="))),
         Outcome::Refused},
        {"two accepts", answer(kGoodFields + "Sec-WebSocket-Accept: " + kSampleAccept + "\r\n"), Outcome::Refused},
        {"extension not asked for", answer(kGoodFields + "Sec-WebSocket-Extensions: permessage-deflate\r\n"), Outcome::Refused},
        {"subprotocol not asked for", answer(kGoodFields + "Sec-WebSocket-Protocol: chat\r\n"), Outcome::Refused},
        {"folded line", answer(kGoodFields + " continued\r\n"), Outcome::Refused},
        {"head past the limit", answer(kGoodFields + "X-Filler: " + QByteArray(kMaxResponseHeadBytes, 'a') + "\r\n"),
         Outcome::Refused},
        {"endless head", "HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + QByteArray(kMaxResponseHeadBytes, 'a'), Outcome::Refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const ResponseCheck check = checkResponse(row.received, kSampleKey);
        EXPECT_EQ(check.outcome, row.outcome) << check.why.toStdString();
        // Only a refusal carries a reason; Accepted and Incomplete leave why empty.
        EXPECT_EQ(check.why.isEmpty(), row.outcome != Outcome::Refused) << "a refusal says why, nothing else does";
    }
}

TEST(WebSocketHandshake, FramesBehindTheAnswerAreNotPartOfItsHead)
{
    const QByteArray head = answer(kGoodFields);
    // Extra bytes follow the head in the same buffer, as they would when data arrives right behind
    // the answer.
    const ResponseCheck check = checkResponse(head + "\x82\x02hi", kSampleKey);
    ASSERT_EQ(check.outcome, ResponseCheck::Outcome::Accepted);
    // headBytes stops at the empty line, so the caller knows where the bytes after the head begin.
    EXPECT_EQ(check.headBytes, head.size());
}
