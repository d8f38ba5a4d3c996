/*
 * Entry point for the non-GUI test binaries. It keeps standard paths in test mode and sets the
 * Avahi compatibility variable before the application exists, then runs every test with deferred
 * deletions flushed after each test.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Keep every test away from the user's settings and folders.
    QStandardPaths::setTestModeEnabled(true);
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("WayfernTest"));
    QCoreApplication::setApplicationName(QStringLiteral("WayfernTest"));
    ::testing::InitGoogleTest(&argc, argv);
    wayfern::test::deleteLaterAfterEachTest();
    const int result = RUN_ALL_TESTS();
    // One more flush after the run, before `app` is destroyed, for objects released by the last
    // test's teardown.
    wayfern::test::runPendingDeletions();
    return result;
}
