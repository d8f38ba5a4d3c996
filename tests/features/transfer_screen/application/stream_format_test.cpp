/*
 * Checks the stream's header format in both directions. fileHeader, textHeader and lengthPrefix
 * must produce exact bytes. parseHeader must turn well-formed JSON into a TextHeader or FileHeader
 * alternative of Header, and throw StreamError on anything else. The tests are table-driven, and
 * SCOPED_TRACE names the failing row.
 */
#include "features/transfer_screen/application/stream_format.h"

#include <gtest/gtest.h>

#include <variant>

using namespace wayfern;
using namespace wayfern::stream_format;

TEST(StreamFormat, WritesHeadersCompactWithKeysInOrder)
{
    EXPECT_EQ(fileHeader(QStringLiteral("a.txt"), 5), QByteArray(R"({"type":"file","name":"a.txt","size":5})"));
    // Counting the compact form gives 39 bytes, the same value lengthPrefix(39) is checked against
    // below.
    EXPECT_EQ(fileHeader(QStringLiteral("a.txt"), 5).size(), 39);
    EXPECT_EQ(textHeader(QStringLiteral("hi")), QByteArray(R"({"type":"text","text":"hi"})"));
    // "hi" takes 2 of these 27 bytes, so every text header spends 25 bytes outside its text. The
    // Russian and size-limit cases below rely on that figure.
    EXPECT_EQ(textHeader(QStringLiteral("hi")).size(), 27);
    // Non-ASCII is written as itself, and the length counts its UTF-8 bytes.
    const QByteArray russian = textHeader(QStringLiteral("Привет"));
    EXPECT_EQ(russian, QByteArray(R"({"type":"text","text":")") + QStringLiteral("Привет").toUtf8() + "\"}");
    // The six Cyrillic letters take two UTF-8 bytes each, so the header is 25 + 12 = 37 bytes.
    EXPECT_EQ(russian.size(), 25 + 12);
    // Quotes and control characters are escaped, so the header stays one JSON object.
    EXPECT_EQ(textHeader(QStringLiteral("a\"b\n")), QByteArray(R"({"type":"text","text":"a\"b\n"})"));
}

TEST(StreamFormat, LengthPrefixIsFourBytesBigEndian)
{
    // 39 is 0x27, and the value occupies the low byte with the most significant byte first.
    EXPECT_EQ(lengthPrefix(39), QByteArray("\x00\x00\x00\x27", 4));
    EXPECT_EQ(lengthPrefix(27), QByteArray("\x00\x00\x00\x1B", 4));
    EXPECT_EQ(lengthPrefix(0x01020304), QByteArray("\x01\x02\x03\x04", 4));
    // The result is unsigned, so the top bit is not taken as a sign: 0xFFFFFFFE comes back as
    // itself.
    EXPECT_EQ(readLengthPrefix(QByteArray("\xFF\xFF\xFF\xFE", 4)), 0xFFFFFFFEu);
    // A round trip at 1 MiB, which needs a nonzero third byte.
    EXPECT_EQ(readLengthPrefix(lengthPrefix(1u << 20)), 1u << 20);
}

TEST(StreamFormat, RefusesToWriteATextThePeerWouldRefuse)
{
    // With the 25-byte overhead, a text of kMaxHeaderBytes - 25 ASCII characters fills the header
    // exactly. One more character makes it too long, and textHeader throws instead of writing it.
    const QString fits(int(kMaxHeaderBytes) - 25, QLatin1Char('x'));
    EXPECT_EQ(textHeader(fits).size(), qsizetype(kMaxHeaderBytes));
    EXPECT_THROW(textHeader(fits + QLatin1Char('x')), StreamError);
}

