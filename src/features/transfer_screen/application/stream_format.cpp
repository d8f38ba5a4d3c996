/*
 * Encodes and decodes the JSON headers of the stream format with nlohmann's JSON library, along
 * with the big-endian length prefix before each header and a helper that makes peer text fit for
 * logs. Writers build ordered_json, so keys keep their insertion order, and pass through
 * checkedHeader, which refuses anything over kMaxHeaderBytes. parseHeader checks strictly and
 * turns each problem into a StreamError, which the parser worker treats as the end of the stream.
 */
#include "features/transfer_screen/application/stream_format.h"

#include <QtEndian>

#include <nlohmann/json.hpp>

#include <string>

namespace wayfern::stream_format {

namespace {

QByteArray checkedHeader(const nlohmann::ordered_json& header)
{
    // dump() with no arguments is compact and leaves non-ASCII as UTF-8; the limit is checked in
    // bytes after encoding.
    const std::string text = header.dump();
    if (text.size() > kMaxHeaderBytes) {
        throw StreamError(QStringLiteral("header of %1 bytes exceeds the limit of %2 bytes").arg(text.size()).arg(kMaxHeaderBytes));
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString describe(const nlohmann::json& value)
{
    // The JSON kind only, such as "array", never the peer's content.
    return QString::fromLatin1(value.type_name());
}

}  // namespace

QString printable(const QString& peerText)
{
    QString out = peerText.left(kMaxLoggedChars);
    for (QChar& c : out) {
        // Every surrogate half is replaced, so a character outside the BMP shows as two '?' and a
        // pair cut at the limit leaves no lone half.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c.isSurrogate()) {
            c = QLatin1Char('?');
        }
    }
    // Size counts UTF-16 units; the ellipsis marks only text that was actually cut.
    if (peerText.size() > kMaxLoggedChars) {
        out += QStringLiteral("…");
    }
    return out;
}

QByteArray lengthPrefix(quint32 headerBytes)
{
    // Uninitialized is enough because qToBigEndian writes all four bytes.
    QByteArray out(kPrefixBytes, Qt::Uninitialized);
    qToBigEndian(headerBytes, out.data());
    return out;
}

quint32 readLengthPrefix(QByteArrayView bytes)
{
    // Checked only in debug builds; the worker tests available() before calling.
    Q_ASSERT(bytes.size() >= kPrefixBytes);
    return qFromBigEndian<quint32>(bytes.data());
}

QByteArray textHeader(const QString& text)
{
    nlohmann::ordered_json header;
    header["type"] = "text";
    header["text"] = text.toStdString();
    return checkedHeader(header);
}

QByteArray fileHeader(const QString& name, qint64 size)
{
    nlohmann::ordered_json header;
    header["type"] = "file";
    header["name"] = name.toStdString();
    header["size"] = size;
    return checkedHeader(header);
}

Header parseHeader(QByteArrayView bytes)
{
    // Plain json, not ordered: the order of received keys does not matter.
    nlohmann::json header;
    try {
        // The callback sees every value with its depth; throwing from it ends the parse before a
        // deeply nested header is built. nlohmann rejects malformed UTF-8 (overlong forms,
        // surrogates, code points past U+10FFFF, cut sequences) as a parse error.
        const auto depthGuard = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxHeaderDepth) {
                throw StreamError(QStringLiteral("header nested deeper than %1 levels").arg(kMaxHeaderDepth));
            }
            return true;
        };
        // The depth guard's StreamError is not a nlohmann exception, so it passes the catch below
        // unchanged.
        header = nlohmann::json::parse(bytes.begin(), bytes.end(), depthGuard);
    } catch (const nlohmann::json::exception& e) {
        // The library's message goes through printable before it becomes part of the error text.
        throw StreamError(QStringLiteral("header is not well-formed UTF-8 JSON: %1").arg(printable(QString::fromUtf8(e.what()))));
    }
    if (!header.is_object()) {
        throw StreamError(QStringLiteral("header is a JSON %1, not an object").arg(describe(header)));
    }
    const auto type = header.find("type");
    if (type == header.end() || !type->is_string()) {
        throw StreamError(QStringLiteral("header has no string \"type\""));
    }
    // Safe: is_string was checked just above.
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "text") {
        const auto text = header.find("text");
        if (text == header.end() || !text->is_string()) {
            throw StreamError(QStringLiteral("text item without a string \"text\""));
        }
        return TextHeader{QString::fromStdString(text->get_ref<const std::string&>())};
    }
    if (kind == "file") {
        const auto size = header.find("size");
        qint64 exactSize = -1;
        // Non-negative integers parse as unsigned; a fraction or exponent parses as a float, so
        // 1.5 or 1e3 matches neither branch and is refused.
        if (size != header.end() && size->is_number_unsigned()) {
            const auto value = size->get<quint64>();
            // Capped at the largest qint64, so the cast cannot overflow; 2^63 is refused.
            if (value <= kMaxFileBytes) {
                exactSize = qint64(value);
            }
        } else if (size != header.end() && size->is_number_integer() && size->get<qint64>() == 0) {
            exactSize = 0;  // "-0" is still the integer zero
        }
        // -1 stays for a missing, negative, fractional or oversized size.
        if (exactSize < 0) {
            throw StreamError(QStringLiteral("file item without an integer \"size\" from 0 to %1").arg(kMaxFileBytes));
        }
        const auto name = header.find("name");
        if (name == header.end() || !name->is_string()) {
            // Without a name there is nothing to create; refusing keeps the rule simple: every
            // file that is reported was named by its sender.
            throw StreamError(QStringLiteral("file item without a string \"name\""));
        }
        // The name goes back exactly as sent; the worker passes it through safeFileName.
        return FileHeader{QString::fromStdString(name->get_ref<const std::string&>()), exactSize};
    }
    // An unknown item gives no body length, so the next item's start is unknowable.
    throw StreamError(QStringLiteral("unknown item type \"%1\"").arg(printable(QString::fromStdString(kind))));
}

}  // namespace wayfern::stream_format
