// ctest: TIMEOUT 300
// The transfer screen in process with the real controller and service, over a real WebSocket
// connection on loopback whose other end is a second service playing the peer; only the file
// dialog and the preferences store are stand-ins. Driven as a user would: clicks and keys.
#include "features/transfer_screen/presentation/ui/transfer_screen.h"

#include "core/errors.h"
#include "core/service_registry.h"
#include "core/uncaught_errors.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "features/transfer_screen/presentation/ui/components/chat_tab.h"
#include "features/transfer_screen/presentation/ui/components/file_tab.h"
#include "features/transfer_screen/presentation/ui/components/image_preview.h"
#include "features/transfer_screen/presentation/ui/components/input_bar.h"
#include "features/transfer_screen/presentation/ui/components/row_list_view.h"
#include "platform/gui/notices.h"
#include "router/route_stack.h"
#include "support/loopback_pair.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QGraphicsItem>
#include <QFileInfo>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace wayfern;
using namespace wayfern::test;

namespace {

class ScratchDirs final : public StandardDirs {
public:
    explicit ScratchDirs(const QString& root) : _system(root + QStringLiteral("/tmp")), _root(root)
    {
        // Only tmp is created. Downloads and Documents appear when something saves there.
        QDir().mkpath(root + QStringLiteral("/tmp"));
    }
    QString receiveDirectory() override { return _system.receiveDirectory(); }
    std::optional<QString> downloadsDirectory() override { return _root + QStringLiteral("/Downloads"); }
    QString documentsDirectory() override { return _root + QStringLiteral("/Documents"); }

private:
    SystemStandardDirs _system;
    QString _root;
};

// Preferences in memory; reads can be held back to see the screen before the setting loads.
class MemoryPreferences final : public Preferences {
public:
    // The gate runs from the start (a day is "never" for a test) so that awaiting it suspends:
    // awaiting a timer that is not running completes at once.
    MemoryPreferences()
    {
        // Started at construction so that a held read really suspends; see the comment above.
        gate.setSingleShot(true);
        gate.start(std::chrono::hours(24));
    }
    QCoro::Task<std::optional<bool>> readBool(QString key) override
    {
        if (holdReads) {
            // Awaiting the timer itself rather than its timeout signal: Qt 6.4 hands a slot that
            // takes the signal's private tag a null reference, which is undefined behaviour.
            co_await gate;
        }
        // An absent key reads as nullopt, so the screen keeps its default switch.
        if (!values.contains(key)) {
            co_return std::nullopt;
        }
        co_return values.value(key);
    }
    QCoro::Task<void> writeBool(QString key, bool value) override
    {
        values.insert(key, value);
        co_return;
    }
    // Clearing holdReads first means later reads skip the gate. Restarting the timer at 0 makes it
    // fire on the next event-loop turn, resuming any read that is waiting on it.
    void release()
    {
        holdReads = false;
        gate.start(0);
    }
    QHash<QString, bool> values;
    bool holdReads = false;
    QTimer gate;
};

// Returns whatever next holds on every call, and counts the calls so a test can check that no
// dialog opened.
class ListPicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QStringList>> pickFiles() override
    {
        ++calls;
        co_return next;
    }
    std::optional<QStringList> next;
    int calls = 0;
};

}  // namespace

// Stands in for the system's "open with the default application".
class UrlRecorder final : public QObject {
    Q_OBJECT
public:
    // Receives the file URLs that QDesktopServices hands over once setUrlHandler names this object
    // and its open slot. The moc output for the class is included at the end of the file.
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

DeviceInfo device(const QString& name)
{
    // The name ends up in the screen's title, "Chat with <name>".
    return DeviceInfo(DeviceInfo::Fields{.roomCode = QStringLiteral("room"),
                                         .ip = QStringLiteral("127.0.0.1"),
                                         .name = name,
                                         .tcpPort = 4040,
                                         .lastSeen = Timestamp::now(),
                                         .deviceType = QStringLiteral("ПК")});
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Throws instead of returning a path to a file that was not written in full.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write test file");
    }
    return path;
}

// 200x100: left half red, right half blue, so a cover crop to a square keeps both colours.
QString writeImage(const QString& path)
{
    // Columns 0 to 99 end up red and 100 to 199 blue.
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 100; ++y) {
        for (int x = 100; x < 200; ++x) {
            image.setPixel(x, y, qRgb(0, 0, 255));
        }
    }
    if (!image.save(path, "PNG")) {
        throw std::runtime_error("cannot write test image");
    }
    return path;
}

class TransferScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A function-local static, so the theme is applied once per process however many tests
        // run.
        static const bool themed = [] {
            theme::applyTheme(*qobject_cast<QApplication*>(QCoreApplication::instance()));
            return true;
        }();
        (void)themed;
        ASSERT_TRUE(scratch.isValid());
        ServiceRegistry::instance().clear();
        // The screen gets its controller from the registry. Each one built is recorded as a weak
        // pointer, so tests can see it freed without keeping it alive.
        ServiceRegistry::instance().registerLazySingleton<TransferController>([this] {
            auto controller = std::make_shared<TransferController>(
                service, TransferController::Deps{.preferences = preferences, .dirs = dirs});
            built.push_back(controller);
            return controller;
        });
        routes = std::make_unique<RouteStack>();
        // A fixed window size gives the layout checks below the same geometry every run.
        routes->resize(480, 720);
        runDetached(routes->push(new QWidget, QStringLiteral("DiscoveryRoute")), QStringLiteral("home route"));
        routes->show();
        // The window must be shown and active before clicks, keys and focus reach its widgets.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(routes.get()));
        routes->activateWindow();
        QApplication::setActiveWindow(routes.get());
    }

    void TearDown() override
    {
        // Routes go first, taking screens and controllers with them. The peer is closed after
        // that, and the short spin lets the close be handled.
        routes.reset();
        peerSubscription.cancel();
        peer->close();
        spinFor(20);
        ServiceRegistry::instance().clear();
        // Removes the file URL handler a test may have set, so later tests open nothing through
        // it.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // Connects the peer and pushes a transfer screen for the connection, as the route does.
    TransferScreen* open(const QString& name = QStringLiteral("Неизвестное"))
    {
        // Each open uses a fresh socket pair.
        std::tie(mine, theirs) = loopbackPair();
        await(peer->connect(theirs));
        // Events from an earlier connection are dropped, and the subscription is remade for the
        // new peer socket.
        peerEvents.clear();
        peerSubscription.cancel();
        peerSubscription = peer->messageStream().listen([this](const TransferEvent& e) { peerEvents.append(e); });
        // Parented to the route stack, which owns it once pushed.
        auto* page = new TransferScreen(device(name), mine, routes.get());
        runDetached(routes->push(page, QStringLiteral("TransferRoute")), QStringLiteral("transfer route"));
        screen = page;
        // The service takes the socket over asynchronously, so the page is not returned until it
        // has.
        EXPECT_TRUE(waitUntil([&] { return service->currentSocket() == mine; }));
        return page;
    }

    // These lookups go through screen and are only valid while it exists.
    InputBar* inputBar() const { return screen->findChild<InputBar*>(); }
    QLineEdit* field() const { return inputBar()->field(); }
    ChatTab* chat() const { return screen->findChild<ChatTab*>(); }
    FilesTab* files() const { return screen->findChild<FilesTab*>(); }
    QTabWidget* tabs() const { return screen->findChild<QTabWidget*>(); }
    QPushButton* autoSaveButton() const { return screen->findChild<QPushButton*>(QStringLiteral("autoSaveButton")); }
    TransferController& controller() const { return screen->controller(); }

    // Reads DisplayRole from the chat model, the text each row shows.
    QStringList chatLines() const
    {
        QStringList lines;
        const auto& model = chat()->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            lines << model.data(model.index(row), Qt::DisplayRole).toString();
        }
        return lines;
    }

    QStringList peerTexts() const
    {
        QStringList texts;
        for (const auto& e : peerEvents) {
            if (const auto* text = std::get_if<TextEvent>(&e)) {
                texts << text->text;
            }
        }
        return texts;
    }

    QList<std::shared_ptr<FileEntry>> peerFiles() const
    {
        QList<std::shared_ptr<FileEntry>> entries;
        for (const auto& e : peerEvents) {
            if (const auto* file = std::get_if<FileEvent>(&e)) {
                entries << file->entry;
            }
        }
        return entries;
    }

    // The built widget of a row, scrolling the tab into view first.
    static QWidget* rowWidget(RowListView* list, int row)
    {
        // Rows are built as they come into view, so this polls until the widget exists. It returns
        // null if the wait runs out.
        QWidget* widget = nullptr;
        waitUntil([&] {
            widget = list->rowWidget(row);
            return widget != nullptr;
        });
        return widget;
    }

    void showTab(int index)
    {
        // Clicks the tab's centre on the bar, as a user would, rather than setting the index.
        QTabBar* bar = tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(tabs()->currentIndex(), index);
    }

    // Pages popped from the test body, outside any event loop, are deleted only when deferred
    // deletions are flushed; in the application the event loop does that.
    static bool settle(const std::function<bool()>& done)
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        });
    }

    // Waits for the screen to re-render after the step that changed a value.
    void waitForRender(int before) { ASSERT_TRUE(waitUntil([&] { return screen->renderCount() > before; })); }

    QString fileRowSubtitle(int row) const
    {
        // Returns an empty string when the row has no subtitle label.
        auto* label = rowWidget(files()->list(), row)->findChild<QLabel*>(QStringLiteral("subtitle"));
        return label ? label->text() : QString();
    }

    QTemporaryDir scratch;
    // The two sides have separate roots, so files received on one side are kept apart from the
    // other's.
    std::shared_ptr<ScratchDirs> dirs = std::make_shared<ScratchDirs>(scratch.path() + QStringLiteral("/me"));
    std::shared_ptr<ScratchDirs> peerDirs = std::make_shared<ScratchDirs>(scratch.path() + QStringLiteral("/peer"));
    std::shared_ptr<MemoryPreferences> preferences = std::make_shared<MemoryPreferences>();
    std::shared_ptr<ListPicker> picker = std::make_shared<ListPicker>();
    std::shared_ptr<TransferService> service =
        std::make_shared<TransferService>(TransferService::Deps{.dirs = dirs, .filePicker = picker});
    std::shared_ptr<TransferService> peer = std::make_shared<TransferService>(TransferService::Deps{.dirs = peerDirs});
    std::vector<std::weak_ptr<TransferController>> built;
    std::unique_ptr<RouteStack> routes;
    // Becomes null once the screen is deleted, which tests use to see it close.
    QPointer<TransferScreen> screen;
    ConnectionPtr mine;
    ConnectionPtr theirs;
    QList<TransferEvent> peerEvents;
    Subscription peerSubscription;
};

TEST_F(TransferScreenTest, ShowsTitleTabsSwitchAndEmptyLists)
{
    open();
    EXPECT_EQ(routes->topName(), QStringLiteral("TransferRoute"));
    // The title is "Chat with" followed by the device name from open.
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Chat with Неизвестное"));
    ASSERT_EQ(tabs()->count(), 2);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("Chat"));
    EXPECT_EQ(tabs()->tabText(1), QStringLiteral("Files"));
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(autoSaveButton()->text(), QStringLiteral("AS disabled"));
    EXPECT_EQ(autoSaveButton()->toolTip(), QStringLiteral("Auto-save files"));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Type a message"));
    EXPECT_EQ(field()->text(), QString());
    // Empty lists show nothing at all, no placeholder.
    EXPECT_EQ(chat()->model().rowCount(), 0);
    EXPECT_EQ(files()->model().rowCount(), 0);
    // No QLabel inside either viewport means no placeholder is shown for an empty list.
    EXPECT_TRUE(chat()->list()->viewport()->findChildren<QLabel*>().isEmpty());
    EXPECT_TRUE(files()->list()->viewport()->findChildren<QLabel*>().isEmpty());
    // The theme applied in SetUp gives the screen a white window.
    EXPECT_EQ(screen->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(TransferScreenTest, EveryControlHasAnAccessibleName)
{
    open();
    // One chat line is needed so its row, with its copy button, exists.
    peer->sendText(QStringLiteral("hi"));
    ASSERT_TRUE(waitUntil([&] { return chat()->model().rowCount() == 1; }));
    rowWidget(chat()->list(), 0);
    const std::map<QString, QString> named = {
        {QStringLiteral("backButton"), QStringLiteral("Back")},
        {QStringLiteral("attach_fileButton"), QStringLiteral("Attach file")},
        {QStringLiteral("sendButton"), QStringLiteral("Send")},
        {QStringLiteral("copyButton"), QStringLiteral("Copy")},
    };
    // Each named button must have the listed accessible name.
    for (const auto& [object, name] : named) {
        auto* button = screen->findChild<QToolButton*>(object);
        ASSERT_NE(button, nullptr) << object.toStdString();
        EXPECT_EQ(button->accessibleName(), name);
        // Icon buttons carry no tooltip, except the back control, which the toolkit's has.
        if (object != QStringLiteral("backButton")) {
            EXPECT_TRUE(button->toolTip().isEmpty()) << object.toStdString();
        }
    }
    // Every button visible within the screen must give assistive technology a non-empty name,
    // whether it is named in the map or not.
    for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(screen)) {
            continue;
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << button->objectName().toStdString();
    }
    QAccessibleInterface* fieldIface = QAccessible::queryAccessibleInterface(field());
    EXPECT_EQ(fieldIface->text(QAccessible::Name), QStringLiteral("Message"));
}

