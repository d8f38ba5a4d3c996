#pragma once

#include "core/errors.h"

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcRegistry)

namespace wayfern {

// The process-wide registry of lazily created single instances, looked up by type. Screens
// consult it when they are created; services get their collaborators through their constructors
// (the factories do the lookups), never by reaching into the registry themselves.
class ServiceRegistry final {
public:
    template <typename T>
    using Factory = std::function<std::shared_ptr<T>()>;

    static ServiceRegistry& instance();

    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry();

    // Registering builds nothing; the factory runs at the first lookup.
    template <typename T>
    void registerLazySingleton(Factory<T> factory)
    {
        const std::type_index key(typeid(T));
        if (_entries.contains(key)) {
            throw Error(QStringLiteral("type already registered: %1").arg(QString::fromLatin1(typeid(T).name())));
        }
        Entry entry;
        entry.factory = [f = std::move(factory)]() -> std::shared_ptr<void> { return f(); };
        _entries.emplace(key, std::move(entry));
        _order.push_back(key);
    }

    template <typename T>
    std::shared_ptr<T> get()
    {
        Entry& entry = find(typeid(T));
        if (!entry.instance) {
            if (entry.building) {
                throw Error(QStringLiteral("cyclic lookup of %1").arg(QString::fromLatin1(typeid(T).name())));
            }
            entry.building = true;
            try {
                entry.instance = entry.factory();
            } catch (...) {
                entry.building = false;
                throw;
            }
            entry.building = false;
            _built.push_back(std::type_index(typeid(T)));
        }
        return std::static_pointer_cast<T>(entry.instance);
    }

    template <typename T>
    bool isRegistered() const
    {
        return _entries.contains(std::type_index(typeid(T)));
    }

    template <typename T>
    bool hasInstance() const
    {
        const auto it = _entries.find(std::type_index(typeid(T)));
        return it != _entries.end() && it->second.instance != nullptr;
    }

    // Forgets the instance and keeps the registration, so the next lookup builds a new one. The
    // instance must be the current one: a stale handle never drops a newer instance.
    template <typename T>
    void resetLazySingleton(const std::shared_ptr<T>& current)
    {
        Entry& entry = find(typeid(T));
        if (!current || entry.instance.get() != static_cast<void*>(current.get())) {
            qCWarning(lcRegistry) << "reset of" << typeid(T).name() << "with an instance that is not the current one ignored";
            return;
        }
        entry.instance.reset();
        std::erase(_built, std::type_index(typeid(T)));
    }

    // The registered types in registration order.
    const std::vector<std::type_index>& registrationOrder() const { return _order; }

    // Drops every instance (newest first) and every registration; for shutdown and tests.
    void clear();

private:
    struct Entry {
        std::function<std::shared_ptr<void>()> factory;
        std::shared_ptr<void> instance;
        bool building = false;
    };

    Entry& find(const std::type_info& type);

    std::unordered_map<std::type_index, Entry> _entries;
    std::vector<std::type_index> _order;
    std::vector<std::type_index> _built;
};

}  // namespace wayfern
