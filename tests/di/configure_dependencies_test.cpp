/*
 * Checks that configureDependencies registers exactly seven types in a fixed order without
 * building any of them, and that AppRouter is built once, on first lookup. InjectableModule is
 * used directly to show that its getter creates a fresh router on every call, so the sharing comes
 * from the registry's cache.
 */
#include "di/configure_dependencies.h"

#include "core/service_registry.h"
#include "di/injectable_module.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "router/app_router.h"

#include <gtest/gtest.h>

#include <typeindex>
#include <vector>

using namespace wayfern;

namespace {

TEST(ConfigureDependencies, RegistersTheSevenRowsInTableOrderAndBuildsNothing)
{
    ServiceRegistry registry;
    configureDependencies(registry);
    // registrationOrder() must equal this list exactly, so an added, dropped or reordered
    // registration fails the test.
    const std::vector<std::type_index> expected{
        typeid(AppRouter), typeid(TransferService), typeid(DiscoveryServiceUdp), typeid(WsServer),
        typeid(WsClient),  typeid(DiscoveryController), typeid(TransferController),
    };
    EXPECT_EQ(registry.registrationOrder(), expected);
    EXPECT_FALSE(registry.hasInstance<AppRouter>());
    EXPECT_FALSE(registry.hasInstance<TransferService>());
    EXPECT_FALSE(registry.hasInstance<TransferController>());
}

TEST(ConfigureDependencies, TheRouterIsBuiltOnceByTheModulesGetter)
{
    ServiceRegistry registry;
    configureDependencies(registry);
    const auto router = registry.get<AppRouter>();
    ASSERT_NE(router, nullptr);
    EXPECT_EQ(registry.get<AppRouter>(), router);
    EXPECT_EQ(router->initialRoute().name, QStringLiteral("DiscoveryRoute"));
    // The getter itself makes a new table on every call; the registration keeps the first.
    const InjectableModule module;
    // Two calls to the getter give two distinct objects, while the two registry lookups above gave
    // one.
    EXPECT_NE(module.appRouter(), module.appRouter());
}

}  // namespace
