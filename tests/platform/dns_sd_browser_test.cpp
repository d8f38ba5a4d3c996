/*
 * Covers the DNS-SD side of the platform layer in three parts. A table of hand-built TXT records
 * is fed to parseTxtRecord, and each row is checked for the parsed map and for whether a problem
 * was reported. The native browser is started against a D-Bus system bus address where nothing
 * listens and must fail promptly. The shared default browser must be one object for everyone who
 * holds it. The NoDaemonTest fixture swaps the bus address in SetUp and restores it in TearDown,
 * so the change stays within its test.
 */
#include "platform/dns_sd_browser.h"
#include "platform/dns_sd_browser_native.h"

#include "support/test_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

using Txt = QMap<QString, QByteArray>;

// Builds TXT wire data: each string is preceded by one byte holding its length, so {"room=r1"}
// becomes a byte 7 followed by the seven bytes of "room=r1". Each string must therefore be at most
// 255 bytes.
QByteArray txt(std::initializer_list<QByteArray> strings)
{
    QByteArray data;
    for (const QByteArray& s : strings) {
        data.append(char(s.size()));
        data.append(s);
    }
    return data;
}

// One parsing case. The malformed flag only says whether a problem must be reported; the expected
// map still lists the entries that survive.
struct TxtRow {
    const char* name;
    QByteArray data;
    Txt expected;
    bool malformed;
};

class TxtRecordTest : public ::testing::TestWithParam<TxtRow> {};

TEST_P(TxtRecordTest, ParsesWellFormedEntriesAndReportsTheRest)
{
    QString problem;
    EXPECT_EQ(parseTxtRecord(GetParam().data, &problem), GetParam().expected);
    // A problem text must be set exactly when the row is marked malformed.
    EXPECT_EQ(!problem.isEmpty(), GetParam().malformed) << problem.toStdString();
}

// Rows are named by their name field for test output. In the last row, the length byte claims 9
// bytes but only the 5 of "name=" follow, so parsing stops there and keeps the earlier room entry.
INSTANTIATE_TEST_SUITE_P(
    Records, TxtRecordTest,
    ::testing::Values(
        TxtRow{"Empty", {}, {}, false},
        TxtRow{"SingleEmptyString", QByteArray(1, '\0'), {}, false},
        TxtRow{"NameAndRoom", txt({"name=Анна", "room=r1"}),
               {{"name", QByteArray("Анна")}, {"room", "r1"}}, false},
        TxtRow{"ValueMayHoldEqualsAndAnyByte", txt({QByteArray("k=a=b\xff\0", 7)}),
               {{"k", QByteArray("a=b\xff\0", 5)}}, false},
        TxtRow{"KeyWithoutEqualsIsPresentWithNoValue", txt({"flag"}), {{"flag", {}}}, false},
        TxtRow{"KeysAreCaseInsensitive", txt({"NAME=x"}), {{"name", "x"}}, false},
        TxtRow{"FirstOfARepeatedKeyWins", txt({"name=first", "Name=second"}), {{"name", "first"}}, false},
        TxtRow{"EmptyKeySkipped", txt({"=orphan", "room=r"}), {{"room", "r"}}, true},
        TxtRow{"NonAsciiKeySkipped", txt({"имя=x", "room=r"}), {{"room", "r"}}, true},
        TxtRow{"LengthPastTheEndKeepsEarlierEntries", txt({"room=r"}) + QByteArray("\x09name=", 6),
               {{"room", "r"}}, true}),
    [](const ::testing::TestParamInfo<TxtRow>& info) { return std::string(info.param.name); });

// Points the library at a bus where no daemon can answer, whatever runs on this machine, so the
// test never reaches a real network.
class NoDaemonTest : public ::testing::Test {
protected:
    // DBUS_SYSTEM_BUS_ADDRESS is pointed at a socket path that does not exist, so the library gets
    // no answer from any daemon.
    void SetUp() override
    {
        _saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/wayfern-test-no-bus");
    }
    void TearDown() override { qputenv("DBUS_SYSTEM_BUS_ADDRESS", _saved); }

private:
    QByteArray _saved;
};

// Starting must throw an Error that names the service type and carries the library's error code.
// It must do so without emitting any event and without leaving the browser in the browsing state.
TEST_F(NoDaemonTest, StartFailsAtOnceWithTheLibraryErrorAndLeavesNothingRunning)
{
    NativeDnsSdBrowser browser;
    QList<DnsSdEvent> events;
    auto subscription = browser.stream().listen([&](const DnsSdEvent& e) { events << e; });
    QElapsedTimer timer;
    timer.start();
    try {
        await(browser.startBrowsing(QStringLiteral("_p2ptransfer._tcp.")));
        FAIL() << "browsing started without a daemon";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("_p2ptransfer._tcp."))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("-65537"))) << e.message().toStdString();
    }
    // Under 5 s means the failure came at once rather than after waiting out a timeout.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(browser.isBrowsing());
    // Stopping after a failed start must still complete. The 50 ms spin gives any queued event a
    // chance to arrive before events is checked.
    await(browser.stopBrowsing());
    spinFor(50);
    EXPECT_TRUE(events.isEmpty());
}

// While one reference is held, a second call returns the same object.
TEST(DefaultDnsSdBrowser, IsOneInstanceWhileHeld)
{
    auto first = defaultDnsSdBrowser();
    auto second = defaultDnsSdBrowser();
    EXPECT_EQ(first.get(), second.get());
}

}  // namespace
