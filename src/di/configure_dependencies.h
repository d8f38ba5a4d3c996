#pragma once

namespace wayfern {

class ServiceRegistry;

// Registers every service of the application as a lazily created single instance, in a fixed
// order; registering builds nothing. Called once, before any lookup.
ServiceRegistry& configureDependencies(ServiceRegistry& registry);
ServiceRegistry& configureDependencies();

}  // namespace wayfern