TEST(StreamFormat, ReadsValidHeaders)
{
    // expected is a variant so that its index() states which header kind the row must produce.
    const struct {
        const char* row;
        QByteArray header;
        std::variant<TextHeader, FileHeader> expected;
    } rows[] = {
        {"text", R"({"type":"text","text":"hi"})", TextHeader{QStringLiteral("hi")}},
        {"text, other key order and spaces", " { \"text\" : \"hi\" ,\n \"type\" : \"text\" } ", TextHeader{QStringLiteral("hi")}},
        {"text with escapes", R"({"type":"text","text":"\u041f\ud83d\ude00\n"})", TextHeader{QStringLiteral("П😀\n")}},
        {"text non-ASCII as itself", QByteArray(R"({"type":"text","text":")") + QStringLiteral("ПК").toUtf8() + "\"}",
         TextHeader{QStringLiteral("ПК")}},
        {"empty text", R"({"type":"text","text":""})", TextHeader{QString()}},
        {"unknown keys ignored", R"({"type":"text","text":"a","extra":[1,{"b":2}]})", TextHeader{QStringLiteral("a")}},
        {"file", R"({"type":"file","name":"a.txt","size":5})", FileHeader{QStringLiteral("a.txt"), 5}},
        {"file size 0", R"({"size":0,"name":"e","type":"file"})", FileHeader{QStringLiteral("e"), 0}},
        {"file size -0 is zero", R"({"type":"file","name":"e","size":-0})", FileHeader{QStringLiteral("e"), 0}},
        {"file largest size", R"({"type":"file","name":"big","size":9223372036854775807})",
         FileHeader{QStringLiteral("big"), std::numeric_limits<qint64>::max()}},
        {"file name kept as sent", R"({"type":"file","name":"../x.txt","size":1})", FileHeader{QStringLiteral("../x.txt"), 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const Header header = parseHeader(row.header);
        // On a kind mismatch, ASSERT_EQ ends the whole test. This guarantees the std::get calls
        // below only run on the alternative that is present.
        ASSERT_EQ(header.index(), row.expected.index());
        if (const auto* text = std::get_if<TextHeader>(&header)) {
            EXPECT_EQ(text->text, std::get<TextHeader>(row.expected).text);
        } else {
            const auto& file = std::get<FileHeader>(header);
            EXPECT_EQ(file.name, std::get<FileHeader>(row.expected).name);
            EXPECT_EQ(file.size, std::get<FileHeader>(row.expected).size);
        }
    }
}

// The size rows show the exact rule. size must be a plain non-negative integer literal that fits
// qint64. 5.0 and 5e0 are refused even though their value is whole, while -0 is accepted as zero.
TEST(StreamFormat, RefusesMalformedHeaders)
{
    const struct {
        const char* row;
        QByteArray header;
        // The comparison is by substring, so a row names only the distinguishing part of the
        // message.
        const char* reason;  // part of the error text
    } rows[] = {
        {"empty (header length 0)", "", "not well-formed"},
        {"not JSON", "hello", "not well-formed"},
        {"truncated JSON", R"({"type":"text","text":"hi")", "not well-formed"},
        {"trailing garbage", R"({"type":"text","text":"hi"}x)", "not well-formed"},
        {"array", R"(["type","text"])", "not an object"},
        {"string", R"("text")", "not an object"},
        {"null", "null", "not an object"},
        {"overlong UTF-8", QByteArray("{\"type\":\"text\",\"text\":\"\xC0\xAF\"}"), "not well-formed"},
        {"UTF-8 surrogate", QByteArray("{\"type\":\"text\",\"text\":\"\xED\xA0\x80\"}"), "not well-formed"},
        {"beyond U+10FFFF", QByteArray("{\"type\":\"text\",\"text\":\"\xF4\x90\x80\x80\"}"), "not well-formed"},
        {"cut UTF-8 sequence", QByteArray("{\"type\":\"text\",\"text\":\"\xE2\x82\"}"), "not well-formed"},
        {"Latin-1 byte", QByteArray("{\"type\":\"text\",\"text\":\"caf\xE9\"}"), "not well-formed"},
        {"lone surrogate escape", R"({"type":"text","text":"\ud800"})", "not well-formed"},
        {"too deep", R"({"type":"text","text":"a","x":[[[[[[[[[[1]]]]]]]]]]})", "nested deeper"},
        {"no type", R"({"text":"hi"})", "\"type\""},
        {"type not a string", R"({"type":1,"text":"hi"})", "\"type\""},
        {"unknown type", R"({"type":"image","data":"x"})", "unknown item type"},
        {"type in other case", R"({"type":"Text","text":"hi"})", "unknown item type"},
        {"text without text", R"({"type":"text"})", "\"text\""},
        {"text not a string", R"({"type":"text","text":5})", "\"text\""},
        {"file without size", R"({"type":"file","name":"a"})", "\"size\""},
        {"size negative", R"({"type":"file","name":"a","size":-1})", "\"size\""},
        {"size fraction", R"({"type":"file","name":"a","size":5.5})", "\"size\""},
        {"size written with a fraction", R"({"type":"file","name":"a","size":5.0})", "\"size\""},
        {"size with exponent", R"({"type":"file","name":"a","size":5e0})", "\"size\""},
        {"size a string", R"({"type":"file","name":"a","size":"5"})", "\"size\""},
        {"size past 2^63-1", R"({"type":"file","name":"a","size":9223372036854775808})", "\"size\""},
        {"size past 2^64", R"({"type":"file","name":"a","size":18446744073709551616})", "\"size\""},
        {"file without name", R"({"type":"file","size":1})", "\"name\""},
        {"name not a string", R"({"type":"file","name":["a"],"size":1})", "\"name\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // If parseHeader returns, ADD_FAILURE records the row as accepted and the loop goes on.
        // Only StreamError is caught, so any other exception type escapes and fails the test.
        try {
            parseHeader(row.header);
            ADD_FAILURE() << "accepted";
        } catch (const StreamError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(row.reason))) << e.message().toStdString();
        }
    }
}
