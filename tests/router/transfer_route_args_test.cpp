/*
 * Tests TransferRouteArgs as a value type. Equality compares the DeviceInfo by value, lastSeen
 * included, and the socket by pointer identity. The hash xors a record part with a part taken from
 * the socket's address, so it agrees with equality and works as a QSet key. The key is always
 * absent, and the text form lists the key, the device and the socket, with null for a missing
 * socket.
 */
#include "router/transfer_route_args.h"

#include "support/fake_connection.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// The microsecond field is nonzero, so a one-microsecond shift in lastSeen is a real difference.
const Timestamp kSeen = Timestamp::local(2026, 12, 16, 10, 0, 0, 123456);

// The defaults give records that are equal by value on each call.
DeviceInfo device(const QString& ip = QStringLiteral("192.168.1.20"), Timestamp seen = kSeen,
                  const QString& name = QStringLiteral("Ноутбук"))
{
    return DeviceInfo({.roomCode = QStringLiteral("room"),
                       .ip = ip,
                       .name = name,
                       .tcpPort = 40123,
                       .lastSeen = seen,
                       .deviceType = QStringLiteral("ПК")});
}

struct EqualityRow {
    const char* name;
    DeviceInfo otherDevice;
    bool sameSocket;
    bool equal;
};

TEST(TransferRouteArgs, EqualityIsByRecordValueAndSocketIdentity)
{
    const std::shared_ptr<Connection> socket = FakeConnection::single();
    // A second fake connection is a separate object, so it differs by identity.
    const std::shared_ptr<Connection> otherSocket = FakeConnection::single();
    const EqualityRow rows[] = {
        {"equal record, same socket", device(), true, true},
        {"equal record built anew, same socket", device(QStringLiteral("192.168.1.20")), true, true},
        {"equal record, another socket", device(), false, false},
        {"record differing only in lastSeen", device(QStringLiteral("192.168.1.20"), kSeen.plusMicroseconds(1)), true,
         false},
        {"record differing in ip", device(QStringLiteral("192.168.1.21")), true, false},
        {"record differing in name", device(QStringLiteral("192.168.1.20"), kSeen, QStringLiteral("Другой")), true,
         false},
    };
    // Both orders are checked for symmetry, and hashes only for equal rows, since unequal values
    // may share a hash.
    for (const EqualityRow& row : rows) {
        SCOPED_TRACE(row.name);
        const TransferRouteArgs a(device(), socket);
        const TransferRouteArgs b(row.otherDevice, row.sameSocket ? socket : otherSocket);
        EXPECT_EQ(a == b, row.equal);
        EXPECT_EQ(b == a, row.equal);
        if (row.equal) {
            EXPECT_EQ(a.hash(), b.hash());
            EXPECT_EQ(qHash(a), qHash(b));
        }
    }
}

TEST(TransferRouteArgs, HashIsTheXorOfKeyRecordAndSocketIdentity)
{
    const std::shared_ptr<Connection> socket = FakeConnection::single();
    const TransferRouteArgs args(device(), socket);
    const TransferRouteArgs withOtherSocket(device(), FakeConnection::single());
    // Only the socket part differs, so the xor of the two hashes is the xor of the socket parts.
    EXPECT_EQ(args.hash() ^ withOtherSocket.hash(),
              qHash(quintptr(socket.get())) ^ qHash(quintptr(withOtherSocket.socket().get())));
    const TransferRouteArgs withOtherRecord(device(QStringLiteral("10.0.0.9")), socket);
    EXPECT_EQ(args.hash() ^ withOtherRecord.hash(), qHash(device()) ^ qHash(device(QStringLiteral("10.0.0.9"))));
    // Usable as a hash key: equal arguments collapse, different sockets do not.
    QSet<TransferRouteArgs> set{args, TransferRouteArgs(device(), socket), withOtherSocket};
    EXPECT_EQ(set.size(), 2);
}

TEST(TransferRouteArgs, KeyIsAbsentAndTextFormNamesEveryPart)
{
    auto socket = FakeConnection::single();
    const TransferRouteArgs args(device(), socket);
    // No key is ever set, which the text form prints as key: null.
    EXPECT_FALSE(args.key().has_value());
    EXPECT_EQ(args.toString(), QStringLiteral("TransferRouteArgs{key: null, deviceInfo: ") + device().toString() +
                                   QStringLiteral(", socket: ") + socket->describe() + QStringLiteral("}"));
    EXPECT_TRUE(args.toString().startsWith(QStringLiteral("TransferRouteArgs{key: null, deviceInfo: DeviceInfo(")));
    // A null socket prints as null instead of calling describe.
    EXPECT_EQ(TransferRouteArgs(device(), nullptr).toString(),
              QStringLiteral("TransferRouteArgs{key: null, deviceInfo: ") + device().toString() +
                  QStringLiteral(", socket: null}"));
}

}  // namespace