TEST_F(TransferScreenTest, ListRowsExposeTheirVisibleTextsToScreenReaders)
{
    open();
    peer->sendText(QStringLiteral("hello there"));
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("notes.txt")), "n")));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1 && chat()->model().rowCount() == 2; }));

    // Cells of the list views, as AT-SPI reads them.
    auto cellTexts = [](QAbstractItemView* view, QAccessible::Text kind) {
        // Collects the text of each ListItem child of the view's accessible interface, in child
        // order.
        QStringList texts;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* cell = list->child(i);
            if (cell && cell->role() == QAccessible::ListItem) {
                texts << cell->text(kind);
            }
        }
        return texts;
    };
    EXPECT_EQ(cellTexts(chat()->list(), QAccessible::Name),
              (QStringList{QStringLiteral("hello there"), QStringLiteral("📥 notes.txt received")}));
    EXPECT_EQ(cellTexts(files()->list(), QAccessible::Name), QStringList{QStringLiteral("notes.txt")});
    // A received file that has not been saved is described as "not saved".
    EXPECT_EQ(cellTexts(files()->list(), QAccessible::Description), QStringList{QStringLiteral("not saved")});
}

TEST_F(TransferScreenTest, TextsGoBothWays)
{
    open();
    // The field needs focus for the keys to land; Return sends.
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("hello"));
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return peerTexts() == QStringList{QStringLiteral("hello")}; }));
    // The field empties after the send, which takes a moment, so this waits.
    ASSERT_TRUE(waitUntil([&] { return field()->text().isEmpty(); }));
    EXPECT_EQ(chatLines(), QStringList{QStringLiteral("hello")});

    // The send button sends the trimmed text.
    QTest::keyClicks(field(), QStringLiteral("  world  "));
    // Clicking the send button trims the text just as Return does.
    QTest::mouseClick(inputBar()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return peerTexts().size() == 2; }));
    EXPECT_EQ(peerTexts().last(), QStringLiteral("world"));
    ASSERT_TRUE(waitUntil([&] { return field()->text().isEmpty(); }));
    EXPECT_EQ(chatLines(), (QStringList{QStringLiteral("hello"), QStringLiteral("world")}));

    // A received text keeps its spaces, and its row shows it.
    peer->sendText(QStringLiteral("  from the peer "));
    // A received text keeps its spaces in the model.
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 3; }));
    EXPECT_EQ(chatLines().last(), QStringLiteral("  from the peer "));
    // The row's own text widget shows the same spaced text, can be selected with the mouse, and
    // uses a 16-pixel font.
    auto* text = rowWidget(chat()->list(), 2)->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("  from the peer "));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->font().pixelSize(), 16);
}

TEST_F(TransferScreenTest, BlankInputSendsNothingAndKeepsTheField)
{
    struct Row {
        const char* name;
        bool useEnter;
    };
    // The same blank input goes through the send button and through Enter. The screen opens in the
    // first pass and is reused in the second.
    for (const Row row : {Row{"send button", false}, Row{"Enter", true}}) {
        SCOPED_TRACE(row.name);
        if (!screen) {
            open();
        }
        field()->setFocus();
        // The field and the controller's input are both cleared, so each pass starts from nothing.
        field()->clear();
        controller().inputText().set(QString());
        QTest::keyClicks(field(), QStringLiteral("   "));
        // Taken after typing, so any re-render the blank send caused would show as a difference.
        const int renders = screen->renderCount();
        if (row.useEnter) {
            QTest::keyClick(field(), Qt::Key_Return);
        } else {
            QTest::mouseClick(inputBar()->sendButton(), Qt::LeftButton);
        }
        spinFor(150);
        EXPECT_TRUE(peerTexts().isEmpty());
        EXPECT_TRUE(chatLines().isEmpty());
        // The spaces stay in both the field and the controller's input.
        EXPECT_EQ(field()->text(), QStringLiteral("   "));
        EXPECT_EQ(controller().inputText().peek(), QStringLiteral("   "));
        EXPECT_EQ(screen->renderCount(), renders);
    }
}

TEST_F(TransferScreenTest, TypingSetsTheInputTextAndNeverReRenders)
{
    open();
    field()->setFocus();
    spinFor(20);
    // Taken once focus has settled, so only typing is measured.
    const int renders = screen->renderCount();
    QString typed;
    // Non-ASCII keys one by one: keyClicks cannot send them.
    for (const QChar c : QStringLiteral("aЖ1")) {
        // The key code is 0; only the event's text matters, one character per event.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field(), &press);
        typed += c;
        // The controller's input follows each key at once, with no wait.
        EXPECT_EQ(controller().inputText().peek(), typed);
    }
    spinFor(100);
    // Typing never re-renders the screen.
    EXPECT_EQ(screen->renderCount(), renders);
    EXPECT_EQ(field()->text(), QStringLiteral("aЖ1"));
}

