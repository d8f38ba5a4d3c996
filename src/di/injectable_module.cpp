/*
 * Each call of the module getter builds a new AppRouter.
 */
#include "di/injectable_module.h"

#include "router/app_router.h"

namespace wayfern {

std::shared_ptr<AppRouter> InjectableModule::appRouter() const
{
    return std::make_shared<AppRouter>();
}

}  // namespace wayfern
