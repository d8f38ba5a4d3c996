// ctest: LABELS multihost
// ctest: TIMEOUT 240
// Against real avahi-daemons on two private hosts made by tests/platform/dns_sd_multihost.sh: the
// outer test runs that script, which runs this binary's DnsSdMultiHostInner tests on host 2 while
// host 1 publishes a service.
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "platform/dns_sd_browser_native.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Inner tests run only when the role variable equals "browser"; anywhere else they skip.
bool onPrivateHost()
{
    return qEnvironmentVariable("WAYFERN_MULTIHOST_ROLE") == QLatin1String("browser");
}

// Reads a value the script passes in the environment. An unset variable gives an empty string, so
// the comparisons that use it fail rather than skip.
QString expected(const char* name)
{
    return qEnvironmentVariable(name);
}

TEST(DnsSdMultiHost, AControllerListsAServicePublishedOnAnotherHost)
{
    const QString sourceDir = qEnvironmentVariable("WAYFERN_SOURCE_DIR");
    if (sourceDir.isEmpty()) {
        GTEST_SKIP() << "WAYFERN_SOURCE_DIR is not set (run through ctest)";
    }
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    // The path of this test binary is passed to the script so that it can run the inner tests on
    // the second host.
    script.start(QStringLiteral("/bin/bash"), {sourceDir + QStringLiteral("/tests/platform/dns_sd_multihost.sh"),
                                               QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(script.waitForStarted());
    // Below the CTest timeout, so that the script still gets to remove its hosts.
    if (!waitUntil([&] { return script.state() == QProcess::NotRunning; }, 180'000)) {
        script.terminate();
        script.waitForFinished(10'000);
        FAIL() << "the multi-host run did not finish:\n" << script.readAll().toStdString();
    }
    const QByteArray output = script.readAll();
    // Exit code 77 from a normal exit is taken as a skip, with the script's trimmed output as the
    // reason.
    if (script.exitStatus() == QProcess::NormalExit && script.exitCode() == 77) {
        GTEST_SKIP() << output.trimmed().toStdString();
    }
    // Any other outcome must be a normal exit with code 0; otherwise the script's full output is
    // shown.
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
}

TEST(DnsSdMultiHostInner, TheControllerListsThePublishedServiceWithItsTxtNameAndPort)
{
    if (!onPrivateHost()) {
        GTEST_SKIP() << "runs only on a private host made by dns_sd_multihost.sh";
    }
    // This uses the real discovery stack: a UDP discovery service, a WebSocket server and a
    // WebSocket client. startServer yields the listening port, which start then advertises
    // together with this host's name.
    auto udp = std::make_shared<DiscoveryServiceUdp>();
    auto server = std::make_shared<WsServer>();
    DiscoveryController controller(std::make_shared<WsClient>(), server, udp);
    const int port = await(controller.startServer());
    await(controller.start(QSysInfo::machineHostName(), port));

    const QString host = expected("WAYFERN_MULTIHOST_PEER_HOST");
    // Scans the controller's current peer list for the entry whose ip equals the publisher host
    // value from the environment, and returns a copy of it.
    auto find = [&]() -> std::optional<DeviceInfo> {
        for (const DeviceInfo& peer : controller.peers().peek()) {
            if (peer.ip() == host) {
                return peer;
            }
        }
        return std::nullopt;
    };
    // The peer may take up to 30 s to show up. Its fields are then checked against the values the
    // script published.
    ASSERT_TRUE(waitUntil([&] { return find().has_value(); }, 30'000)) << "nothing found at " << host.toStdString();
    const DeviceInfo peer = *find();
    EXPECT_EQ(peer.name(), expected("WAYFERN_MULTIHOST_NAME"));
    EXPECT_EQ(peer.roomCode(), expected("WAYFERN_MULTIHOST_ROOM"));
    // The port arrives as text in the environment and is compared as an integer.
    EXPECT_EQ(peer.tcpPort(), expected("WAYFERN_MULTIHOST_PORT").toLongLong());
    EXPECT_EQ(peer.deviceType(), QStringLiteral("ПК"));
    // The name must differ from this host's own name, so the listed peer cannot be this
    // controller's own advertisement.
    EXPECT_NE(peer.name(), QSysInfo::machineHostName());
    // The 100 ms spin lets work queued by dispose run before the controller and its services are
    // destroyed.
    controller.dispose();
    spinFor(100);
}

// Runs after the controller test: it ends the publisher.
TEST(DnsSdMultiHostInner, AnAdvertisedServiceIsReportedAgainUntilItIsWithdrawn)
{
    if (!onPrivateHost()) {
        GTEST_SKIP() << "runs only on a private host made by dns_sd_multihost.sh";
    }
    // A bare browser is used without the controller. Resolved events are collected as reports and
    // Error events as error texts; other kinds are ignored.
    NativeDnsSdBrowser browser;
    QList<DnsSdService> reports;
    QStringList errors;
    auto subscription = browser.stream().listen([&](const DnsSdEvent& e) {
        if (e.kind == DnsSdEvent::Kind::Resolved) {
            reports << e.service;
        } else if (e.kind == DnsSdEvent::Kind::Error) {
            errors << e.error;
        }
    });
    await(browser.startBrowsing(QStringLiteral("_p2ptransfer._tcp.")));
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }, 30'000));
    const DnsSdService first = reports[0];
    // The first report must carry the instance name, host, port and TXT name that the script
    // published. The TXT value is compared as UTF-8 bytes.
    EXPECT_EQ(first.instanceName, expected("WAYFERN_MULTIHOST_INSTANCE"));
    EXPECT_EQ(first.hostName, expected("WAYFERN_MULTIHOST_PEER_HOST"));
    EXPECT_EQ(first.port, expected("WAYFERN_MULTIHOST_PORT").toUShort());
    EXPECT_EQ(first.txt.value(QStringLiteral("name")), expected("WAYFERN_MULTIHOST_NAME").toUtf8());

    // Still advertised: reported again within one report period.
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 2; }, NativeDnsSdBrowser::kReportIntervalMs + 2000));
    // The repeated report must be equal to the first one, field for field.
    EXPECT_EQ(reports.last(), first);

    // Withdrawn (avahi-publish says goodbye when it ends): the reports stop.
    const qint64 publisher = expected("WAYFERN_MULTIHOST_PUBLISHER_PID").toLongLong();
    ASSERT_GT(publisher, 0);
    ASSERT_EQ(::kill(pid_t(publisher), SIGTERM), 0);
    // The 3 s spin lets the withdrawal take effect before the report count is taken. No report may
    // then arrive during two more report periods.
    spinFor(3000);
    const qsizetype afterWithdrawal = reports.size();
    spinFor(2 * NativeDnsSdBrowser::kReportIntervalMs);
    EXPECT_EQ(reports.size(), afterWithdrawal) << "a withdrawn service was still reported";
    // The withdrawal must not surface as an error.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    await(browser.stopBrowsing());
}

// Runs last: it ends this host's daemon.
TEST(DnsSdMultiHostInner, ADaemonThatGoesAwayEndsBrowsingWithAnErrorAndNoBusyLoop)
{
    if (!onPrivateHost()) {
        GTEST_SKIP() << "runs only on a private host made by dns_sd_multihost.sh";
    }
    NativeDnsSdBrowser browser;
    QStringList errors;
    auto subscription = browser.stream().listen([&](const DnsSdEvent& e) {
        if (e.kind == DnsSdEvent::Kind::Error) {
            errors << e.error;
        }
    });
    await(browser.startBrowsing(QStringLiteral("_p2ptransfer._tcp.")));
    // The daemon's process id comes from the script; killing the daemon must end browsing on its
    // own, with no call to stopBrowsing.
    const qint64 daemon = expected("WAYFERN_MULTIHOST_DAEMON_PID").toLongLong();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(pid_t(daemon), SIGTERM), 0);

    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 10'000)) << "the lost daemon was never reported";
    EXPECT_FALSE(browser.isBrowsing());
    // A descriptor left readable after the daemon went would spin here.
    const std::clock_t cpuBefore = std::clock();
    spinFor(1000);
    const double cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuSeconds, 0.5) << "the event loop kept busy after browsing ended";
    // The lost daemon must be reported exactly once, not over and over.
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
