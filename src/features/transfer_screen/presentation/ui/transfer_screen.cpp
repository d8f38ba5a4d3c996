#include "features/transfer_screen/presentation/ui/transfer_screen.h"

#include "core/reaction.h"
#include "core/service_registry.h"
#include "core/uncaught_errors.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "features/transfer_screen/presentation/ui/components/chat_tab.h"
#include "features/transfer_screen/presentation/ui/components/file_tab.h"
#include "features/transfer_screen/presentation/ui/components/input_bar.h"
#include "features/transfer_screen/presentation/ui/components/transfer_look.h"
#include "platform/gui/notices.h"
#include "router/route_stack.h"
#include "theme/icons.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTransferScreen, "wayfern.ui.transfer")

namespace wayfern {

TransferScreen::TransferScreen(DeviceInfo deviceInfo, ConnectionPtr socket, RouteStack* routes, QWidget* parent)
    : QWidget(parent),
      _controller(ServiceRegistry::instance().get<TransferController>()),
      _socket(std::move(socket)),
      _routes(routes)
{
    setObjectName(QStringLiteral("transferScreen"));
    setAccessibleName(QStringLiteral("Transfer"));
    const auto& colors = look::scheme();
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar: back, title, the auto-save switch.
    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(4, 8, 8, 8);
    titleRow->setSpacing(4);
    auto* back = new QToolButton(titleBar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setIcon(theme::materialIcon(QStringLiteral("arrow_back"), colors.onSurface, 24));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Chat with ") + deviceInfo.name(), titleBar);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::font(theme::TextStyle::TitleLarge));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addSpacing(8);
    titleRow->addWidget(title, 1);
    _autoSaveButton = new QPushButton(titleBar);
    _autoSaveButton->setObjectName(QStringLiteral("autoSaveButton"));
    _autoSaveButton->setToolTip(QStringLiteral("Auto-save files"));
    _autoSaveButton->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(_autoSaveButton);
    column->addWidget(titleBar);

    // The tab container lies outside the re-rendered part, so its selection survives re-renders.
    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("transferTabs"));
    _tabs->setAccessibleName(QStringLiteral("Chat and files"));
    _tabs->setDocumentMode(true);
    _tabs->tabBar()->setExpanding(true);
    _chatTab = new ChatTab(_controller, _tabs);
    _filesTab = new FilesTab(_controller, routes, _tabs);
    _tabs->addTab(_chatTab, QStringLiteral("Chat"));
    _tabs->addTab(_filesTab, QStringLiteral("Files"));
    column->addWidget(_tabs, 1);

    _inputBar = new InputBar(_controller, this);
    column->addWidget(_inputBar);

    connect(back, &QToolButton::clicked, this, &TransferScreen::popTopRoute);
    connect(_autoSaveButton, &QPushButton::clicked, this, [this] {
        runDetached([](std::shared_ptr<TransferController> controller) -> QCoro::Task<void> {
            co_await controller->toggleAutoSave();
        }(_controller),
                    QStringLiteral("toggling auto-save"));
    });

    _renderReaction = new Reaction([this] { render(); }, this);
    // Apart from the render: progress changes a few times a second and touches only its rows.
    _progressReaction = new Reaction(
        [this] {
            _controller->inFlight().get();
            _filesTab->refreshProgress();
        },
        this);

    setAcceptDrops(true);
    // The input field takes dropped text itself; dropped files are the screen's, there too.
    _inputBar->field()->installEventFilter(this);

    // Started from the event loop rather than here: the route builder pushes the screen right
    // after building it, so by then the screen is on the stack that the disconnect reaction pops,
    // and a socket that is already closed cannot pop anything before it is. A window that is
    // hidden or minimised still connects, which waiting for a show event would not.
    QMetaObject::invokeMethod(this, &TransferScreen::start, Qt::QueuedConnection);
}

TransferScreen::~TransferScreen()
{
    dispose();
}

void TransferScreen::start()
{
    if (_started || _disposed) {
        return;
    }
    _started = true;
    _controller->init(std::move(_socket));
    _disconnectReaction = new Reaction(
        [this] {
            if (!_controller->isDisconnected().get()) {
                return;
            }
            qCInfo(lcTransferScreen) << "the connection has ended; closing the topmost route";
            popTopRoute();
        },
        this);
}

void TransferScreen::popTopRoute()
{
    if (!_routes) {
        qCWarning(lcTransferScreen) << "a transfer screen without a route stack cannot close";
        return;
    }
    const bool closesThis = _routes->top() == this;
    _routes->pop();
    // The stack deletes a popped page later; the connection and the controller are let go now,
    // so that a connection opened meanwhile never meets this screen's controller.
    if (closesThis) {
        dispose();
    }
}

void TransferScreen::render()
{
    // The three values that re-render the screen; inputText is read without subscribing, so
    // typing never re-renders.
    const bool autoSave = _controller->isAutoSaveEnabled().get();
    _controller->chatLines().get();
    _controller->files().get();
    _autoSaveButton->setText(autoSave ? QStringLiteral("AS enabled") : QStringLiteral("AS disabled"));
    _chatTab->refresh();
    _filesTab->refresh();
    _inputBar->refresh();
}

void TransferScreen::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TransferScreen::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TransferScreen::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls()) {
        return;
    }
    event->acceptProposedAction();
    dropUrls(*event->mimeData());
}