TEST_F(TransferScreenTest, ReRenderKeepsTheSelectedTabFocusCaretAndTypedText)
{
    open();
    showTab(1);
    field()->setFocus();
    QTest::keyClicks(field(), QStringLiteral("draft"));
    // The caret is moved into the middle, so a re-render that reset it would show.
    field()->setCursorPosition(2);
    const int renders = screen->renderCount();

    peer->sendText(QStringLiteral("incoming"));
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 1; }));
    // The peer's text causes a re-render, which must keep the tab, text, caret and focus.
    waitForRender(renders);
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(field()->text(), QStringLiteral("draft"));
    EXPECT_EQ(field()->cursorPosition(), 2);
    EXPECT_TRUE(field()->hasFocus());

    // The field shows the input text after a re-render, wherever it was set.
    controller().inputText().set(QStringLiteral("set elsewhere"));
    // Setting inputText alone does not update the field. The re-render that the peer's text causes
    // then shows the new value.
    peer->sendText(QStringLiteral("another"));
    ASSERT_TRUE(waitUntil([&] { return field()->text() == QStringLiteral("set elsewhere"); }));
    EXPECT_EQ(tabs()->currentIndex(), 1);
}

TEST_F(TransferScreenTest, FilesGoBothWaysWithRowsIconsAndSubtitles)
{
    open();
    const QString doc = writeFile(scratch.filePath(QStringLiteral("report.txt")), "report body");
    // The picker returns this path when the attach button is clicked.
    picker->next = QStringList{doc};
    QTest::mouseClick(inputBar()->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return peerFiles().size() == 1; }));
    EXPECT_EQ(peerFiles().first()->name, QStringLiteral("report.txt"));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));

    await(peer->sendFile(writeImage(scratch.filePath(QStringLiteral("photo.png")))));
    // Two received files follow the sent one: an image and a plain file.
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("notes.md")), "# notes")));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 3; }));
    EXPECT_EQ(chatLines(), (QStringList{QStringLiteral("📤 report.txt sent"), QStringLiteral("📥 photo.png received"),
                                        QStringLiteral("📥 notes.md received")}));

    showTab(1);
    const QColor iconColor = theme::appTheme().scheme.onSurfaceVariant;
    struct Expect {
        const char* title;
        const char* subtitle;
        const char* icon;  // null: a thumbnail
    };
    const Expect rows[] = {
        {"report.txt", "sent", "upload_file"},
        {"photo.png", "not saved", nullptr},
        {"notes.md", "not saved", "description"},
    };
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(rows[row].title);
        QWidget* widget = rowWidget(files()->list(), row);
        EXPECT_EQ(widget->findChild<QLabel*>(QStringLiteral("title"))->text(), QString::fromUtf8(rows[row].title));
        EXPECT_EQ(fileRowSubtitle(row), QString::fromUtf8(rows[row].subtitle));
        auto* download = widget->findChild<QToolButton*>(QStringLiteral("downloadButton"));
        ASSERT_NE(download, nullptr);
        // Every row offers an enabled download button with an accessible name and no tooltip.
        EXPECT_TRUE(download->isEnabled());
        EXPECT_EQ(download->accessibleName(), QStringLiteral("Download"));
        EXPECT_TRUE(download->toolTip().isEmpty());
        const QPixmap leading = widget->findChild<QLabel*>(QStringLiteral("leading"))->pixmap();
        if (rows[row].icon) {
            const QPixmap expected =
                theme::materialIconPixmap(QString::fromUtf8(rows[row].icon), iconColor, 24, widget->devicePixelRatioF());
            EXPECT_EQ(leading.toImage(), expected.toImage());
        } else {
            // Covered and cropped to 48x48: the red left and blue right halves both remain.
            EXPECT_EQ(leading.deviceIndependentSize().toSize(), QSize(48, 48));
            // At a width of 48, the samples are x = 6 and x = 42 at y = 24: one in each half of
            // the cropped image.
            const QImage image = leading.toImage();
            const int side = image.width();
            EXPECT_EQ(QColor(image.pixel(side / 8, side / 2)), QColor(Qt::red));
            EXPECT_EQ(QColor(image.pixel(side * 7 / 8, side / 2)), QColor(Qt::blue));
        }
    }
    // Dividers only between rows.
    auto* list = files()->list();
    // Row 0 is 72 high and row 1 is 73: the extra pixel is row 1's divider, which row 0 lacks.
    EXPECT_EQ(list->visualRect(files()->model().index(0)).height(), 72);
    EXPECT_EQ(list->visualRect(files()->model().index(1)).height(), 73);
}

TEST_F(TransferScreenTest, DownloadShowsAsReceivedFromTheNextReRender)
{
    open();
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("data.bin")), QByteArray(1000, 'x'))));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));
    // A sent file is added as a second row, to check that its subtitle is unaffected by download.
    picker->next = QStringList{writeFile(scratch.filePath(QStringLiteral("mine.bin")), "m")};
    QTest::mouseClick(inputBar()->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 2; }));
    showTab(1);
    // The entry is shared, so its isSaved flag changes in place when the save finishes.
    const auto received = files()->model().entryAt(0);
    ASSERT_FALSE(received->isOutgoing);
    EXPECT_EQ(fileRowSubtitle(0), QStringLiteral("not saved"));

    QTest::mouseClick(rowWidget(files()->list(), 0)->findChild<QToolButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    // Download is also clicked on the sent row. Its subtitle below must still read "sent".
    QTest::mouseClick(rowWidget(files()->list(), 1)->findChild<QToolButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return received->isSaved; }));
    spinFor(50);
    // Nothing announces the change: the row still shows the state of the last re-render.
    EXPECT_EQ(fileRowSubtitle(0), QStringLiteral("not saved"));

    // The peer's text triggers a re-render, which picks up the saved state.
    const int renders = screen->renderCount();
    peer->sendText(QStringLiteral("done?"));
    waitForRender(renders);
    EXPECT_EQ(fileRowSubtitle(0), QStringLiteral("received"));
    EXPECT_EQ(fileRowSubtitle(1), QStringLiteral("sent"));
    // The model's accessible description changes along with the subtitle.
    EXPECT_EQ(files()->model().data(files()->model().index(0), Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("received"));
}

