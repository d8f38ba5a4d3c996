#include "app/my_app.h"

#include "core/service_registry.h"
#include "router/app_router.h"
#include "router/route_stack.h"
#include "theme/app_theme.h"

#include <QApplication>

Q_LOGGING_CATEGORY(lcApp, "wayfern.app")

namespace wayfern {

std::unique_ptr<RouteStack> MyApp::build(QApplication& app, ServiceRegistry& registry) const
{
    const std::shared_ptr<AppRouter> router = registry.get<AppRouter>();
    theme::applyTheme(app);
    auto window = std::make_unique<RouteStack>();
    window->setObjectName(QStringLiteral("routes"));
    window->setAccessibleName(QStringLiteral("Wayfern"));
    router->start(*window);
    return window;
}

std::unique_ptr<RouteStack> MyApp::build(QApplication& app) const
{
    return build(app, ServiceRegistry::instance());
}

}  // namespace wayfern