bool TransferScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _inputBar->field()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData()->hasUrls()) {
                drop->acceptProposedAction();
                dropUrls(*drop->mimeData());
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TransferScreen::dropUrls(const QMimeData& data)
{
    if (_disposed) {
        return;
    }
    QStringList paths;
    QStringList refused;
    for (const QUrl& url : data.urls()) {
        const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
        if (!url.isLocalFile()) {
            qCWarning(lcTransferScreen).noquote() << "dropped" << url.toDisplayString() << "refused: not a local file";
            refused << url.toDisplayString();
        } else if (info.isDir()) {
            qCWarning(lcTransferScreen).noquote() << "dropped" << info.filePath() << "refused: folders cannot be sent";
            refused << info.fileName();
        } else {
            paths << info.filePath();
        }
    }
    if (!refused.isEmpty()) {
        showNotice(this,
                   refused.size() == 1 ? QStringLiteral("Only files can be sent: %1 is not a file").arg(refused.first())
                                       : QStringLiteral("Only files can be sent: %1 items were left out").arg(refused.size()),
                   kNoticeDuration);
    }
    if (paths.isEmpty()) {
        return;
    }
    qCInfo(lcTransferScreen) << "sending" << paths.size() << "dropped file(s)";
    runDetached([](std::shared_ptr<TransferController> controller, QStringList files) -> QCoro::Task<void> {
        co_await controller->sendFiles(std::move(files));
    }(_controller, paths),
                QStringLiteral("sending dropped files"));
}

int TransferScreen::renderCount() const
{
    return _renderReaction ? _renderReaction->runCount() : 0;
}

void TransferScreen::dispose()
{
    if (_disposed) {
        return;
    }
    _disposed = true;
    if (_socket) {
        // Never started: the controller never got the socket, so nobody else will close it.
        qCInfo(lcTransferScreen).noquote() << "closing" << _socket->describe() << "of a screen that went before it started";
        _socket->close();
        _socket.reset();
    }
    // Runs from the destructor too, so nothing may escape; each step is tried on its own.
    guarded(QStringLiteral("disposing the transfer controller"), [this] { _controller->dispose(); });
    guarded(QStringLiteral("resetting the transfer controller"),
            [this] { ServiceRegistry::instance().resetLazySingleton(_controller); });
    if (_disconnectReaction) {
        _disconnectReaction->dispose();
    }
    if (_progressReaction) {
        _progressReaction->dispose();
    }
    if (_renderReaction) {
        _renderReaction->dispose();
    }
}

}  // namespace wayfern
