#include "di/configure_dependencies.h"

#include "core/service_registry.h"
#include "di/injectable_module.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "platform/gui/qt_file_picker.h"

namespace wayfern {

ServiceRegistry& configureDependencies(ServiceRegistry& registry)
{
    [[maybe_unused]] static InjectableModule module;
    registry.registerLazySingleton<TransferService>([] {
        // The file dialog belongs to the GUI layer, so it is handed in here.
        return std::make_shared<TransferService>(TransferService::Deps{.filePicker = std::make_shared<QtFilePicker>()});
    });
    registry.registerLazySingleton<DiscoveryServiceUdp>([] { return std::make_shared<DiscoveryServiceUdp>(); });
    return registry;
}

ServiceRegistry& configureDependencies()
{
    return configureDependencies(ServiceRegistry::instance());
}

}  // namespace wayfern
