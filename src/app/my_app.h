#pragma once

#include <QLoggingCategory>

#include <memory>

class QApplication;

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace wayfern {

class RouteStack;
class ServiceRegistry;

// The root of the application: takes the route table from the registry, applies the theme and
// builds the window, a route stack showing the initial route. Holds no state of its own.
class MyApp final {
public:
    // The window is the caller's; it must go before the registry's instances are dropped, since
    // its screens use them until they are destroyed.
    std::unique_ptr<RouteStack> build(QApplication& app, ServiceRegistry& registry) const;
    std::unique_ptr<RouteStack> build(QApplication& app) const;
};

}  // namespace wayfern
