/*
 * Tests RouteStack, where pushing a page or a modal dialog is a coroutine that completes only when
 * its entry leaves the stack. pop removes the topmost entry, a dialog before the page under it,
 * but never the initial route, and it resumes the pusher only after the popping step has returned.
 * Popped widgets go through deferred deletion, which deletedSoon drives by hand. A dialog closed
 * by the user also leaves the stack. Destroying the stack releases every pusher still waiting,
 * including those already scheduled to resume.
 */
#include "router/route_stack.h"

#include "core/uncaught_errors.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Deferred deletions posted outside a running event loop are only carried out on request.
template <typename T>
bool deletedSoon(const QPointer<T>& object)
{
    // Flushes deferred deletions on each poll, for up to 1000, until the guarded object is gone;
    // QPointer turns null once the object is destroyed.
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return object.isNull();
    }, 1000);
}

// Starts a push and records when it completes.
struct Pushed {
    // Set only after the awaited push returns, that is, after the route has left the stack.
    bool done = false;
};

// The coroutine takes the stack and state by reference, so both must stay alive until it resumes,
// as they do in every test here.
void push(RouteStack& stack, QWidget* page, const QString& name, Pushed& state)
{
    runDetached(
        [](RouteStack& s, QWidget* p, QString n, Pushed& st) -> QCoro::Task<void> {
            co_await s.push(p, std::move(n));
            st.done = true;
        }(stack, page, name, state),
        QStringLiteral("test push"));
}

void pushDialog(RouteStack& stack, QDialog* dialog, const QString& name, Pushed& state)
{
    runDetached(
        [](RouteStack& s, QDialog* d, QString n, Pushed& st) -> QCoro::Task<void> {
            co_await s.pushDialog(d, std::move(n));
            st.done = true;
        }(stack, dialog, name, state),
        QStringLiteral("test push dialog"));
}

class RouteStackTest : public ::testing::Test {
protected:
    // The fixture's Base page is pushed before show, so each test starts at depth 1 with Base as
    // the initial route.
    RouteStackTest()
    {
        stack.resize(400, 300);
        push(stack, base, QStringLiteral("Base"), baseDone);
        stack.show();
    }

    RouteStack stack;
    // A QPointer, so tests can tell whether the stack deleted the base page.
    QPointer<QLabel> base = new QLabel(QStringLiteral("base"));
    Pushed baseDone;
};

TEST_F(RouteStackTest, PushShowsThePageOnTopAndKeepsTheCoveredPageAlive)
{
    QPointer<QLabel> page = new QLabel(QStringLiteral("page"));
    Pushed pageDone;
    push(stack, page, QStringLiteral("Page"), pageDone);
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.topName(), QStringLiteral("Page"));
    EXPECT_EQ(stack.top(), page.data());
    EXPECT_TRUE(waitUntil([&] { return page->isVisible(); }));
    // The covered page is hidden but kept alive, as the ASSERT on base below confirms.
    EXPECT_FALSE(base->isVisible());
    spinFor(30);
    ASSERT_TRUE(base);
    EXPECT_FALSE(pageDone.done);
}

TEST_F(RouteStackTest, PopCompletesThePushAfterThePoppingStepAndDeletesThePage)
{
    QPointer<QLabel> page = new QLabel(QStringLiteral("page"));
    Pushed pageDone;
    push(stack, page, QStringLiteral("Page"), pageDone);
    stack.pop();
    // The pusher goes on after the step that popped, never inside it.
    EXPECT_FALSE(pageDone.done);
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.topName(), QStringLiteral("Base"));
    EXPECT_TRUE(waitUntil([&] { return pageDone.done; }));
    EXPECT_TRUE(deletedSoon(page));
    EXPECT_TRUE(base->isVisible());
    // Base's own push is still pending, because only the page's entry left.
    EXPECT_FALSE(baseDone.done);
}

