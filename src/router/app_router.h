#pragma once

#include "core/errors.h"
#include "features/discovery_screen/domain/models/device_info.h"
#include "platform/connection.h"
#include "router/transfer_route_args.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>

class QWidget;

namespace wayfern {

class RouteStack;

// A route entry names a route of the table and carries its arguments (none for a route that
// takes none).
struct RouteEntry final {
    QString name;
    std::any args;
};

// Raised when an entry lacks the arguments its route needs: such a page cannot be built.
class MissingRouteArgumentError final : public Error {
public:
    MissingRouteArgumentError(const QString& route, const QString& expected)
        : Error(QStringLiteral("route %1 needs arguments of type %2").arg(route, expected))
    {
    }
};

// The route table: "DiscoveryRoute" (initial, the peer list) and "TransferRoute" (one
// connection's chat and files). Builds each route's page and pushes it on a RouteStack. Both are
// full-window pages; a covered page stays alive under the one on top.
class AppRouter final {
public:
    static inline const QString kDiscoveryRoute = QStringLiteral("DiscoveryRoute");
    static inline const QString kTransferRoute = QStringLiteral("TransferRoute");

    using PageBuilder = std::function<QWidget*(const RouteEntry& entry, RouteStack& stack)>;

    struct Route final {
        QString name;
        bool initial = false;
        PageBuilder build;
    };

    // What each route shows. Unset members build the real screens; tests put light pages in.
    struct Pages {
        std::function<QWidget*(RouteStack& stack)> discovery;
        std::function<QWidget*(const TransferRouteArgs& args, RouteStack& stack)> transfer;
    };

    AppRouter();
    explicit AppRouter(Pages pages);
    AppRouter(const AppRouter&) = delete;
    AppRouter& operator=(const AppRouter&) = delete;

    // The table, in order: DiscoveryRoute, TransferRoute.
    const QList<Route>& routes() const { return _routes; }
    const Route& initialRoute() const;

    static RouteEntry discoveryRoute();
    static RouteEntry transferRoute(DeviceInfo deviceInfo, ConnectionPtr socket);

    // Builds the page of an entry. Throws MissingRouteArgumentError when the arguments are not of
    // the route's type, and Error for a name that is not in the table.
    QWidget* buildPage(const RouteEntry& entry, RouteStack& stack) const;

    // Builds the entry's page and pushes it; completes when it has been popped.
    QCoro::Task<void> push(RouteStack& stack, RouteEntry entry) const;

    // Puts the initial route at the bottom of an empty stack, where it stays.
    void start(RouteStack& stack) const;

private:
    QList<Route> _routes;
};

}  // namespace wayfern
