// ctest: LABELS multihost
// ctest: TIMEOUT 180
// Two application processes, each on its own private host, list each other. The outer test runs
// tests/app/two_hosts.sh, which makes the hosts, starts the real binary on each, reads each
// process's "wayfern.discovery.screen" log lines and removes everything afterwards.
#include "support/test_support.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace wayfern::test;

namespace {

TEST(TwoHosts, TwoApplicationProcessesListEachOther)
{
    const QString sourceDir = qEnvironmentVariable("WAYFERN_SOURCE_DIR");
    const QString binaryDir = qEnvironmentVariable("WAYFERN_BINARY_DIR");
    if (sourceDir.isEmpty() || binaryDir.isEmpty()) {
        GTEST_SKIP() << "WAYFERN_SOURCE_DIR and WAYFERN_BINARY_DIR are not set (run through ctest)";
    }
    const QString app = binaryDir + QStringLiteral("/src/wayfern");
    ASSERT_TRUE(QFileInfo(app).isExecutable()) << "build the wayfern target first: " << app.toStdString();
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("/bin/bash"), {sourceDir + QStringLiteral("/tests/app/two_hosts.sh"), app});
    ASSERT_TRUE(script.waitForStarted());
    // Below the CTest timeout, so that the script still gets to remove its hosts.
    if (!waitUntil([&] { return script.state() == QProcess::NotRunning; }, 120'000)) {
        script.terminate();
        script.waitForFinished(10'000);
        FAIL() << "the two-host run did not finish:\n" << script.readAll().toStdString();
    }
    const QByteArray output = script.readAll();
    if (script.exitStatus() == QProcess::NormalExit && script.exitCode() == 77) {
        GTEST_SKIP() << output.trimmed().toStdString();
    }
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
    std::printf("%s", output.constData());
}

}  // namespace
