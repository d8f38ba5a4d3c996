/*
 * Checks the reactive core. An ObservableValue records which Reaction read it through get() during
 * that reaction's latest run, and a set() to a different value queues one rerun on the Qt event
 * loop instead of running it inline. BroadcastStream queues each added value in the same way and
 * delivers values to listeners in order. Each test changes state, calls drain() to let the queued
 * work run, then checks counters or collected values, so whatever is checked before drain() shows
 * what happened synchronously.
 */
#include "core/broadcast_stream.h"
#include "core/observable_value.h"
#include "core/reaction.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

using namespace wayfern;
using wayfern::test::spinFor;

namespace {
// Runs two event-loop passes, so work posted while the first pass runs is also handled before the
// test checks its counters.
void drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
}  // namespace

TEST(ObservableValue, NotifiesOnlyWhenSetToAnUnequalValue)
{
    ObservableValue<int> value(1);
    int runs = 0;
    Reaction reaction([&] {
        value.get();
        ++runs;
    });
    // A Reaction runs its body once on construction, and that run is what subscribes it to value.
    ASSERT_EQ(runs, 1);

    value.set(1);
    drain();
    EXPECT_EQ(runs, 1) << "an equal value must not notify";

    value.set(2);
    drain();
    EXPECT_EQ(runs, 2);
}

TEST(ObservableValue, ListsCompareByIdentity)
{
    ObservableValue<QList<int>> list(QList<int>{1, 2});
    int runs = 0;
    Reaction reaction([&] {
        list.get();
        ++runs;
    });

    // peek() hands back the stored list itself, so this set sees no change and queues nothing.
    list.set(list.peek());  // the very same list
    drain();
    EXPECT_EQ(runs, 1);

    // Equal elements are not enough: a separately built list counts as a new value and reruns the
    // reaction.
    list.set(QList<int>{1, 2});  // equal elements, but a new list
    drain();
    EXPECT_EQ(runs, 2);

    // Appending to the copy from peek() gives it its own storage, so the set below sees a
    // different list.
    QList<int> grown = list.peek();
    grown.append(3);
    list.set(grown);
    drain();
    EXPECT_EQ(runs, 3);
}

TEST(ObservableValue, DisposedValueDropsSubscribersAndIgnoresSets)
{
    ObservableValue<int> value(0);
    int runs = 0;
    Reaction reaction([&] {
        value.get();
        ++runs;
    });
    // After dispose() the reaction is no longer notified, and set() leaves the stored value at 0,
    // as the two checks below show.
    value.dispose();
    value.set(5);
    drain();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(value.peek(), 0);
}

// Dependencies are rebuilt on each run. Traced: run 1 reads useA and a, so setting b does nothing.
// Setting useA to false gives run 2, which reads useA and b. From then on a is ignored and b
// triggers run 3.
TEST(Reaction, RerunsOnlyForValuesReadInItsLatestRun)
{
    ObservableValue<bool> useA(true);
    ObservableValue<int> a(0);
    ObservableValue<int> b(0);
    int runs = 0;
    Reaction reaction([&] {
        ++runs;
        if (useA.get()) {
            a.get();
        } else {
            b.get();
        }
    });

    b.set(1);
    drain();
    EXPECT_EQ(runs, 1) << "b was not read yet";

    useA.set(false);
    drain();
    EXPECT_EQ(runs, 2);

    a.set(1);
    drain();
    EXPECT_EQ(runs, 2) << "a was read only in an earlier run";

    b.set(2);
    drain();
    EXPECT_EQ(runs, 3);
}

TEST(Reaction, RerunIsQueuedAndCoalesced)
{
    ObservableValue<int> a(0);
    ObservableValue<int> b(0);
    int runs = 0;
    Reaction reaction([&] {
        a.get();
        b.get();
        ++runs;
    });
    a.set(1);
    b.set(1);
    a.set(2);
    // The three sets above collapse into the single rerun counted after drain().
    EXPECT_EQ(runs, 1) << "the reaction must not run inside the step that set the value";
    drain();
    EXPECT_EQ(runs, 2);
}

