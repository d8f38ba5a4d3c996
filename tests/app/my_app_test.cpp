/*
 * Checks that MyApp::build takes its AppRouter from the ServiceRegistry, builds it lazily just
 * once, opens on the discovery route, applies the theme palette and sets the title, icon and
 * accessible name. A registry without an AppRouter registration must make build throw Error.
 */
#include "app/my_app.h"

#include "core/service_registry.h"
#include "router/app_router.h"
#include "router/route_stack.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace wayfern;

namespace {

TEST(MyApp, BuildsTheWindowFromTheRegistrysRouterWithTheThemeApplied)
{
    // The test needs a full QApplication from the test runner, not just a QCoreApplication.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    ServiceRegistry registry;
    int routerBuilds = 0;
    int discoveryBuilds = 0;
    registry.registerLazySingleton<AppRouter>([&] {
        ++routerBuilds;
        return std::make_shared<AppRouter>(AppRouter::Pages{
            .discovery = [&](RouteStack&) -> QWidget* {
                ++discoveryBuilds;
                return new QLabel(QStringLiteral("discovery"));
            },
            .transfer = {},
        });
    });
    // A black palette beforehand means the light Window colour checked below can only come from
    // build applying the theme.
    QApplication::setPalette(QPalette(Qt::black));

    const auto window = MyApp().build(*app, registry);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(routerBuilds, 1);
    EXPECT_TRUE(registry.hasInstance<AppRouter>());
    // The stack holds only the initial discovery page.
    EXPECT_EQ(window->depth(), 1);
    EXPECT_EQ(window->topName(), QStringLiteral("DiscoveryRoute"));
    EXPECT_EQ(discoveryBuilds, 1);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0xF4, 0xF4, 0xF6));
    EXPECT_FALSE(window->accessibleName().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wayfern"));
    EXPECT_FALSE(QApplication::windowIcon().isNull()) << "the logo resource did not load";

    // A second build (a new window) reuses the one router.
    const auto second = MyApp().build(*app, registry);
    // The lazy singleton is reused, so the router is not rebuilt, but the new window builds its
    // own discovery page.
    EXPECT_EQ(routerBuilds, 1);
    EXPECT_EQ(discoveryBuilds, 2);
}

TEST(MyApp, FailsClearlyWithoutARouterRegistration)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    ServiceRegistry registry;
    EXPECT_THROW(MyApp().build(*app, registry), Error);
}

}  // namespace
