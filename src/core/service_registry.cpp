/*
 * Holds the shared registry instance, throws on lookups of unregistered types, and tears down
 * built instances in reverse build order.
 */
#include "core/service_registry.h"

Q_LOGGING_CATEGORY(lcRegistry, "wayfern.registry")

namespace wayfern {

ServiceRegistry& ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

ServiceRegistry::~ServiceRegistry()
{
    // Releasing through clear() fixes the order; member destruction alone would follow hash order.
    clear();
}

ServiceRegistry::Entry& ServiceRegistry::find(const std::type_info& type)
{
    const auto it = _entries.find(std::type_index(type));
    if (it == _entries.end()) {
        // An unregistered type is a setup error and carries the implementation-defined type name.
        throw Error(QStringLiteral("type not registered: %1").arg(QString::fromLatin1(type.name())));
    }
    return it->second;
}

void ServiceRegistry::clear()
{
    // Later instances may hold earlier ones; release them first.
    while (!_built.empty()) {
        const auto key = _built.back();
        _built.pop_back();
        auto it = _entries.find(key);
        if (it != _entries.end()) {
            it->second.instance.reset();
        }
    }
    _entries.clear();
    _order.clear();
}

}  // namespace wayfern