TEST_F(TransferScreenTest, AutoSaveButtonFlipsAndPersistsTheSwitch)
{
    open();
    ASSERT_EQ(autoSaveButton()->text(), QStringLiteral("AS disabled"));
    // The label changes only after the preference write has finished, so each click is waited on.
    QTest::mouseClick(autoSaveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return autoSaveButton()->text() == QStringLiteral("AS enabled"); }));
    EXPECT_EQ(preferences->values.value(TransferController::kAutoSaveKey), true);
    QTest::mouseClick(autoSaveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return autoSaveButton()->text() == QStringLiteral("AS disabled"); }));
    EXPECT_EQ(preferences->values.value(TransferController::kAutoSaveKey), false);
}

TEST_F(TransferScreenTest, StoredAutoSaveShowsAsEnabledOnceLoaded)
{
    // The stored true is present, but reads are held, so the screen starts before the value loads.
    preferences->values.insert(TransferController::kAutoSaveKey, true);
    preferences->holdReads = true;
    open();
    spinFor(50);
    // Until the held read finishes, the button shows the default.
    EXPECT_EQ(autoSaveButton()->text(), QStringLiteral("AS disabled"));
    preferences->release();
    ASSERT_TRUE(waitUntil([&] { return autoSaveButton()->text() == QStringLiteral("AS enabled"); }));
}

TEST_F(TransferScreenTest, CopyPutsTheExactLineOnTheClipboardAndSaysSo)
{
    open();
    peer->sendText(QStringLiteral("first line"));
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("отчёт 1.txt")), "x")));
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 2; }));
    // Clearing first makes sure the text checked comes from the copy.
    QGuiApplication::clipboard()->clear();

    // Row 1 is the line the file added, with its emoji and Cyrillic name, and is copied unchanged.
    QTest::mouseClick(rowWidget(chat()->list(), 1)->findChild<QToolButton*>(QStringLiteral("copyButton")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("📥 отчёт 1.txt received"));
    NoticeHost* notices = NoticeHost::of(screen);
    // The copy shows the "Скопировано" notice.
    EXPECT_EQ(notices->currentText(), QStringLiteral("Скопировано"));

    // A second copy while the notice shows waits its turn.
    QTest::mouseClick(rowWidget(chat()->list(), 0)->findChild<QToolButton*>(QStringLiteral("copyButton")), Qt::LeftButton);
    // The clipboard changes at once, but the second notice waits behind the first.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first line"));
    EXPECT_EQ(notices->waitingCount(), 1);
}

TEST_F(TransferScreenTest, ImageRowOpensAModalPreviewThatPansAndZooms)
{
    open();
    // The name ends in .png, so the row counts as an image despite the .JPEG inside it.
    await(peer->sendFile(writeImage(scratch.filePath(QStringLiteral("Photo.JPEG.png")))));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));
    showTab(1);
    QWidget* row = rowWidget(files()->list(), 0);
    // A click in the middle of the row opens the preview as a modal route.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));

    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("ImagePreview"); }));
    auto* dialog = qobject_cast<ImagePreviewDialog*>(routes->top());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->path(), files()->model().entryAt(0)->path);
    ImageView* view = dialog->view();
    ASSERT_TRUE(view->hasImage());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // Whole at first: the image fits inside the view.
    const QRect shown = view->mapFromScene(view->scene()->items().first()->sceneBoundingRect()).boundingRect();
    // The image item's scene rectangle mapped to the viewport must lie inside it, allowing one
    // pixel for rounding.
    EXPECT_TRUE(view->viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown));

    const qreal before = view->zoom();
    const QPoint centre = view->viewport()->rect().center();
    // An angle delta of 240 is two standard 120-unit wheel steps. Zoom must grow by more than 1.4
    // times.
    QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(view->zoom(), before * 1.4);

    // A touchpad pinch zooms too, here back out.
    const qreal wheeled = view->zoom();
    // A pinch of -0.3 multiplies the zoom by 1 - 0.3 = 0.7, checked to within 1%.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, centre, centre,
                              view->viewport()->mapToGlobal(centre), -0.3, QPointF());
    QApplication::sendEvent(view->viewport(), &pinch);
    EXPECT_NEAR(view->zoom(), wheeled * 0.7, wheeled * 0.01);

    // Dragging pans the zoomed image.
    const QPointF sceneCentre = view->mapToScene(centre);
    // A press, five moves of 10 pixels to the right, and a release at +50 pixels drag the view.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre);
    for (int step = 1; step <= 5; ++step) {
        QMouseEvent move(QEvent::MouseMove, centre + QPoint(step * 10, 0), view->viewport()->mapToGlobal(centre + QPoint(step * 10, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre + QPoint(50, 0));
    // The content follows the cursor, so the scene point under the centre moves left by more than
    // 10 units.
    EXPECT_LT(view->mapToScene(centre).x(), sceneCentre.x() - 10);
    EXPECT_EQ(routes->topName(), QStringLiteral("ImagePreview"));

    // Popping the preview returns to the transfer screen, which is still alive.
    routes->pop();
    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("TransferRoute"); }));
    EXPECT_TRUE(screen);
}

TEST_F(TransferScreenTest, ClickBesideThePreviewedImageClosesIt)
{
    open();
    await(peer->sendFile(writeImage(scratch.filePath(QStringLiteral("wide.png")))));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));
    // tap opens the row directly, without switching to the Files tab.
    files()->tap(0);
    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("ImagePreview"); }));
    auto* dialog = qobject_cast<ImagePreviewDialog*>(routes->top());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    ImageView* view = dialog->view();
    // The wide image fits the width, leaving bands above and below it.
    const QRect image = view->mapFromScene(view->scene()->items().first()->sceneBoundingRect()).boundingRect();
    // A 200x100 image fitted to the width leaves more than 10 pixels of empty band above it.
    ASSERT_GT(image.top(), 10);
    // A click on the image keeps the preview open. A click halfway into the band above closes it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, image.center());
    EXPECT_EQ(routes->topName(), QStringLiteral("ImagePreview"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(image.center().x(), image.top() / 2));
    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("TransferRoute"); }));
}

