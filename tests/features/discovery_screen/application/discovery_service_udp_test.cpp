// ctest: RESOURCE_LOCK beacon_port
#include "features/discovery_screen/application/discovery_service_udp.h"

#include "support/fake_platform.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Builds a service over fake network, device-name and clock sources and records every peer
// snapshot it emits. Unless told otherwise, the beacon interval is one hour (3,600,000 ms).
struct Fixture {
    std::shared_ptr<FakeNetworkInfo> network = std::make_shared<FakeNetworkInfo>(QStringLiteral("127.0.0.1"),
                                                                                 QStringLiteral("255.0.0.0"));
    std::shared_ptr<FakeDeviceName> names = std::make_shared<FakeDeviceName>(QStringLiteral("Рабочий ПК"));
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<DiscoveryServiceUdp> service;
    QList<QList<DeviceInfo>> snapshots;
    // Kept for the fixture's lifetime, so the listener stays registered while the test runs.
    Subscription subscription;

    // Tests that do not look at beacons push them out of the way, so their own beacon never
    // lands in a table they count.
    explicit Fixture(int beaconIntervalMs = 3'600'000)
    {
        service = std::make_unique<DiscoveryServiceUdp>(DiscoveryServiceUdp::Deps{
            .network = network, .deviceName = names, .clock = clock, .beaconIntervalMs = beaconIntervalMs});
        subscription = service->stream().listen([this](const QList<DeviceInfo>& s) { snapshots.append(s); });
    }
    ~Fixture()
    {
        // Stops the service when the fixture goes away, so its sockets and timers do not carry
        // over into the next test on the shared beacon port.
        await(service->stop());
    }
    void start(const QString& room = QStringLiteral("my-room"), qint64 port = 4242)
    {
        await(service->start(room, port));
    }
};

// Sends from a socket bound to 127.0.0.1 so the sender's address is known.
void sendDatagram(const QByteArray& payload)
{
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    // An ASSERT_* inside a void helper returns only from the helper; the calling test goes on but
    // is marked failed.
    ASSERT_EQ(sender.writeDatagram(payload, QHostAddress::LocalHost, DiscoveryServiceUdp::kBeaconPort), payload.size());
    // Waits up to a second so the datagram is actually written before the socket is destroyed.
    sender.waitForBytesWritten(1000);
}

// A beacon whose "room" is an array nested as deep as `bytes` allows.
QByteArray deeplyNested(qsizetype bytes)
{
    const QByteArray head = R"({"port":1,"name":"n","type":"t","room":)";
    // head is 39 bytes. For bytes = 100, depth = (100 - 39 - 1) / 2 = 30, giving 39 + 30 + 30 + 1
    // = 100 bytes. An odd remainder rounds down and leaves the result one byte short.
    const qsizetype depth = (bytes - head.size() - 1) / 2;
    return head + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
}

QByteArray beacon(const char* room, const char* port = "80")
{
    // port is raw text spliced in without quotes, so callers pass JSON number text.
    return QByteArray(R"({"room":")") + room + R"(","port":)" + port + R"(,"name":"n","type":"ПК"})";
}

}  // namespace

TEST(CalcBroadcast, ComputesTheSubnetBroadcastOrFallsBack)
{
    const struct {
        const char* row;
        std::optional<QString> ip;
        std::optional<QString> mask;
        const char* expected;  // nullptr: start fails
    } rows[] = {
        {"class C", QStringLiteral("192.168.1.37"), QStringLiteral("255.255.255.0"), "192.168.1.255"},
        {"/20", QStringLiteral("10.1.2.3"), QStringLiteral("255.255.240.0"), "10.1.15.255"},
        {"extra parts ignored", QStringLiteral("10.1.2.3.7"), QStringLiteral("255.255.255.0.1"), "10.1.2.255"},
        {"no address (wired only)", std::nullopt, QStringLiteral("255.255.255.0"), "255.255.255.255"},
        {"no mask", QStringLiteral("192.168.1.37"), std::nullopt, "255.255.255.255"},
        {"IPv6 text", QStringLiteral("fe80::1"), QStringLiteral("255.255.255.0"), nullptr},
        {"short mask", QStringLiteral("192.168.1.37"), QStringLiteral("255.255.255"), nullptr},
        {"octet over 255", QStringLiteral("192.168.1.300"), QStringLiteral("255.255.255.0"), nullptr},
        {"not a number", QStringLiteral("192.168.x.1"), QStringLiteral("255.255.255.0"), nullptr},
    };
    for (const auto& row : rows) {
        auto network = std::make_shared<FakeNetworkInfo>(row.ip, row.mask);
        // Only the network source is supplied, since the broadcast calculation is all this loop
        // exercises.
        DiscoveryServiceUdp service(DiscoveryServiceUdp::Deps{.network = network});
        if (row.expected) {
            const auto targets = await(service._calcBroadcast());
            ASSERT_EQ(targets.size(), 1) << row.row;
            EXPECT_EQ(targets.first().toString(), QString::fromLatin1(row.expected)) << row.row;
        } else {
            EXPECT_THROW(await(service._calcBroadcast()), Error) << row.row;
        }
    }
}

