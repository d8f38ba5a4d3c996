#pragma once

#include "features/discovery_screen/domain/models/device_info.h"
#include "platform/connection.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;
class QMimeData;

Q_DECLARE_LOGGING_CATEGORY(lcTransferScreen)

namespace wayfern {

class ChatTab;
class FilesTab;
class InputBar;
class Reaction;
class RouteStack;
class TransferController;

// The screen of one connection: chat and files in two tabs, the input bar below them and the
// auto-save switch in the title bar. It takes a fresh controller from the registry, hands it the
// socket once it is on the route stack, closes itself when the connection ends, and on its way
// out ends the connection and releases the controller so that the next connection starts empty.
// Local files dropped anywhere on it are sent, in order, as if chosen with the attach button.
class TransferScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};

    TransferScreen(DeviceInfo deviceInfo, ConnectionPtr socket, RouteStack* routes, QWidget* parent = nullptr);
    ~TransferScreen() override;

    // Releases the connection, the controller and the reactions; runs once, also from the
    // destructor.
    void dispose();

    // How many times the re-rendered part has been rebuilt from the controller's values.
    int renderCount() const;

    TransferController& controller() const { return *_controller; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends the local files among the dropped URLs; refuses the rest with a notice.
    void dropUrls(const QMimeData& data);
    void start();
    void render();
    void popTopRoute();

    std::shared_ptr<TransferController> _controller;
    // Held only until start hands it to the controller; a screen that goes before it starts
    // closes it, so that no socket outlives the screen it was opened for.
    ConnectionPtr _socket;
    QPointer<RouteStack> _routes;

    QPointer<Reaction> _renderReaction;
    QPointer<Reaction> _disconnectReaction;
    QPointer<Reaction> _progressReaction;

    QPushButton* _autoSaveButton = nullptr;
    QTabWidget* _tabs = nullptr;
    ChatTab* _chatTab = nullptr;
    FilesTab* _filesTab = nullptr;
    InputBar* _inputBar = nullptr;
    bool _started = false;
    bool _disposed = false;
};

}  // namespace wayfern
