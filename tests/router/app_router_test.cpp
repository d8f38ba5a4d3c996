/*
 * Tests AppRouter against a RouteStack, with a Recorder supplying light page builders in place of
 * real screens. The router's table is checked first: discovery comes first and is the initial
 * route, and transfer follows it. start puts the initial page on an empty stack. transferRoute
 * packs a TransferRouteArgs into a RouteEntry's std::any, and push hands that payload to the
 * transfer builder; the push's task finishes only once that page is popped. A wrong payload raises
 * MissingRouteArgumentError, and an unknown route name raises a plain Error; in both cases nothing
 * is pushed.
 */
#include "router/app_router.h"

#include "core/uncaught_errors.h"
#include "router/route_stack.h"
#include "support/fake_connection.h"
#include "support/test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Built anew on each call; the tests rely on two such records comparing equal by value.
DeviceInfo peer()
{
    return DeviceInfo({.roomCode = QStringLiteral("room"),
                       .ip = QStringLiteral("10.0.0.2"),
                       .name = QStringLiteral("Пётр"),
                       .tcpPort = 5000,
                       .lastSeen = Timestamp::local(2026, 1, 2, 3, 4, 5, 6),
                       .deviceType = QStringLiteral("ПК")});
}

// Light pages stand in for the screens, recording what they were built with.
struct Recorder {
    // Counts discovery builds, so a refused second start can be shown not to build again.
    int discoveryBuilds = 0;
    // Holds the arguments the transfer builder last got; stays empty when a push fails before any
    // page is built.
    std::optional<TransferRouteArgs> transferArgs;

    // The builders capture this, so the Recorder must outlive any router made from these pages.
    AppRouter::Pages pages()
    {
        return AppRouter::Pages{
            .discovery = [this](RouteStack&) -> QWidget* {
                ++discoveryBuilds;
                return new QLabel(QStringLiteral("discovery"));
            },
            .transfer = [this](const TransferRouteArgs& args, RouteStack&) -> QWidget* {
                transferArgs = args;
                return new QLabel(QStringLiteral("transfer"));
            },
        };
    }
};

TEST(AppRouter, TableHasDiscoveryFirstAndInitialThenTransfer)
{
    Recorder recorder;
    const AppRouter router(recorder.pages());
    ASSERT_EQ(router.routes().size(), 2);
    EXPECT_EQ(router.routes()[0].name, QStringLiteral("DiscoveryRoute"));
    EXPECT_TRUE(router.routes()[0].initial);
    EXPECT_EQ(router.routes()[1].name, QStringLiteral("TransferRoute"));
    EXPECT_FALSE(router.routes()[1].initial);
    EXPECT_EQ(router.initialRoute().name, QStringLiteral("DiscoveryRoute"));
}

TEST(AppRouter, StartShowsTheInitialRouteOnceAndOnlyOnAnEmptyStack)
{
    Recorder recorder;
    const AppRouter router(recorder.pages());
    RouteStack stack;
    router.start(stack);
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.topName(), QStringLiteral("DiscoveryRoute"));
    EXPECT_EQ(recorder.discoveryBuilds, 1);
    // A second start on a stack that is not empty throws and changes nothing: the depth and the
    // build count both stay at 1.
    EXPECT_THROW(router.start(stack), Error);
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(recorder.discoveryBuilds, 1);
}

TEST(AppRouter, TransferRouteCarriesItsArgumentsToThePageAndCompletesWhenPopped)
{
    Recorder recorder;
    const AppRouter router(recorder.pages());
    RouteStack stack;
    router.start(stack);
    const auto socket = FakeConnection::single();

    const RouteEntry entry = AppRouter::transferRoute(peer(), socket);
    EXPECT_EQ(entry.name, QStringLiteral("TransferRoute"));
    // The pointer form of any_cast returns null on a type mismatch rather than throwing, so the
    // ASSERT guards the dereference below.
    ASSERT_NE(std::any_cast<TransferRouteArgs>(&entry.args), nullptr);
    EXPECT_EQ(*std::any_cast<TransferRouteArgs>(&entry.args), TransferRouteArgs(peer(), socket));

    bool popped = false;
    // The coroutine sets done only after push resumes, which happens when the route leaves the
    // stack.
    runDetached(
        [](const AppRouter& r, RouteStack& s, RouteEntry e, bool& done) -> QCoro::Task<void> {
            co_await r.push(s, std::move(e));
            done = true;
        }(router, stack, entry, popped),
        QStringLiteral("test push"));
    // Checked right after starting: the page is already on the stack and built before the push
    // suspends.
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.topName(), QStringLiteral("TransferRoute"));
    ASSERT_TRUE(recorder.transferArgs.has_value());
    EXPECT_EQ(*recorder.transferArgs, TransferRouteArgs(peer(), socket));
    // Running the event loop a while proves the push does not finish on its own, only through a
    // pop.
    spinFor(50);
    EXPECT_FALSE(popped);
    stack.pop();
    // The pusher may resume later than the pop itself, so this waits rather than checking at once.
    EXPECT_TRUE(waitUntil([&] { return popped; }));
    EXPECT_EQ(stack.depth(), 1);
}

struct MissingRow {
    const char* name;
    RouteEntry entry;
};

TEST(AppRouter, TransferEntryWithoutItsArgumentsFailsWithTheMissingArgumentErrorAndPushesNothing)
{
    Recorder recorder;
    const AppRouter router(recorder.pages());
    RouteStack stack;
    router.start(stack);
    // An empty payload, a QString and a bare DeviceInfo must all be refused, even though a
    // DeviceInfo is part of the real arguments.
    const MissingRow rows[] = {
        {"no arguments", RouteEntry{QStringLiteral("TransferRoute"), {}}},
        {"arguments of another type", RouteEntry{QStringLiteral("TransferRoute"), QStringLiteral("10.0.0.2")}},
        {"a bare device record", RouteEntry{QStringLiteral("TransferRoute"), peer()}},
    };
    for (const MissingRow& row : rows) {
        SCOPED_TRACE(row.name);
        // buildPage throws at once, while push reports the same error through its awaited task.
        EXPECT_THROW(router.buildPage(row.entry, stack), MissingRouteArgumentError);
        try {
            await(router.push(stack, row.entry));
            ADD_FAILURE() << "push did not fail";
        } catch (const MissingRouteArgumentError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("route TransferRoute needs arguments of type TransferRouteArgs"));
        }
        // Each failed row leaves only the initial page, and the transfer builder was never called.
        EXPECT_EQ(stack.depth(), 1);
        EXPECT_FALSE(recorder.transferArgs.has_value());
    }
}

TEST(AppRouter, UnknownRouteNameIsRefused)
{
    Recorder recorder;
    const AppRouter router(recorder.pages());
    RouteStack stack;
    try {
        router.buildPage(RouteEntry{QStringLiteral("SettingsRoute"), {}}, stack);
        ADD_FAILURE() << "an unknown route was built";
    } catch (const MissingRouteArgumentError&) {
        ADD_FAILURE() << "wrong error for an unknown route";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("no route named SettingsRoute"));
    }
    // The stack was never started, so a depth of 0 shows the refused build pushed nothing.
    EXPECT_EQ(stack.depth(), 0);
}

}  // namespace