TEST(DiscoveryServiceUdp, FailedBroadcastCalculationFailsStartBeforeAnythingIsBound)
{
    Fixture f;
    // IPv6 text makes the broadcast calculation throw, so start fails.
    f.network->address = QStringLiteral("fe80::1");
    EXPECT_THROW(f.start(), Error);
    EXPECT_FALSE(f.service->isRunning());
    // Nothing was bound: the port is still free for a socket that does not share it.
    QUdpSocket exclusive;
    // An exclusive bind succeeds only if the service left the beacon port unbound.
    EXPECT_TRUE(exclusive.bind(QHostAddress::AnyIPv4, DiscoveryServiceUdp::kBeaconPort, QUdpSocket::DontShareAddress));
}

TEST(DiscoveryServiceUdp, SendsTheExactBeaconBytesToTheSubnetBroadcastEverySecond)
{
    QUdpSocket receiver;
    // Binds with shared-address flags so the service can bind the same beacon port alongside this
    // receiver.
    ASSERT_TRUE(receiver.bind(QHostAddress::AnyIPv4, DiscoveryServiceUdp::kBeaconPort,
                              QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    LogCapture log;
    // Uses the real interval instead of the fixture's one hour, so beacons actually go out during
    // the test.
    Fixture f(DiscoveryServiceUdp::kBeaconIntervalMs);
    QElapsedTimer sinceStart;
    sinceStart.start();
    f.start(QStringLiteral("комната"), 51234);
    EXPECT_TRUE(log.contains(QStringLiteral("[UDP] started. Targets: [127.255.255.255]")));

    ASSERT_TRUE(waitUntil([&] { return receiver.hasPendingDatagrams(); }, 4000));
    // Allows 900 ms rather than 1000 ms to leave slack for timer precision.
    EXPECT_GE(sinceStart.elapsed(), 900) << "the first beacon leaves one period after start";
    const QNetworkDatagram datagram = receiver.receiveDatagram();
    // Fields appear in the order room, port, name, type, with strings in UTF-8 and the port as a
    // bare number.
    EXPECT_EQ(datagram.data(), QByteArray(R"({"room":"комната","port":51234,"name":"Рабочий ПК","type":"ПК"})"));
    EXPECT_EQ(datagram.destinationPort(), DiscoveryServiceUdp::kBeaconPort);

    // Its own beacon comes back and is recorded under its own address and room.
    ASSERT_TRUE(waitUntil([&] { return !f.snapshots.isEmpty(); }));
    // With no other senders, the only entry is the service's own beacon.
    const DeviceInfo own = f.snapshots.last().first();
    EXPECT_EQ(own.ip(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(own.roomCode(), QStringLiteral("комната"));
    EXPECT_EQ(own.tcpPort(), 51234);
    EXPECT_EQ(own.name(), QStringLiteral("Рабочий ПК"));
    EXPECT_EQ(f.service->peers().size(), 1);
}

TEST(DiscoveryServiceUdp, RefusesMalformedBeaconsAndKeepsListening)
{
    LogCapture log;
    Fixture f;
    f.start();

    // Each row must be refused and logged once under wayfern.udp; none of them may add a peer or
    // emit a snapshot.
    const struct {
        const char* row;
        QByteArray payload;
    } bad[] = {
        {"not UTF-8", QByteArray("{\"room\":\"\xff\xfe\",\"port\":1,\"name\":\"n\",\"type\":\"t\"}")},
        {"not JSON", QByteArray("room=1")},
        {"array", QByteArray(R"([1,2,3])")},
        {"number", QByteArray("42")},
        {"three keys", QByteArray(R"({"room":"r","port":1,"name":"n"})")},
        {"room not a string", QByteArray(R"({"room":7,"port":1,"name":"n","type":"t"})")},
        {"null name", QByteArray(R"({"room":"r","port":1,"name":null,"type":"t"})")},
        {"nested object", QByteArray(R"({"room":{"a":1},"port":1,"name":"n","type":"t"})")},
        {"port a string", QByteArray(R"({"room":"r","port":"80","name":"n","type":"t"})")},
        {"port beyond 64 bits", QByteArray(R"({"room":"r","port":1e300,"name":"n","type":"t"})")},
        {"port overflowing to infinity", QByteArray(R"({"room":"r","port":1e999,"name":"n","type":"t"})")},
        {"unsigned port above 2^63", QByteArray(R"({"room":"r","port":18446744073709551615,"name":"n","type":"t"})")},
        {"64 KiB payload", QByteArray(60000, 'x')},
        {"port NaN", QByteArray(R"({"room":"r","port":NaN,"name":"n","type":"t"})")},
        {"port Infinity", QByteArray(R"({"room":"r","port":-Infinity,"name":"n","type":"t"})")},
        {"port of 60000 digits", QByteArray(R"({"room":"r","name":"n","type":"t","port":)") + QByteArray(60000, '9') + "}"},
        {"room nested 65000 deep, the largest datagram", deeplyNested(DiscoveryServiceUdp::kMaxDatagramBytes)},
        {"overlong UTF-8", QByteArray("{\"room\":\"\xC0\xAF\",\"port\":1,\"name\":\"n\",\"type\":\"t\"}")},
        {"UTF-8 encoded surrogate", QByteArray("{\"room\":\"\xED\xA0\x80\",\"port\":1,\"name\":\"n\",\"type\":\"t\"}")},
        {"escaped lone surrogate", QByteArray(R"({"room":"\ud800","port":1,"name":"n","type":"t"})")},
        {"object followed by garbage", QByteArray(R"({"room":"r","port":1,"name":"n","type":"t"}x)")},
        {"two objects", QByteArray(R"({"room":"r","port":1,"name":"n","type":"t"}{})")},
        {"empty", QByteArray()},
        {"NUL bytes", QByteArray(64, '\0')},
    };
    for (const auto& row : bad) {
        sendDatagram(row.payload);
    }
    // A valid beacon with its keys in another order, an extra member and a fractional port; it is
    // the only datagram here that should reach the table.
    sendDatagram(R"({"type":"Телефон","name":"phone","port":80.9,"room":"good","extra":true})");

    ASSERT_TRUE(waitUntil([&] { return !f.snapshots.isEmpty(); }));
    // Extra time lets a wrongly accepted datagram show up as a second snapshot.
    spinFor(100);
    ASSERT_EQ(f.snapshots.size(), 1) << "refused datagrams emit nothing";
    const QList<DeviceInfo> peers = f.service->peers();
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers.first().roomCode(), QStringLiteral("good"));
    EXPECT_EQ(peers.first().tcpPort(), 80) << "a port of 80.9 is truncated";
    EXPECT_EQ(peers.first().deviceType(), QStringLiteral("Телефон"));
    // The count equals the number of bad rows, so the accepted beacon logs nothing under that
    // category.
    EXPECT_EQ(log.linesOf(QStringLiteral("wayfern.udp")).size(), int(std::size(bad))) << "each refusal is logged";
}

TEST(ReadBeacon, AcceptsWhatASenderCouldMeanAndRefusesEveryOtherShape)
{
    using Beacon = DiscoveryServiceUdp::Beacon;
    // The port must fit in qint64. 9223372036854775807 is accepted, while 2^63 and 9.3e18 (above
    // the qint64 maximum of about 9.22e18) are refused. Fractions truncate toward zero, so -80.9
    // becomes -80, and with a repeated key the last value wins.
    const struct {
        const char* row;
        QByteArray payload;
        std::optional<Beacon> accepted;
        const char* refusal = nullptr;  // part of the reason
    } rows[] = {
        {"as this program writes it", DiscoveryServiceUdp::beaconPayload(QStringLiteral("комната"), 51234, QStringLiteral("ПК 1"), QStringLiteral("ПК")),
         Beacon{QStringLiteral("комната"), 51234, QStringLiteral("ПК 1"), QStringLiteral("ПК")}},
        {"any order, extra members, whitespace", QByteArray(R"( { "type":"t" , "x":[{"y":null}], "name":"n","port":7,"room":"r" } )"),
         Beacon{"r", 7, "n", "t"}},
        {"fraction truncated toward zero", QByteArray(R"({"room":"r","port":-80.9,"name":"n","type":"t"})"), Beacon{"r", -80, "n", "t"}},
        {"largest 64-bit port", QByteArray(R"({"room":"r","port":9223372036854775807,"name":"n","type":"t"})"),
         Beacon{"r", std::numeric_limits<qint64>::max(), "n", "t"}},
        {"smallest 64-bit port", QByteArray(R"({"room":"r","port":-9223372036854775808,"name":"n","type":"t"})"),
         Beacon{"r", std::numeric_limits<qint64>::min(), "n", "t"}},
        {"escaped NUL and emoji", QByteArray(R"({"room":"a\u0000b","port":1,"name":"\ud83d\ude00","type":"t"})"),
         Beacon{QString::fromUtf16(u"a\0b", 3), 1, QStringLiteral("😀"), "t"}},
        {"a repeated key counts once, the last", QByteArray(R"({"room":"a","room":"b","port":1,"name":"n","type":"t"})"), Beacon{"b", 1, "n", "t"}},
        {"port 2^63", QByteArray(R"({"room":"r","port":9223372036854775808,"name":"n","type":"t"})"), std::nullopt, "\"port\""},
        {"port 2^63 as a float", QByteArray(R"({"room":"r","port":9.3e18,"name":"n","type":"t"})"), std::nullopt, "\"port\""},
        {"port NaN", QByteArray(R"({"room":"r","port":NaN,"name":"n","type":"t"})"), std::nullopt, "not JSON"},
        {"port true", QByteArray(R"({"room":"r","port":true,"name":"n","type":"t"})"), std::nullopt, "\"port\""},
        {"port null", QByteArray(R"({"room":"r","port":null,"name":"n","type":"t"})"), std::nullopt, "\"port\""},
        {"type missing", QByteArray(R"({"room":"r","port":1,"name":"n"})"), std::nullopt, "no \"type\""},
        {"name an object", QByteArray(R"({"room":"r","port":1,"name":{},"type":"t"})"), std::nullopt, "strings"},
        {"not UTF-8", QByteArray("{\"room\":\"\xFF\",\"port\":1,\"name\":\"n\",\"type\":\"t\"}"), std::nullopt, "not UTF-8"},
        {"a string", QByteArray(R"("room")"), std::nullopt, "not a JSON object"},
        {"deeply nested room", deeplyNested(DiscoveryServiceUdp::kMaxDatagramBytes), std::nullopt, "strings"},
        {"longer than a datagram", QByteArray(DiscoveryServiceUdp::kMaxDatagramBytes + 1, ' '), std::nullopt, "longer than any UDP datagram"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // readBeacon yields a variant holding either a Beacon or a QString refusal reason, which
        // get_if separates below.
        const auto read = DiscoveryServiceUdp::readBeacon(row.payload);
        if (row.accepted) {
            const auto* beacon = std::get_if<Beacon>(&read);
            // If the row was refused unexpectedly, the refusal reason is printed.
            ASSERT_NE(beacon, nullptr) << std::get<QString>(read).toStdString();
            EXPECT_EQ(beacon->room, row.accepted->room);
            EXPECT_EQ(beacon->port, row.accepted->port);
            EXPECT_EQ(beacon->name, row.accepted->name);
            EXPECT_EQ(beacon->type, row.accepted->type);
        } else {
            const auto* refusal = std::get_if<QString>(&read);
            ASSERT_NE(refusal, nullptr) << "accepted";
            EXPECT_TRUE(refusal->contains(QLatin1String(row.refusal))) << refusal->toStdString();
        }
    }
}

TEST(DiscoveryServiceUdp, TableIsKeyedByAddressAndRoom)
{
    Fixture f;
    f.start();
    sendDatagram(beacon("a", "1000"));
    sendDatagram(beacon("a", "2000"));
    sendDatagram(beacon("b", "3000"));
    // Every accepted beacon emits a snapshot, including the one that only replaces an existing
    // entry.
    ASSERT_TRUE(waitUntil([&] { return f.snapshots.size() == 3; }));
    const QList<DeviceInfo> last = f.snapshots.last();
    ASSERT_EQ(last.size(), 2);
    // Entries keep the order in which they were first inserted, so the replaced "a" entry stays
    // ahead of "b".
    EXPECT_EQ(last[0].roomCode(), QStringLiteral("a"));
    EXPECT_EQ(last[0].tcpPort(), 2000) << "the later beacon replaces the entry in place";
    EXPECT_EQ(last[1].roomCode(), QStringLiteral("b"));
    EXPECT_EQ(f.snapshots[0].size(), 1) << "a snapshot already delivered never changes";
}

TEST(DiscoveryServiceUdp, PurgeDropsPeersSilentStrictlyMoreThanFiveSeconds)
{
    LogCapture log;
    Fixture f;
    f.start();
    sendDatagram(beacon("a"));
    sendDatagram(beacon("b"));
    ASSERT_TRUE(waitUntil([&] { return f.snapshots.size() == 2; }));

    // The fake clock moves exactly 5,000,000 µs, and _purge is called directly instead of waiting
    // for a timer.
    f.clock->advanceMicroseconds(5'000'000);
    f.service->_purge();
    spinFor(20);
    EXPECT_EQ(f.service->peers().size(), 2) << "exactly five seconds stays";
    EXPECT_EQ(f.snapshots.size(), 2) << "a purge that removes nothing emits nothing";

    // One more microsecond makes the silence 5,000,001 µs, so both peers are dropped.
    f.clock->advanceMicroseconds(1);
    f.service->_purge();
    ASSERT_TRUE(waitUntil([&] { return f.snapshots.size() == 3; }));
    spinFor(20);
    EXPECT_EQ(f.snapshots.size(), 3) << "one snapshot per purge";
    EXPECT_TRUE(f.snapshots.last().isEmpty());
    // Each removed peer is logged once, as address:room.
    EXPECT_EQ(log.count(QStringLiteral("[UDP] purged → 127.0.0.1:a")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[UDP] purged → 127.0.0.1:b")), 1);
}

TEST(DiscoveryServiceUdp, StopEmptiesTheTableWithoutEmitting)
{
    Fixture f;
    f.start();
    sendDatagram(beacon("a"));
    ASSERT_TRUE(waitUntil([&] { return f.snapshots.size() == 1; }));
    // Stopping clears peers() without emitting; the spin below gives any stray emission time to
    // arrive.
    await(f.service->stop());
    spinFor(30);
    EXPECT_TRUE(f.service->peers().isEmpty());
    EXPECT_EQ(f.snapshots.size(), 1);
    EXPECT_EQ(f.snapshots.last().size(), 1) << "the listener's last snapshot still lists the old peer";
    EXPECT_FALSE(f.service->isRunning());
}

TEST(DiscoveryServiceUdp, DeviceNameFallsBackAndTypeIsPc)
{
    Fixture f;
    EXPECT_EQ(await(f.service->getDeviceName()), QStringLiteral("Рабочий ПК"));
    // With the name source failing, getDeviceName returns a fixed fallback name instead of
    // throwing.
    f.names->fails = true;
    EXPECT_EQ(await(f.service->getDeviceName()), QStringLiteral("Неизвестное устройство"));
    // The device type is this constant string, whatever the name source does.
    EXPECT_EQ(await(f.service->getDeviceType()), QStringLiteral("ПК"));
}

TEST(DiscoveryServiceUdp, SecondStartFailsBecauseTheNameIsAlreadySet)
{
    Fixture f;
    f.start();
    // A new mask makes the second start compute a different broadcast target from the first.
    f.network->subnetMask = QStringLiteral("255.255.0.0");
    try {
        f.start();
        FAIL() << "a second start must fail";
    } catch (const Error& e) {
        // The error message names _myName, the field the first start already set.
        EXPECT_TRUE(e.message().contains(QStringLiteral("_myName")));
    }
    EXPECT_TRUE(f.service->isRunning()) << "the first start's sockets and timers keep running";
    EXPECT_EQ(f.service->targets().first().toString(), QStringLiteral("127.0.255.255"));
}
