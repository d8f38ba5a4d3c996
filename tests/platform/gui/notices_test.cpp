/*
 * Exercises the in-window notice overlay. The tests cover finding the host from any widget,
 * queueing notices, how long each one stays, where it sits, letting clicks through, following a
 * resize, and refusing a null widget. Each test builds a shown top-level window with one inner
 * widget, calls showNotice on the inner widget, then looks up the NoticeHost through
 * NoticeHost::of and checks its text, queue, geometry and visibility. Timed checks spin the event
 * loop with spinFor or waitUntil so that the notice timers can fire.
 */
#include "platform/gui/notices.h"

#include "support/test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace wayfern;
using namespace wayfern::test;

namespace {

// Test window. The inner widget is a child of the window and goes with it. The window is shown so
// that geometry and visibility are real.
struct Window {
    QWidget window;
    QWidget* inner = new QWidget(&window);
    Window()
    {
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(inner);
        window.show();
    }
};

TEST(Notices, OneHostPerWindowReachedFromAnyWidgetInIt)
{
    Window w;
    // The host is reached from a nested widget but is parented to the top-level. Asking from the
    // window returns the same host, while an unrelated top-level gets a different one.
    NoticeHost* host = NoticeHost::of(w.inner);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(NoticeHost::of(&w.window), host);
    EXPECT_EQ(host->parentWidget(), &w.window);

    QWidget other;
    EXPECT_NE(NoticeHost::of(&other), host);
}

TEST(Notices, ShowsOneAtATimeAndTheNextWaitsItsTurn)
{
    Window w;
    // Both notices last 150 ms. The second one waits in the queue, so waitingCount is 1, until the
    // first expires. After both have ended, the text is empty and the host is hidden.
    showNotice(w.inner, QStringLiteral("first"), 150ms);
    showNotice(w.inner, QStringLiteral("second"), 150ms);
    NoticeHost* host = NoticeHost::of(w.inner);
    EXPECT_EQ(host->currentText(), QStringLiteral("first"));
    EXPECT_EQ(host->waitingCount(), 1);
    EXPECT_TRUE(host->isVisible());

    ASSERT_TRUE(waitUntil([&] { return host->currentText() == QStringLiteral("second"); }, 2000));
    EXPECT_EQ(host->waitingCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return host->currentText().isEmpty(); }, 2000));
    EXPECT_FALSE(host->isVisible());
}

TEST(Notices, StaysForItsDuration)
{
    Window w;
    // The notice lasts 400 ms, so it must still be shown at the 200 ms mark.
    showNotice(w.inner, QStringLiteral("Скопировано"), 400ms);
    NoticeHost* host = NoticeHost::of(w.inner);
    spinFor(200);
    EXPECT_EQ(host->currentText(), QStringLiteral("Скопировано"));
    ASSERT_TRUE(waitUntil([&] { return host->currentText().isEmpty(); }, 2000));
}

TEST(Notices, FloatsAtTheBottomAndLetsClicksThrough)
{
    Window w;
    auto* button = new QPushButton(QStringLiteral("under"), &w.window);
    button->setGeometry(0, 0, 400, 300);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    showNotice(w.inner, QStringLiteral("a notice"), 5s);
    NoticeHost* host = NoticeHost::of(w.inner);
    // The notice must sit in the lower half of the window and end inside it.
    EXPECT_GT(host->geometry().top(), w.window.height() / 2);
    EXPECT_LE(host->geometry().bottom(), w.window.height());
    EXPECT_TRUE(host->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A page added after the notice does not cover it.
    auto* late = new QWidget(&w.window);
    late->show();
    // The host is kept as the window's last child, so it stays stacked above siblings added later.
    EXPECT_EQ(w.window.children().last(), host);

    // The notice's centre is mapped into button coordinates, and a click there must reach the
    // button beneath it.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->mapFromParent(host->geometry().center()));
    EXPECT_EQ(clicks, 1);
}

TEST(Notices, FollowsTheWindowWhenItIsResized)
{
    Window w;
    showNotice(w.inner, QStringLiteral("a notice"), 5s);
    NoticeHost* host = NoticeHost::of(w.inner);
    w.window.resize(600, 500);
    // Once the window is 500 px tall, the notice's bottom must pass 400. Its horizontal centre
    // must stay within 1 px of the middle, 300.
    ASSERT_TRUE(waitUntil([&] { return host->geometry().bottom() > 400; }, 2000));
    EXPECT_NEAR(host->geometry().center().x(), w.window.width() / 2, 1);
}

TEST(Notices, WithoutAWidgetIsRefusedAndLogged)
{
    LogCapture log;
    // A null widget must not crash; the refusal shows up as a line in the wayfern.notices log
    // category.
    showNotice(nullptr, QStringLiteral("lost"), 1s);
    EXPECT_FALSE(log.linesOf(QStringLiteral("wayfern.notices")).isEmpty());
}

}  // namespace