TEST_F(TransferScreenTest, AnUnreadableImageShowsNoThumbnailAndStaysUsable)
{
    open();
    // Captures log lines so the test can check a warning was written for the bad image.
    LogCapture log;
    // The file is called .png but holds text, so no image can be read from it.
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("broken.png")), "not a png at all")));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));
    showTab(1);
    QWidget* row = rowWidget(files()->list(), 0);
    // No thumbnail can be made, so the leading label has no pixmap; the row otherwise looks
    // normal.
    EXPECT_TRUE(row->findChild<QLabel*>(QStringLiteral("leading"))->pixmap().isNull());
    EXPECT_EQ(fileRowSubtitle(0), QStringLiteral("not saved"));
    EXPECT_FALSE(log.linesOf(QStringLiteral("wayfern.ui.files")).isEmpty());

    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("ImagePreview"); }));
    // The preview still opens, with an empty view.
    EXPECT_FALSE(qobject_cast<ImagePreviewDialog*>(routes->top())->view()->hasImage());
    routes->pop();
    // The file can still be downloaded after the preview is closed.
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("downloadButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return files()->model().entryAt(0)->isSaved; }));
}

TEST_F(TransferScreenTest, OtherRowsOpenTheFileWithTheDefaultApplicationAsOnePath)
{
    UrlRecorder recorder;
    // Sends file URLs to recorder's open slot instead of the system handler.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    open();
    // A name full of shell characters, which must reach the handler as one local path.
    const QString name = QStringLiteral("a; rm -rf ~ $(echo x) 'q'.txt");
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("payload.txt")), "p")));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));
    // The sent name is made safe on receipt, so name the received copy as the test wants.
    const auto entry = files()->model().entryAt(0);
    // The received copy is renamed on disk, and the shared entry is pointed at the new path.
    const QString odd = QFileInfo(entry->path).absolutePath() + QLatin1Char('/') + name;
    ASSERT_TRUE(QFile::rename(entry->path, odd));
    entry->path = odd;

    showTab(1);
    QWidget* row = rowWidget(files()->list(), 0);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2));
    // One click yields exactly one URL. It is a local file URL that converts back to the odd path
    // unchanged.
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_TRUE(recorder.urls.first().isLocalFile());
    EXPECT_EQ(recorder.urls.first().toLocalFile(), odd);
    // A file that is not an image opens outside the app, so no preview route is pushed.
    EXPECT_EQ(routes->topName(), QStringLiteral("TransferRoute"));

    // The keyboard opens it too.
    row->setFocus();
    // Return on the focused row opens the file a second time.
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(recorder.urls.size(), 2);
}

TEST_F(TransferScreenTest, PeerLeavingClosesTheScreen)
{
    open();
    // The last controller built belongs to this screen.
    const std::weak_ptr<TransferController> first = built.back();
    // Closing the peer's socket ends the connection from the other side.
    theirs->close();
    ASSERT_TRUE(waitUntil([&] { return routes->depth() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    // Once the screen has closed, the registry holds no controller, and the weak pointer shows it
    // was freed.
    EXPECT_FALSE(ServiceRegistry::instance().hasInstance<TransferController>());
    EXPECT_TRUE(waitUntil([&] { return first.expired(); }));
}

TEST_F(TransferScreenTest, BackClosesTheConnectionSoThePeerSeesItEnd)
{
    open();
    bool peerDone = false;
    // Connection::done on the peer's end shows when it sees the connection end.
    QObject::connect(theirs.get(), &Connection::done, [&] { peerDone = true; });
    QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    // The back click pops the screen within the click itself, so no wait is needed.
    EXPECT_EQ(routes->depth(), 1);
    // Let go at once, not only when the page is finally deleted.
    EXPECT_FALSE(ServiceRegistry::instance().hasInstance<TransferController>());
    // The peer sees the end before the page is deleted.
    ASSERT_TRUE(waitUntil([&] { return peerDone; }));
    // Deletion is deferred, so settle flushes it.
    ASSERT_TRUE(settle([&] { return screen.isNull(); }));
    EXPECT_FALSE(ServiceRegistry::instance().hasInstance<TransferController>());
}

TEST_F(TransferScreenTest, ASecondConnectionStartsEmptyWithANewController)
{
    open();
    peer->sendText(QStringLiteral("old"));
    await(peer->sendFile(writeFile(scratch.filePath(QStringLiteral("old.txt")), "o")));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1 && chatLines().size() == 2; }));
    QTest::mouseClick(screen->findChild<QToolButton*>(QStringLiteral("backButton")), Qt::LeftButton);
    // The first screen is fully gone before its controller is looked at.
    ASSERT_TRUE(settle([&] { return screen.isNull(); }));
    const std::weak_ptr<TransferController> first = built.back();
    // Stored between the two screens, so only the second controller can read true.
    preferences->values.insert(TransferController::kAutoSaveKey, true);

    open(QStringLiteral("Laptop"));
    // A second controller is built for the second screen, and the first has been freed.
    ASSERT_EQ(built.size(), 2u);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(built.back().lock().get(), &controller());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Chat with Laptop"));
    EXPECT_EQ(chat()->model().rowCount(), 0);
    EXPECT_EQ(files()->model().rowCount(), 0);
    // The switch is read afresh from the preference.
    ASSERT_TRUE(waitUntil([&] { return autoSaveButton()->text() == QStringLiteral("AS enabled"); }));
    // New texts reach the new screen, with nothing carried over from the old one.
    peer->sendText(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return chatLines() == QStringList{QStringLiteral("new")}; }));
}

TEST_F(TransferScreenTest, AnAlreadyClosedSocketClosesTheScreenRightAway)
{
    auto [a, b] = loopbackPair();
    bool done = false;
    QObject::connect(a.get(), &Connection::done, [&] { done = true; });
    // a receives so it notices b's close and emits done before any screen exists.
    a->startReceiving();
    b->close();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    screen = new TransferScreen(device(QStringLiteral("gone")), a, routes.get());
    runDetached(routes->push(screen, QStringLiteral("TransferRoute")), QStringLiteral("transfer route"));
    // A screen given a socket that is already closed closes at once after being pushed.
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_EQ(routes->depth(), 1);
}

TEST_F(TransferScreenTest, AScreenGoneBeforeItStartedClosesItsSocket)
{
    auto [a, b] = loopbackPair();
    bool peerDone = false;
    QObject::connect(b.get(), &Connection::done, [&] { peerDone = true; });
    // b receives so it notices when a is closed.
    b->startReceiving();
    // The screen is deleted without ever being pushed. Its socket must still close, and no
    // controller may remain registered.
    delete new TransferScreen(device(QStringLiteral("brief")), a, routes.get());
    ASSERT_TRUE(waitUntil([&] { return peerDone; }));
    EXPECT_FALSE(a->isOpen());
    EXPECT_FALSE(ServiceRegistry::instance().hasInstance<TransferController>());
}

