/*
 * Splits TXT record data into length-prefixed strings, then each string into a key and a value,
 * with keys lower-cased. A malformed string is skipped and noted, and the walk goes on. Only a
 * length running past the end stops it, since nothing after that can be framed.
 */
#include "platform/dns_sd_browser.h"

#include <QStringList>

#include <algorithm>

namespace wayfern {

QMap<QString, QByteArray> parseTxtRecord(const QByteArray& data, QString* problem)
{
    QMap<QString, QByteArray> entries;
    QStringList problems;
    qsizetype pos = 0;
    while (pos < data.size()) {
        // Read as unsigned, so a length byte above 127 counts up to 255 rather than going
        // negative.
        const auto length = qsizetype(quint8(data[pos]));
        ++pos;
        if (length > data.size() - pos) {
            problems << QStringLiteral("a string of %1 bytes runs past the end at offset %2").arg(length).arg(pos - 1);
            break;
        }
        const QByteArray item = data.mid(pos, length);
        pos += length;
        if (item.isEmpty()) {
            // RFC 6763 section 6.1: an empty TXT record is sent as one empty string.
            continue;
        }
        const qsizetype eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? item : item.left(eq);
        if (key.isEmpty()) {
            problems << QStringLiteral("an entry without a key");
            continue;
        }
        // Keys are printable US-ASCII without "=" (RFC 6763 section 6.4).
        const bool printable = std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
        if (!printable) {
            problems << QStringLiteral("a key that is not printable ASCII");
            continue;
        }
        const QString name = QString::fromLatin1(key).toLower();
        // With "Path=a" then "path=b", both map to "path" and "a" is kept.
        if (!entries.contains(name)) {
            // A key without "=" and "key=" both yield an empty value.
            entries.insert(name, eq < 0 ? QByteArray() : item.mid(eq + 1));
        }
    }
    // Written even when there were no problems, so earlier text in *problem is cleared.
    if (problem) {
        *problem = problems.join(QStringLiteral("; "));
    }
    return entries;
}

}  // namespace wayfern
