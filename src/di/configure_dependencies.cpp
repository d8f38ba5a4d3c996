#include "di/configure_dependencies.h"

#include "core/service_registry.h"
#include "di/injectable_module.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "platform/gui/qt_file_picker.h"
#include "router/app_router.h"

namespace wayfern {

ServiceRegistry& configureDependencies(ServiceRegistry& registry)
{
    static const InjectableModule module;
    registry.registerLazySingleton<AppRouter>([] { return module.appRouter(); });
    registry.registerLazySingleton<TransferService>([] {
        // The file dialog belongs to the GUI layer, so it is handed in here.
        return std::make_shared<TransferService>(TransferService::Deps{.filePicker = std::make_shared<QtFilePicker>()});
    });
    registry.registerLazySingleton<DiscoveryServiceUdp>([] { return std::make_shared<DiscoveryServiceUdp>(); });
    registry.registerLazySingleton<WsServer>([] { return std::make_shared<WsServer>(); });
    registry.registerLazySingleton<WsClient>([] { return std::make_shared<WsClient>(); });
    registry.registerLazySingleton<DiscoveryController>([&registry] {
        // Looked up in this order so that the instances are built in the same order every run.
        auto client = registry.get<WsClient>();
        auto server = registry.get<WsServer>();
        auto udp = registry.get<DiscoveryServiceUdp>();
        return std::make_shared<DiscoveryController>(std::move(client), std::move(server), std::move(udp));
    });
    // One controller per transfer screen: the screen resets this row when it goes away.
    registry.registerLazySingleton<TransferController>(
        [&registry] { return std::make_shared<TransferController>(registry.get<TransferService>()); });
    return registry;
}

ServiceRegistry& configureDependencies()
{
    return configureDependencies(ServiceRegistry::instance());
}

}  // namespace wayfern
