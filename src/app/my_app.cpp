#include "app/my_app.h"

#include "core/service_registry.h"
#include "router/app_router.h"
#include "router/route_stack.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QIcon>

Q_LOGGING_CATEGORY(lcApp, "wayfern.app")

// The assets are compiled into a static library, whose resource initialiser the linker leaves
// out unless something calls it.
static void initAssets()
{
    Q_INIT_RESOURCE(assets);
}

namespace wayfern {

std::unique_ptr<RouteStack> MyApp::build(QApplication& app, ServiceRegistry& registry) const
{
    const std::shared_ptr<AppRouter> router = registry.get<AppRouter>();
    theme::applyTheme(app);
    initAssets();
    const QIcon logo(QStringLiteral(":/logo.png"));
    if (logo.isNull()) {
        qCWarning(lcApp) << "the logo resource :/logo.png is missing; the window has no icon";
    } else {
        QApplication::setWindowIcon(logo);
    }
    auto window = std::make_unique<RouteStack>();
    window->setObjectName(QStringLiteral("routes"));
    // Task bars, window lists and screen readers name the window by its title.
    window->setWindowTitle(QStringLiteral("Wayfern"));
    window->setAccessibleName(QStringLiteral("Wayfern"));
    router->start(*window);
    return window;
}

std::unique_ptr<RouteStack> MyApp::build(QApplication& app) const
{
    return build(app, ServiceRegistry::instance());
}

}  // namespace wayfern
