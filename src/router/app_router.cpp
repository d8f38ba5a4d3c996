/*
 * Holds a table of two named routes and turns a RouteEntry into a page widget shown on a
 * RouteStack. Each route's builder wraps a page factory, either given through Pages or defaulting
 * to the real screens. push builds the page and then waits on the stack until it is popped. start
 * places the initial route on an empty stack without waiting.
 */
#include "router/app_router.h"

#include "core/uncaught_errors.h"
#include "features/discovery_screen/presentation/ui/discovery_screen.h"
#include "features/transfer_screen/presentation/ui/transfer_screen.h"
#include "router/route_stack.h"

#include <QWidget>

namespace wayfern {

AppRouter::AppRouter() : AppRouter(Pages{}) {}

AppRouter::AppRouter(Pages pages)
{
    // Each factory is defaulted on its own, so tests can replace one page and keep the other. The
    // discovery default hands this router to the screen it builds.
    auto discovery = pages.discovery ? std::move(pages.discovery)
                                     : std::function<QWidget*(RouteStack&)>([this](RouteStack& stack) -> QWidget* {
                                           return new DiscoveryScreen(&stack, this);
                                       });
    auto transfer = pages.transfer ? std::move(pages.transfer)
                                   : std::function<QWidget*(const TransferRouteArgs&, RouteStack&)>(
                                         [](const TransferRouteArgs& args, RouteStack& stack) -> QWidget* {
                                             return new TransferScreen(args.deviceInfo(), args.socket(), &stack);
                                         });
    _routes = {
        Route{kDiscoveryRoute, true,
              [discovery = std::move(discovery)](const RouteEntry&, RouteStack& stack) { return discovery(stack); }},
        Route{kTransferRoute, false,
              [transfer = std::move(transfer)](const RouteEntry& entry, RouteStack& stack) {
                  // With a pointer, std::any_cast returns null instead of throwing when the entry
                  // holds another type or nothing. Both cases become MissingRouteArgumentError.
                  const auto* args = std::any_cast<TransferRouteArgs>(&entry.args);
                  if (args == nullptr) {
                      throw MissingRouteArgumentError(kTransferRoute, QStringLiteral("TransferRouteArgs"));
                  }
                  return transfer(*args, stack);
              }},
    };
}

// Returns the first route flagged initial, which in this table is the discovery route.
const AppRouter::Route& AppRouter::initialRoute() const
{
    for (const Route& route : _routes) {
        if (route.initial) {
            return route;
        }
    }
    throw Error(QStringLiteral("the route table has no initial route"));
}

RouteEntry AppRouter::discoveryRoute()
{
    return RouteEntry{kDiscoveryRoute, {}};
}

RouteEntry AppRouter::transferRoute(DeviceInfo deviceInfo, ConnectionPtr socket)
{
    return RouteEntry{kTransferRoute, TransferRouteArgs(std::move(deviceInfo), std::move(socket))};
}

QWidget* AppRouter::buildPage(const RouteEntry& entry, RouteStack& stack) const
{
    // Looks the route up by name. A builder returning null is an error, so no null page reaches
    // the stack.
    for (const Route& route : _routes) {
        if (route.name == entry.name) {
            QWidget* page = route.build(entry, stack);
            if (page == nullptr) {
                throw Error(QStringLiteral("route %1 built no page").arg(entry.name));
            }
            return page;
        }
    }
    throw Error(QStringLiteral("no route named %1").arg(entry.name));
}

QCoro::Task<void> AppRouter::push(RouteStack& stack, RouteEntry entry) const
{
    // The page is built before the push, so a throwing build leaves the stack unchanged.
    QWidget* page = buildPage(entry, stack);
    co_await stack.push(page, entry.name);
}

void AppRouter::start(RouteStack& stack) const
{
    // Refusing a non-empty stack keeps the initial route at the bottom, where RouteStack::pop does
    // not remove it.
    if (stack.depth() != 0) {
        throw Error(QStringLiteral("the initial route goes on an empty stack"));
    }
    const Route& initial = initialRoute();
    // Never popped: the push completes only when the stack itself goes away.
    runDetached(push(stack, RouteEntry{initial.name, {}}), QStringLiteral("initial route"));
}

}  // namespace wayfern