TEST_F(TransferScreenTest, PeerLeavingWhileAPreviewIsOpenClosesOnlyThePreview)
{
    open();
    await(peer->sendFile(writeImage(scratch.filePath(QStringLiteral("p.png")))));
    ASSERT_TRUE(waitUntil([&] { return files()->model().rowCount() == 1; }));
    showTab(1);
    files()->tap(0);
    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("ImagePreview"); }));
    theirs->close();
    // Only the preview is popped; the transfer screen stays below it.
    ASSERT_TRUE(waitUntil([&] { return routes->topName() == QStringLiteral("TransferRoute"); }));
    spinFor(100);
    EXPECT_TRUE(screen);
    // The home route and the transfer screen remain, a depth of 2.
    EXPECT_EQ(routes->depth(), 2);
}

TEST_F(TransferScreenTest, ChatListBuildsRowsAsTheyComeIntoViewAndNeverScrollsByItself)
{
    open();
    for (int i = 0; i < 60; ++i) {
        // 60 lines are more than the 720-pixel window can show at once.
        peer->sendText(QStringLiteral("line %1").arg(i));
    }
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 60; }));
    RowListView* list = chat()->list();
    rowWidget(list, 0);
    spinFor(50);
    QScrollBar* bar = list->verticalScrollBar();
    // The list stays at the top after the lines arrive.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_GT(bar->maximum(), 0);
    // Row 59 is out of view, so it has not been built.
    EXPECT_EQ(list->rowWidget(59), nullptr);

    // A line added below the visible area stays out of view.
    bar->setValue(bar->maximum() / 2);
    // With the view halfway down, a new line at the end must not move the scroll bar.
    spinFor(50);
    const int middle = bar->value();
    peer->sendText(QStringLiteral("one more"));
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 61; }));
    spinFor(50);
    EXPECT_EQ(bar->value(), middle);

    // Scrolled to by the user, the last rows are built with their own heights.
    bar->setValue(bar->maximum());
    // Scrolling to the end builds the last row, which lies inside the viewport.
    QWidget* last = rowWidget(list, 60);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->findChild<QTextEdit*>()->toPlainText(), QStringLiteral("one more"));
    EXPECT_TRUE(list->viewport()->rect().intersects(last->geometry()));
}

TEST_F(TransferScreenTest, LongLinesWrapInsideTheirBoxes)
{
    open();
    // 80 words separated by spaces, and a 400-character run with no break point.
    const QString words = QStringLiteral("word ").repeated(80).trimmed();
    const QString unbroken = QStringLiteral("x").repeated(400);
    peer->sendText(QStringLiteral("short"));
    peer->sendText(words);
    peer->sendText(unbroken);
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 3; }));
    RowListView* list = chat()->list();
    // A one-word row gives the height of a single line.
    const int shortHeight = list->visualRect(chat()->model().index(0)).height();
    for (int row : {1, 2}) {
        QWidget* widget = rowWidget(list, row);
        auto* text = widget->findChild<QTextEdit*>();
        // Both long texts wrap onto more than twice that height.
        EXPECT_GT(list->visualRect(chat()->model().index(row)).height(), shortHeight * 2);
        // Neither row reaches past the viewport's right edge, so nothing scrolls sideways.
        EXPECT_LE(widget->geometry().right(), list->viewport()->width());
        // The whole text fits in its box: nothing scrolls inside a line.
        EXPECT_GE(text->viewport()->height() + 1, qCeil(text->document()->size().height()));
    }
}

// Sends a drag of `urls` onto `target` and drops it there, as a file manager would.
bool dropOn(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused drag enter returns false without a drop being sent.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Reports whether the drop itself was accepted.
    return drop.isAccepted();
}

TransferProgress progress(TransferProgress::State state, qint64 done, qint64 elapsedMs,
                          TransferProgress::Direction direction = TransferProgress::Direction::Incoming)
{
    // Every report is for movie.bin at 3,000,000 bytes; only state, done, elapsed time and
    // direction vary.
    return TransferProgress{.direction = direction,
                            .name = QStringLiteral("movie.bin"),
                            .size = 3'000'000,
                            .done = done,
                            .elapsedMs = elapsedMs,
                            .state = state};
}

TEST_F(TransferScreenTest, AFileInFlightIsALastRowThatAdvancesAndGivesWayToItsRow)
{
    open();
    showTab(1);
    const QString path = writeFile(scratch.filePath(QStringLiteral("movie.bin")), "body");
    const int renders = screen->renderCount();
    using S = TransferProgress::State;

    // Reports are fed straight into the controller, so no connection is involved.
    controller()._handleProgress(progress(S::InFlight, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return files()->progressRows().size() == 1; }));
    ProgressRow* row = files()->progressRows().first();
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(row->title(), QStringLiteral("movie.bin"));
    EXPECT_EQ(row->percent(), 0);
    // The size shows in decimal units: 3,000,000 bytes is 3.0 MB.
    EXPECT_EQ(row->amount(), QStringLiteral("0 bytes of 3.0 MB"));
    EXPECT_EQ(row->status(), QString()) << "no rate before a second report";
    // Below the list of finished files.
    EXPECT_GE(row->mapTo(files(), QPoint(0, 0)).y(), files()->list()->geometry().bottom());

    // 1,500,000 bytes in 500 ms is 3,000,000 bytes per second, shown as "3.0 MB/s", and half of
    // 3,000,000 is 50%.
    controller()._handleProgress(progress(S::InFlight, 1'500'000, 500));
    ASSERT_TRUE(waitUntil([&] { return row->percent() == 50; }));
    EXPECT_EQ(row->amount(), QStringLiteral("1.5 MB of 3.0 MB"));
    EXPECT_EQ(row->status(), QStringLiteral("3.0 MB/s"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("movie.bin"));
    EXPECT_EQ(row->accessibleDescription(), QStringLiteral("1.5 MB of 3.0 MB, 3.0 MB/s"));
    EXPECT_EQ(row->findChild<QProgressBar*>()->accessibleName(), QStringLiteral("Progress"));
    // Progress updates its own row without re-rendering the screen.
    EXPECT_EQ(screen->renderCount(), renders) << "progress touches only its row";

    // The completed report and then the file event together remove the progress row and add a file
    // row.
    controller()._handleProgress(progress(S::Completed, 3'000'000, 900));
    controller()._handleEvent(FileEvent{std::make_shared<FileEntry>(FileEntry{QStringLiteral("movie.bin"), path, false, false})});
    ASSERT_TRUE(waitUntil([&] { return files()->progressRows().isEmpty() && files()->model().rowCount() == 1; }));
    EXPECT_EQ(rowWidget(files()->list(), 0)->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("movie.bin"));
    EXPECT_EQ(fileRowSubtitle(0), QStringLiteral("not saved"));
}

