/*
 * Checks the discovery registrations made by configureDependencies. WsServer, WsClient and
 * DiscoveryController sit directly after DiscoveryServiceUdp in registration order, and
 * registering builds none of them. Resolving the controller builds its collaborators from the same
 * registry without opening any socket.
 */
#include "core/service_registry.h"
#include "di/configure_dependencies.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeindex>

using namespace wayfern;

namespace {

qsizetype positionOf(const ServiceRegistry& registry, const std::type_info& type)
{
    const auto& order = registry.registrationOrder();
    const auto it = std::find(order.begin(), order.end(), std::type_index(type));
    // Returns the index in registration order, or -1 when the type was never registered, so the
    // ASSERT_GE below catches a missing UDP service.
    return it == order.end() ? -1 : qsizetype(it - order.begin());
}

TEST(DiscoveryRegistrations, FollowTheUdpServiceInTableOrderAndBuildNothing)
{
    ServiceRegistry registry;
    configureDependencies(registry);
    const qsizetype udp = positionOf(registry, typeid(DiscoveryServiceUdp));
    ASSERT_GE(udp, 0);
    EXPECT_EQ(positionOf(registry, typeid(WsServer)), udp + 1);
    EXPECT_EQ(positionOf(registry, typeid(WsClient)), udp + 2);
    EXPECT_EQ(positionOf(registry, typeid(DiscoveryController)), udp + 3);
    EXPECT_FALSE(registry.hasInstance<WsServer>());
    EXPECT_FALSE(registry.hasInstance<WsClient>());
    EXPECT_FALSE(registry.hasInstance<DiscoveryController>());
}

TEST(DiscoveryRegistrations, TheControllerIsOneInstanceHoldingTheRegistrysServicesWithNothingOpen)
{
    ServiceRegistry registry;
    configureDependencies(registry);
    const auto controller = registry.get<DiscoveryController>();
    EXPECT_EQ(registry.get<DiscoveryController>(), controller);
    // Only the controller was requested, so its factory must have pulled these from the registry.
    EXPECT_TRUE(registry.hasInstance<WsClient>());
    EXPECT_TRUE(registry.hasInstance<DiscoveryServiceUdp>());
    // Compares addresses: the controller's server is the registry's WsServer, not a separate one.
    EXPECT_EQ(&controller->server(), registry.get<WsServer>().get());
    // Building starts nothing: the server is not listening and the UDP service is not running.
    EXPECT_FALSE(controller->server().isListening());
    EXPECT_FALSE(registry.get<DiscoveryServiceUdp>()->isRunning());
}

}  // namespace
