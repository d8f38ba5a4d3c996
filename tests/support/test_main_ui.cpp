/*
 * Entry point for the widget test binaries, set up like the core one but with a QApplication, so
 * widgets and fonts exist.
 */
#include "support/test_support.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    // With neither an X11 nor a Wayland display, widgets render through the offscreen platform, so
    // pixel grabs still work.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("WayfernTest"));
    QApplication::setApplicationName(QStringLiteral("WayfernTest"));
    ::testing::InitGoogleTest(&argc, argv);
    wayfern::test::deleteLaterAfterEachTest();
    const int result = RUN_ALL_TESTS();
    wayfern::test::runPendingDeletions();
    return result;
}