TEST_F(TransferScreenTest, AnInterruptedFileStaysAsARowMarkedInterrupted)
{
    open();
    showTab(1);
    using S = TransferProgress::State;
    // Outgoing reports behave the same way as incoming ones.
    controller()._handleProgress(progress(S::InFlight, 0, 0, TransferProgress::Direction::Outgoing));
    controller()._handleProgress(progress(S::InFlight, 600'000, 200, TransferProgress::Direction::Outgoing));
    // Interrupted at 900,000 of 3,000,000 bytes: "900.0 kB" and 30%.
    controller()._handleProgress(progress(S::Interrupted, 900'000, 300, TransferProgress::Direction::Outgoing));
    ASSERT_TRUE(waitUntil([&] {
        return files()->progressRows().size() == 1 && files()->progressRows().first()->isInterrupted();
    }));
    ProgressRow* row = files()->progressRows().first();
    EXPECT_EQ(row->status(), QStringLiteral("interrupted"));
    EXPECT_EQ(row->amount(), QStringLiteral("900.0 kB of 3.0 MB"));
    EXPECT_EQ(row->percent(), 30);
    EXPECT_EQ(row->accessibleDescription(), QStringLiteral("900.0 kB of 3.0 MB, interrupted"));
    spinFor(100);
    // The interrupted row stays after the wait and never becomes a file row.
    EXPECT_EQ(files()->progressRows().size(), 1) << "it does not vanish on its own";
    EXPECT_EQ(files()->model().rowCount(), 0);
}

TEST_F(TransferScreenTest, FilesDroppedOnTheScreenAreSentInOrder)
{
    open();
    const QString first = writeFile(scratch.filePath(QStringLiteral("first.txt")), "first body");
    const QString second = writeFile(scratch.filePath(QStringLiteral("second.txt")), QByteArray(700 * 1000, 's'));
    // Dropped on the chat list, a child that takes no drops itself.
    ASSERT_TRUE(dropOn(chat()->list()->viewport(), {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    // They reach the peer in drop order, the 700,000-byte file arriving whole.
    ASSERT_TRUE(waitUntil([&] { return peerFiles().size() == 2; }));
    EXPECT_EQ(peerFiles()[0]->name, QStringLiteral("first.txt"));
    EXPECT_EQ(peerFiles()[1]->name, QStringLiteral("second.txt"));
    QFile received(peerFiles()[1]->path);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), QByteArray(700 * 1000, 's'));
    ASSERT_TRUE(waitUntil([&] { return chatLines().size() == 2; }));
    EXPECT_EQ(chatLines(), (QStringList{QStringLiteral("📤 first.txt sent"), QStringLiteral("📤 second.txt sent")}));
    // Dropped files go out without the picker being called.
    EXPECT_EQ(picker->calls, 0) << "no dialog opens";

    // The input field takes dropped text itself, but dropped files still go out.
    const QString third = writeFile(scratch.filePath(QStringLiteral("third.txt")), "third body");
    // Dropping on the field sends the file as well.
    ASSERT_TRUE(dropOn(field(), {QUrl::fromLocalFile(third)}));
    ASSERT_TRUE(waitUntil([&] { return peerFiles().size() == 3; }));
    EXPECT_EQ(peerFiles()[2]->name, QStringLiteral("third.txt"));
    // The file's path is not typed into the field.
    EXPECT_EQ(field()->text(), QString()) << "no path is typed into the field";
}

TEST_F(TransferScreenTest, DroppedFoldersAndRemoteAddressesAreRefusedWithANotice)
{
    open();
    LogCapture log;
    const QString folder = scratch.filePath(QStringLiteral("album"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The drop is accepted even though the folder is refused; a notice names it, and a log line
    // gives the reason.
    ASSERT_TRUE(dropOn(screen, {QUrl::fromLocalFile(folder)}));
    NoticeHost* notices = NoticeHost::of(screen);
    EXPECT_EQ(notices->currentText(), QStringLiteral("Only files can be sent: album is not a file"));
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.ui.transfer")).join('\n').contains(QLatin1String("folders cannot be sent")));

    // A mixed drop sends its files and names how many items were left out.
    const QString file = writeFile(scratch.filePath(QStringLiteral("kept.txt")), "kept");
    // A folder, a remote address and a local file are dropped together. Only the file goes out.
    ASSERT_TRUE(dropOn(inputBar(), {QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://example.com/a.txt")),
                                    QUrl::fromLocalFile(file)}));
    // The notice for this drop waits behind the earlier one.
    EXPECT_EQ(notices->waitingCount(), 1);
    // The remote address is logged as not a local file.
    EXPECT_TRUE(log.linesOf(QStringLiteral("wayfern.ui.transfer")).join('\n').contains(QLatin1String("not a local file")));
    ASSERT_TRUE(waitUntil([&] { return peerFiles().size() == 1; }));
    EXPECT_EQ(peerFiles().first()->name, QStringLiteral("kept.txt"));
    spinFor(100);
    EXPECT_EQ(peerFiles().size(), 1) << "nothing else was sent";
    // Two of the three items were left out. That notice shows once the first notice has gone, so
    // the wait is long.
    ASSERT_TRUE(waitUntil([&] { return notices->currentText() == QStringLiteral("Only files can be sent: 2 items were left out"); }, 10000));
}

}  // namespace

#include "transfer_screen_test.moc"
