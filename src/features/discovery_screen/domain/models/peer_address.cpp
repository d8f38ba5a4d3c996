#include "features/discovery_screen/domain/models/peer_address.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace wayfern {

namespace {

// DNS limits on a name and on each of its labels.
constexpr int kMaxHostLength = 253;
constexpr int kMaxLabelLength = 63;
// Three digits are enough for 255; more is a typing slip, not a longer way to write a number.
constexpr int kMaxOctetDigits = 3;
// Typed text quoted back in a message is cut, so that one line of message stays one line.
constexpr int kMaxQuoted = 40;

QString quoted(const QString& text)
{
    return text.size() <= kMaxQuoted ? text : text.left(kMaxQuoted - 1) + QChar(0x2026);
}

PeerAddressParse refuse(AddressProblem problem, const QString& host)
{
    QString message;
    switch (problem) {
    case AddressProblem::EmptyHost:
        message = QStringLiteral("Enter the other device's host name or IPv4 address.");
        break;
    case AddressProblem::HasScheme:
        message = QStringLiteral("Enter the address alone, without ws:// or http://.");
        break;
    case AddressProblem::HasSpace:
        message = QStringLiteral("A host name cannot contain spaces.");
        break;
    case AddressProblem::HasColon:
        message = QStringLiteral("Enter the port in the port field (IPv6 addresses are not supported).");
        break;
    case AddressProblem::BadIPv4:
        message = QStringLiteral("%1 is not a valid IPv4 address: four numbers from 0 to 255, separated by dots.")
                      .arg(quoted(host));
        break;
    case AddressProblem::BadHostName:
        message = QStringLiteral("\"%1\" is not a valid host name: use letters, digits, dots and hyphens.")
                      .arg(quoted(host));
        break;
    case AddressProblem::EmptyPort:
        message = QStringLiteral("Enter the port shown on the other device.");
        break;
    case AddressProblem::BadPort:
        message = QStringLiteral("The port must be a number from 1 to 65535.");
        break;
    }
    return PeerAddressParse{.address = std::nullopt, .problem = problem, .message = message};
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool allDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// Dotted decimal with exactly four parts, rewritten without leading zeros; nothing otherwise.
std::optional<QString> canonicalIPv4(const QString& host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    QStringList canonical;
    for (const QString& part : parts) {
        if (!allDigits(part) || part.size() > kMaxOctetDigits) {
            return std::nullopt;
        }
        const int value = part.toInt();
        if (value > 255) {
            return std::nullopt;
        }
        canonical << QString::number(value);
    }
    return canonical.join(QLatin1Char('.'));
}

bool isHostNameChar(QChar c)
{
    // Non-ASCII letters are let through: the URL layer turns such a name into its ASCII form.
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool isHostName(QString host)
{
    // One final dot marks a fully qualified name and is not a label of its own.
    if (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    if (host.isEmpty() || host.size() > kMaxHostLength) {
        return false;
    }
    for (const QString& label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kMaxLabelLength || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')) || !std::all_of(label.begin(), label.end(), isHostNameChar)) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString PeerAddress::label() const
{
    return host + QLatin1Char(':') + QString::number(port);
}

DeviceInfo PeerAddress::toDevice(const Timestamp& seen) const
{
    return DeviceInfo({
        .roomCode = QStringLiteral("unknown"),
        .ip = host,
        .name = label(),
        .tcpPort = port,
        .lastSeen = seen,
        .deviceType = QStringLiteral("Неизвестно"),
    });
}

PeerAddressParse parsePeerAddress(const QString& hostText, const QString& portText)
{
    const QString host = hostText.trimmed();
    if (host.isEmpty()) {
        return refuse(AddressProblem::EmptyHost, host);
    }
    if (host.contains(QStringLiteral("://"))) {
        return refuse(AddressProblem::HasScheme, host);
    }
    if (std::any_of(host.begin(), host.end(), [](QChar c) { return c.isSpace(); })) {
        return refuse(AddressProblem::HasSpace, host);
    }
    if (host.contains(QLatin1Char(':'))) {
        return refuse(AddressProblem::HasColon, host);
    }
    QString address;
    const bool numeric =
        std::all_of(host.begin(), host.end(), [](QChar c) { return isAsciiDigit(c) || c == QLatin1Char('.'); });
    if (numeric) {
        const std::optional<QString> ipv4 = canonicalIPv4(host);
        if (!ipv4) {
            return refuse(AddressProblem::BadIPv4, host);
        }
        address = *ipv4;
    } else if (isHostName(host)) {
        address = host;
    } else {
        return refuse(AddressProblem::BadHostName, host);
    }

    const QString port = portText.trimmed();
    if (port.isEmpty()) {
        return refuse(AddressProblem::EmptyPort, host);
    }
    if (!allDigits(port)) {
        return refuse(AddressProblem::BadPort, host);
    }
    // Leading zeros dropped and five digits at most, so the number read below cannot overflow
    // whatever was typed.
    QStringView digits(port);
    while (digits.size() > 1 && digits.front() == QLatin1Char('0')) {
        digits = digits.mid(1);
    }
    const int value = digits.size() <= 5 ? digits.toInt() : 0;
    if (value < 1 || value > 65535) {
        return refuse(AddressProblem::BadPort, host);
    }
    return PeerAddressParse{.address = PeerAddress{.host = address, .port = quint16(value)},
                            .problem = std::nullopt,
                            .message = {}};
}

}  // namespace wayfern
