// What a connection holds before its consumer takes it up, with the in-memory connection (which
// shares the holding logic with the WebSocket one, in the Connection base).
#include "platform/connection.h"

#include "support/fake_connection.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Records every signal of a connection as "bin:<bytes>", "text:<text>" or "done".
struct Recorder {
    QStringList seen;
    QObject context;
    explicit Recorder(Connection& c)
    {
        QObject::connect(&c, &Connection::binaryMessageReceived, &context, [this](const QByteArray& m) { seen << "bin:" + QString::fromLatin1(m); });
        QObject::connect(&c, &Connection::textMessageReceived, &context, [this](const QString& m) { seen << "text:" + m; });
        QObject::connect(&c, &Connection::done, &context, [this] { seen << QStringLiteral("done"); });
    }
};

}  // namespace

TEST(Connection, HoldsMessagesAndTheEndUntilTakenUpThenGivesThemInOrder)
{
    const struct {
        const char* row;
        bool peerCloses;
        QStringList expected;
    } rows[] = {
        {"peer stays", false, {"bin:1", "text:two", "bin:3"}},
        {"peer closes right after sending", true, {"bin:1", "text:two", "bin:3", "done"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        auto [mine, peer] = FakeConnection::pair();
        Recorder recorder(*mine);
        mine->receive("1");
        mine->receiveText(QStringLiteral("two"));
        mine->receive("3");
        if (row.peerCloses) {
            peer->close();
        }
        spinFor(30);
        EXPECT_TRUE(recorder.seen.isEmpty()) << "emitted before anyone took the connection up";
        EXPECT_EQ(mine->heldBytes(), 2 + 3 * qint64(sizeof(QChar)));

        mine->startReceiving();
        EXPECT_TRUE(recorder.seen.isEmpty()) << "emitted inside startReceiving, before the caller's step ended";
        ASSERT_TRUE(waitUntil([&] { return recorder.seen.size() == row.expected.size(); }));
        EXPECT_EQ(recorder.seen.join(' '), row.expected.join(' '));
        EXPECT_EQ(mine->heldBytes(), 0);
        if (!row.peerCloses) {
            // Arrivals from now on pass straight through, behind the held ones.
            mine->receive("4");
            EXPECT_EQ(recorder.seen.join(' '), (row.expected + QStringList{"bin:4"}).join(' '));
        }
        const auto seen = recorder.seen;
        mine->startReceiving();  // again: nothing is given twice
        spinFor(20);
        EXPECT_EQ(recorder.seen, seen);
    }
}

TEST(Connection, MoreThanTheBoundBeforeTakeUpIsDroppedLoggedAndClosed)
{
    LogCapture log;
    auto [mine, peer] = FakeConnection::pair();
    Recorder recorder(*mine);
    bool peerDone = false;
    QObject::connect(peer.get(), &Connection::done, [&] { peerDone = true; });
    peer->startReceiving();
    const QByteArray quarter(Connection::kMaxHeldBytes / 4, 'q');
    for (int i = 0; i < 4; ++i) {
        mine->receive(quarter);
    }
    EXPECT_EQ(mine->heldBytes(), Connection::kMaxHeldBytes) << "exactly the bound is still held";
    EXPECT_TRUE(mine->isOpen());
    mine->receive("x");
    EXPECT_EQ(mine->heldBytes(), 0) << "what was held is let go";
    EXPECT_FALSE(mine->isOpen());
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.connection")).join('\n').contains(QLatin1String("before anyone took up the connection")));
    ASSERT_TRUE(waitUntil([&] { return peerDone; })) << "the peer sees the connection end";

    // Nothing after the gap is given, but the end still reaches whoever takes it up.
    mine->receive("after the gap");
    mine->startReceiving();
    ASSERT_TRUE(waitUntil([&] { return !recorder.seen.isEmpty(); }));
    spinFor(20);
    EXPECT_EQ(recorder.seen.join(' '), QStringLiteral("done"));
}
