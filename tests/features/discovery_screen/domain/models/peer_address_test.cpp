/*
 * Tests parsePeerAddress, which takes the host and port fields as typed and returns either an
 * address or a problem code with a message saying what to fix. Accepted input is trimmed, IPv4
 * octets and ports with leading zeros are read as decimal and written back without them, and host
 * names are kept as typed, case and final dot included. label() joins host and port with a colon.
 * Refused input is checked host first, and the last test turns a parsed address into a DeviceInfo
 * for a peer with no other details known.
 */
#include "features/discovery_screen/domain/models/peer_address.h"

#include <gtest/gtest.h>

using namespace wayfern;

namespace {

// address is the host expected after parsing; number is the port expected.
struct Accepted {
    const char* row;
    const char* host;
    const char* port;
    const char* address;
    quint16 number;
};

// problem is the expected AddressProblem; the message only has to contain says.
struct Refused {
    const char* row;
    const char* host;
    const char* port;
    AddressProblem problem;
    // A part of the message that tells the person what to fix.
    const char* says;
};

TEST(PeerAddress, TypedAddressesThatAreAccepted)
{
    const Accepted rows[] = {
        {"loopback", "127.0.0.1", "12345", "127.0.0.1", 12345},
        {"private address, lowest port", "192.168.1.20", "1", "192.168.1.20", 1},
        {"highest port", "10.0.0.1", "65535", "10.0.0.1", 65535},
        {"zeros and 255 are octets", "0.0.0.255", "80", "0.0.0.255", 80},
        {"leading zeros read as decimal", "192.168.001.010", "080", "192.168.1.10", 80},
        {"blanks around both fields", "  10.1.2.3\t", " 8080 ", "10.1.2.3", 8080},
        {"single-label host name", "laptop", "40000", "laptop", 40000},
        {"mDNS host name keeps its case", "Annas-MacBook.local", "40000", "Annas-MacBook.local", 40000},
        {"fully qualified with final dot", "pc.example.org.", "5000", "pc.example.org.", 5000},
        {"underscore as some LANs name hosts", "office_pc", "5000", "office_pc", 5000},
        {"non-ASCII host name", "ноутбук.local", "5000", "ноутбук.local", 5000},
        {"digits inside a name", "pc-2.lan", "5000", "pc-2.lan", 5000},
        {"port with many leading zeros", "pc", "0000065535", "pc", 65535},
    };
    for (const Accepted& row : rows) {
        // Read as UTF-8 because some rows hold non-ASCII host names.
        const PeerAddressParse parsed = parsePeerAddress(QString::fromUtf8(row.host), QString::fromUtf8(row.port));
        // Stops the test here so a missing address is never dereferenced.
        ASSERT_TRUE(parsed.address.has_value()) << row.row << ": " << parsed.message.toStdString();
        EXPECT_FALSE(parsed.problem.has_value()) << row.row;
        EXPECT_TRUE(parsed.message.isEmpty()) << row.row;
        EXPECT_EQ(parsed.address->host, QString::fromUtf8(row.address)) << row.row;
        EXPECT_EQ(parsed.address->port, row.number) << row.row;
        EXPECT_EQ(parsed.address->label(), QString::fromUtf8(row.address) + QLatin1Char(':') + QString::number(row.number))
            << row.row;
    }
}

TEST(PeerAddress, TypedTextThatIsRefusedWithWhatToFix)
{
    // Digits-and-dots text that is not four decimal octets of at most three digits is BadIPv4, not
    // a host name. A DNS label is limited to 63 bytes, so 64 is refused, and the message quotes
    // only a shortened prefix of the label. A port that is signed, has letters or uses non-ASCII
    // digits is BadPort. In the last row both fields are wrong and the host problem is reported,
    // as in the row where the port was typed into the host field.
    const Refused rows[] = {
        {"empty host", "", "12345", AddressProblem::EmptyHost, "host name or IPv4"},
        {"blank host", "   ", "12345", AddressProblem::EmptyHost, "host name or IPv4"},
        {"octet above 255", "1.2.3.999", "12345", AddressProblem::BadIPv4, "1.2.3.999 is not a valid IPv4"},
        {"three octets", "192.168.1", "12345", AddressProblem::BadIPv4, "four numbers"},
        {"five octets", "1.2.3.4.5", "12345", AddressProblem::BadIPv4, "not a valid IPv4"},
        {"empty octet", "1..3.4", "12345", AddressProblem::BadIPv4, "not a valid IPv4"},
        {"four-digit octet", "1.2.3.0001", "12345", AddressProblem::BadIPv4, "not a valid IPv4"},
        {"bare number", "3232235777", "12345", AddressProblem::BadIPv4, "not a valid IPv4"},
        {"ws scheme", "ws://192.168.1.2", "12345", AddressProblem::HasScheme, "without ws://"},
        {"http scheme", "http://pc.local", "12345", AddressProblem::HasScheme, "without ws://"},
        {"space inside", "my pc", "12345", AddressProblem::HasSpace, "spaces"},
        {"tab inside", "pc\t2", "12345", AddressProblem::HasSpace, "spaces"},
        {"port typed into the host field", "192.168.1.2:12345", "", AddressProblem::HasColon, "port field"},
        {"IPv6 literal", "::1", "12345", AddressProblem::HasColon, "IPv6"},
        {"path after the host", "pc.local/chat", "12345", AddressProblem::BadHostName, "not a valid host name"},
        {"user part", "me@pc", "12345", AddressProblem::BadHostName, "not a valid host name"},
        {"label starts with hyphen", "-pc.lan", "12345", AddressProblem::BadHostName, "not a valid host name"},
        {"label ends with hyphen", "pc-.lan", "12345", AddressProblem::BadHostName, "not a valid host name"},
        {"empty label", "pc..lan", "12345", AddressProblem::BadHostName, "not a valid host name"},
        {"leading dot", ".pc", "12345", AddressProblem::BadHostName, "not a valid host name"},
        {"label of 64", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.lan", "1",
         AddressProblem::BadHostName, "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xE2\x80\xA6\""},
        {"empty port", "pc", "", AddressProblem::EmptyPort, "Enter the port"},
        {"blank port", "pc", "  ", AddressProblem::EmptyPort, "Enter the port"},
        {"port zero", "pc", "0", AddressProblem::BadPort, "from 1 to 65535"},
        {"port zeros only", "pc", "0000", AddressProblem::BadPort, "from 1 to 65535"},
        {"port above range", "pc", "65536", AddressProblem::BadPort, "from 1 to 65535"},
        {"port far above range", "pc", "99999999999999999999", AddressProblem::BadPort, "from 1 to 65535"},
        {"negative port", "pc", "-1", AddressProblem::BadPort, "from 1 to 65535"},
        {"signed port", "pc", "+80", AddressProblem::BadPort, "from 1 to 65535"},
        {"port with letters", "pc", "80a", AddressProblem::BadPort, "from 1 to 65535"},
        {"non-ASCII digits", "pc", "\xD9\xA8\xD9\xA0", AddressProblem::BadPort, "from 1 to 65535"},
        {"host checked before port", "1.2.3.999", "0", AddressProblem::BadIPv4, "1.2.3.999"},
    };
    for (const Refused& row : rows) {
        const PeerAddressParse parsed = parsePeerAddress(QString::fromUtf8(row.host), QString::fromUtf8(row.port));
        EXPECT_FALSE(parsed.address.has_value()) << row.row;
        ASSERT_TRUE(parsed.problem.has_value()) << row.row;
        EXPECT_EQ(*parsed.problem, row.problem) << row.row;
        // Only a fragment is checked, so the wording around it is free to change.
        EXPECT_TRUE(parsed.message.contains(QString::fromUtf8(row.says))) << row.row << ": " << parsed.message.toStdString();
    }
}

TEST(PeerAddress, TheRecordIsNamedByTheTypedAddress)
{
    // The blanks around the host are trimmed before use.
    const PeerAddressParse parsed = parsePeerAddress(QStringLiteral(" Annas-MacBook.local "), QStringLiteral("40321"));
    ASSERT_TRUE(parsed.address.has_value());
    const Timestamp seen = Timestamp::local(2026, 12, 16, 2, 30, 0, 0);
    // The device takes "unknown" as its room code, the host as its ip, the label as its name and a
    // fixed device type, with lastSeen as passed in.
    const DeviceInfo device = parsed.address->toDevice(seen);
    EXPECT_EQ(device, DeviceInfo({.roomCode = QStringLiteral("unknown"),
                                  .ip = QStringLiteral("Annas-MacBook.local"),
                                  .name = QStringLiteral("Annas-MacBook.local:40321"),
                                  .tcpPort = 40321,
                                  .lastSeen = seen,
                                  .deviceType = QStringLiteral("Неизвестно")}))
        << device.toString().toStdString();
}

}  // namespace