TEST(Reaction, PeekDoesNotSubscribeAndDisposeStops)
{
    ObservableValue<int> watched(0);
    ObservableValue<int> peeked(0);
    int runs = 0;
    Reaction reaction([&] {
        watched.get();
        // peek() reads without subscribing, so setting peeked below causes no rerun.
        peeked.peek();
        ++runs;
    });
    peeked.set(1);
    drain();
    EXPECT_EQ(runs, 1);

    reaction.dispose();
    watched.set(1);
    drain();
    EXPECT_EQ(runs, 1);
}

TEST(Reaction, ValueDestroyedBeforeReactionIsSafe)
{
    auto value = std::make_unique<ObservableValue<int>>(0);
    int runs = 0;
    Reaction reaction([&] {
        // The pointer check keeps the body from touching a destroyed value. After reset no rerun
        // happens, so runs stays 1.
        if (value) {
            value->get();
        }
        ++runs;
    });
    value.reset();
    drain();
    EXPECT_EQ(runs, 1);
}

TEST(BroadcastStream, DeliversAfterTheEmittingStepInOrder)
{
    BroadcastStream<int> stream;
    QList<int> got;
    stream.listen([&](const int& v) { got.append(v); });
    stream.add(1);
    stream.add(2);
    EXPECT_TRUE(got.isEmpty()) << "delivery must be queued, not inside add()";
    drain();
    EXPECT_EQ(got, (QList<int>{1, 2}));
}

TEST(BroadcastStream, ValueWithNoListenerIsDropped)
{
    BroadcastStream<int> stream;
    // A value added while no listener exists is dropped, not kept for a listener that arrives
    // later.
    stream.add(1);
    QList<int> got;
    stream.listen([&](const int& v) { got.append(v); });
    drain();
    EXPECT_TRUE(got.isEmpty());
    stream.add(2);
    drain();
    EXPECT_EQ(got, QList<int>{2});
}

TEST(BroadcastStream, CancelStopsEvenQueuedDeliveriesAndOthersKeepReceiving)
{
    BroadcastStream<QString> stream;
    QStringList first;
    QStringList second;
    Subscription a = stream.listen([&](const QString& v) { first << v; });
    stream.listen([&](const QString& v) { second << v; });
    stream.add(QStringLiteral("x"));
    // Cancelling after add() but before drain() still suppresses the delivery already queued for
    // this listener.
    a.cancel();
    a.cancel();  // idempotent
    EXPECT_FALSE(a.isActive());
    drain();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(second, QStringList{QStringLiteral("x")});
}

TEST(BroadcastStream, ThrowingListenerIsReportedAndDeliveryGoesOn)
{
    test::LogCapture log;
    BroadcastStream<int> stream;
    QList<int> got;
    // The throw on 1 is logged once under wayfern.uncaught with its message, and 2 is still
    // delivered to the same listener.
    stream.listen([&](const int& v) {
        if (v == 1) {
            throw Error(QStringLiteral("boom"));
        }
        got.append(v);
    });
    stream.add(1);
    stream.add(2);
    drain();
    EXPECT_EQ(got, QList<int>{2});
    ASSERT_EQ(log.linesOf(QStringLiteral("wayfern.uncaught")).size(), 1);
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.uncaught")).first().contains(QStringLiteral("boom")));
}

TEST(BroadcastStream, ListenerWithDestroyedContextGetsNothing)
{
    BroadcastStream<int> stream;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    // The listener is bound to context. Destroying context before delivery removes the listener
    // entirely, so it is never called and hasListeners() turns false.
    stream.listen([&](const int&) { ++calls; }, context.get());
    stream.add(1);
    context.reset();
    drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(stream.hasListeners());
}
