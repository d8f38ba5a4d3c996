#include "di/configure_dependencies.h"

#include "core/service_registry.h"
#include "di/injectable_module.h"
#include "features/discovery_screen/application/discovery_service_udp.h"

namespace wayfern {

ServiceRegistry& configureDependencies(ServiceRegistry& registry)
{
    [[maybe_unused]] static InjectableModule module;
    registry.registerLazySingleton<DiscoveryServiceUdp>([] { return std::make_shared<DiscoveryServiceUdp>(); });
    return registry;
}

ServiceRegistry& configureDependencies()
{
    return configureDependencies(ServiceRegistry::instance());
}

}  // namespace wayfern
