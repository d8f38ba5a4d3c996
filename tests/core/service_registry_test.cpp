/*
 * Tests the lazy-singleton registry. registerLazySingleton stores a factory without calling it,
 * the first get() builds and caches the instance, and later gets return the same shared_ptr.
 * Holder's factory asks the registry for Leaf, so building Holder also builds Leaf through the
 * same cache.
 */
#include "core/service_registry.h"

#include <gtest/gtest.h>

#include <memory>

using namespace wayfern;

namespace {
struct Leaf {
    // Counts Leaf constructions for the whole process; SetUp zeroes it so each test starts from 0.
    static inline int built = 0;
    Leaf() { ++built; }
};
struct Holder {
    explicit Holder(std::shared_ptr<Leaf> l) : leaf(std::move(l)) {}
    std::shared_ptr<Leaf> leaf;
};
}  // namespace

class ServiceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Leaf::built = 0;
        registry.registerLazySingleton<Leaf>([] { return std::make_shared<Leaf>(); });
        // Captures this so the factory resolves Leaf from the fixture's registry when Holder is
        // built, not when it is registered.
        registry.registerLazySingleton<Holder>([this] { return std::make_shared<Holder>(registry.get<Leaf>()); });
    }
    ServiceRegistry registry;
};

TEST_F(ServiceRegistryTest, RegisteringBuildsNothingAndLookupsShareOneInstance)
{
    EXPECT_EQ(Leaf::built, 0);
    EXPECT_FALSE(registry.hasInstance<Leaf>());
    const auto holder = registry.get<Holder>();
    EXPECT_EQ(Leaf::built, 1);
    EXPECT_EQ(registry.get<Holder>(), holder);
    EXPECT_EQ(holder->leaf, registry.get<Leaf>()) << "the factory's collaborator is the registry's instance";
}

TEST_F(ServiceRegistryTest, ResetThenLookupBuildsANewInstanceAndKeepsTheRegistration)
{
    const auto first = registry.get<Holder>();
    // Resetting drops the cached instance but keeps the factory, so the next get() rebuilds Holder
    // while the cached Leaf stays.
    registry.resetLazySingleton(first);
    EXPECT_TRUE(registry.isRegistered<Holder>());
    EXPECT_FALSE(registry.hasInstance<Holder>());
    const auto second = registry.get<Holder>();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->leaf, second->leaf) << "only the reset type is rebuilt";
}

TEST_F(ServiceRegistryTest, ResetWithAStaleInstanceKeepsTheCurrentOne)
{
    const auto first = registry.get<Holder>();
    registry.resetLazySingleton(first);
    const auto second = registry.get<Holder>();
    // first is no longer the cached instance, so this reset is ignored and second stays cached.
    registry.resetLazySingleton(first);
    EXPECT_EQ(registry.get<Holder>(), second);
}

TEST_F(ServiceRegistryTest, UnknownTypeAndDoubleRegistrationFail)
{
    EXPECT_THROW(registry.get<int>(), Error);
    EXPECT_THROW(registry.registerLazySingleton<Leaf>([] { return std::make_shared<Leaf>(); }), Error);
}

TEST_F(ServiceRegistryTest, FailingFactoryLeavesNoInstanceAndCanBeRetried)
{
    ServiceRegistry local;
    int attempts = 0;
    local.registerLazySingleton<Leaf>([&]() -> std::shared_ptr<Leaf> {
        if (++attempts == 1) {
            throw Error(QStringLiteral("not yet"));
        }
        return std::make_shared<Leaf>();
    });
    // A throwing factory caches nothing, so the next get() calls the factory again, and this time
    // it succeeds.
    EXPECT_THROW(local.get<Leaf>(), Error);
    EXPECT_FALSE(local.hasInstance<Leaf>());
    EXPECT_NE(local.get<Leaf>(), nullptr);
}
