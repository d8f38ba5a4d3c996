#pragma once

#include "core/observable_value.h"
#include "core/subscription.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/domain/model/file_entry.h"
#include "features/transfer_screen/domain/model/transfer_event.h"
#include "features/transfer_screen/domain/model/transfer_progress.h"
#include "platform/connection.h"
#include "platform/preferences.h"
#include "platform/standard_dirs.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcTransferController)

namespace wayfern {

using FileList = QList<std::shared_ptr<FileEntry>>;

// A file in flight as the files tab shows it: its latest report and the rate since the report
// before it (0 until there are two).
struct InFlightFile final {
    TransferProgress progress;
    qint64 bytesPerSecond = 0;

    bool operator==(const InFlightFile&) const = default;
};
// At most one per direction: incoming first, then outgoing.
using InFlightList = QList<InFlightFile>;

// The state behind one transfer screen: the conversation, the exchanged files, the text being
// typed, whether the connection has ended, and the persisted auto-save switch. One controller
// per connection; the service behind it is shared by all connections in turn.
class TransferController final : public QObject {
    Q_OBJECT
public:
    // The only persisted setting: copy every received file to Downloads.
    static inline const QString kAutoSaveKey = QStringLiteral("auto_save_files");

    struct Deps {
        std::shared_ptr<Preferences> preferences = defaultPreferences();
        std::shared_ptr<StandardDirs> dirs = defaultStandardDirs();
    };

    explicit TransferController(std::shared_ptr<TransferService> service);
    TransferController(std::shared_ptr<TransferService> service, Deps deps);
    ~TransferController() override;

    // Oldest first; each change sets a new list.
    ObservableValue<QStringList>& chatLines() { return _chatLines; }
    ObservableValue<FileList>& files() { return _files; }
    ObservableValue<QString>& inputText() { return _inputText; }
    ObservableValue<bool>& isDisconnected() { return _isDisconnected; }
    ObservableValue<bool>& isAutoSaveEnabled() { return _isAutoSaveEnabled; }
    // Files being sent or received. A completed file leaves this list as its row joins files();
    // an interrupted one stays, marked so, until the next file in its direction starts.
    ObservableValue<InFlightList>& inFlight() { return _inFlight; }

    // Hands the connection to the service and starts turning its events into lines and rows.
    // Returns at once.
    void init(ConnectionPtr socket);
    // Sends the trimmed input; a blank input sends nothing and changes nothing. Returns at once.
    void sendText();
    QCoro::Task<void> pickFiles();
    // Sends the files in order, as the attach button does with the chosen ones (files dropped
    // on the screen come here).
    QCoro::Task<void> sendFiles(QStringList paths);
    QCoro::Task<void> download(std::shared_ptr<FileEntry> entry);
    // Flips the switch once the preference has been written.
    QCoro::Task<void> toggleAutoSave();
    // Stops handling events and closes the service's connection. Returns at once.
    void dispose();

    // Internal steps, reachable for tests.
    void _handleEvent(const TransferEvent& event);
    void _handleProgress(const TransferProgress& progress);
    QCoro::Task<void> _autoSave(std::shared_ptr<FileEntry> entry);

    std::shared_ptr<TransferService> service() const { return _service; }

private:
    QCoro::Task<void> _loadAutoSaveSetting();
    void appendLine(const QString& line);
    void appendFile(const std::shared_ptr<FileEntry>& entry);

    std::shared_ptr<TransferService> _service;
    Deps _deps;
    Subscription _eventSubscription;
    Subscription _progressSubscription;
    ObservableValue<QStringList> _chatLines;
    ObservableValue<FileList> _files;
    ObservableValue<QString> _inputText;
    ObservableValue<bool> _isDisconnected{false};
    ObservableValue<bool> _isAutoSaveEnabled{false};
    ObservableValue<InFlightList> _inFlight;
    ConnectionPtr _socket;
    bool _disposed = false;
};

}  // namespace wayfern