TEST_F(RouteStackTest, TheInitialRouteIsNeverPopped)
{
    // Collects log lines so the ignored pop can be checked by its category and text.
    LogCapture log;
    stack.pop();
    EXPECT_EQ(stack.depth(), 1);
    spinFor(30);
    EXPECT_TRUE(base);
    EXPECT_FALSE(baseDone.done);
    // An ignored pop is logged rather than thrown.
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.routes")).contains(QStringLiteral("pop on the initial route ignored")));
}

TEST_F(RouteStackTest, PopRemovesATopmostDialogFirstAndLeavesThePageUnderIt)
{
    QPointer<QLabel> page = new QLabel(QStringLiteral("page"));
    Pushed pageDone;
    push(stack, page, QStringLiteral("Page"), pageDone);
    QPointer<QDialog> dialog = new QDialog;
    Pushed dialogDone;
    pushDialog(stack, dialog, QStringLiteral("Preview"), dialogDone);
    EXPECT_EQ(stack.depth(), 3);
    EXPECT_EQ(stack.topName(), QStringLiteral("Preview"));
    // The dialog may only become visible on a later event-loop turn, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); }));
    EXPECT_TRUE(dialog->isModal());

    // The dialog is topmost, so this pop takes only the dialog and leaves Page in place.
    stack.pop();
    EXPECT_TRUE(waitUntil([&] { return dialogDone.done; }));
    EXPECT_TRUE(deletedSoon(dialog));
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.topName(), QStringLiteral("Page"));
    EXPECT_TRUE(page);
    spinFor(30);
    EXPECT_FALSE(pageDone.done);
}

TEST_F(RouteStackTest, ADialogClosedByTheUserLeavesTheStack)
{
    QPointer<QDialog> dialog = new QDialog;
    Pushed dialogDone;
    pushDialog(stack, dialog, QStringLiteral("Preview"), dialogDone);
    ASSERT_EQ(stack.depth(), 2);
    // Closing the dialog without calling pop still removes its entry and resumes its pusher.
    dialog->accept();
    EXPECT_TRUE(waitUntil([&] { return dialogDone.done; }));
    EXPECT_TRUE(deletedSoon(dialog));
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(stack.topName(), QStringLiteral("Base"));
}

TEST(RouteStackLifetime, PushersWaitingWhenTheStackGoesAwayAreReleased)
{
    Pushed baseDone;
    Pushed pageDone;
    QPointer<QLabel> page = new QLabel;
    {
        RouteStack stack;
        // Both pushers are suspended when the stack leaves scope; its destruction must resume
        // them.
        push(stack, new QLabel, QStringLiteral("Base"), baseDone);
        push(stack, page, QStringLiteral("Page"), pageDone);
    }
    EXPECT_TRUE(baseDone.done);
    EXPECT_TRUE(pageDone.done);
    // A page still on the stack at destruction is also deleted.
    EXPECT_TRUE(deletedSoon(page));
}

// A pusher whose route has left is resumed on the next turn; when the stack goes before that turn
// it must still be resumed, or its frame (and everything it holds) is never freed.
TEST(RouteStackLifetime, PushersWhoseRoutesLeftJustBeforeTheStackWentAreReleased)
{
    Pushed baseDone;
    Pushed pageDone;
    Pushed dialogDone;
    {
        RouteStack stack;
        push(stack, new QLabel, QStringLiteral("Base"), baseDone);
        push(stack, new QLabel, QStringLiteral("Page"), pageDone);
        auto* dialog = new QDialog;
        pushDialog(stack, dialog, QStringLiteral("Dialog"), dialogDone);
        dialog->reject();
        stack.pop();
        EXPECT_FALSE(dialogDone.done) << "resumed inside the popping step";
        EXPECT_FALSE(pageDone.done) << "resumed inside the popping step";
    }
    EXPECT_TRUE(dialogDone.done);
    EXPECT_TRUE(pageDone.done);
    EXPECT_TRUE(baseDone.done);
}

}  // namespace
