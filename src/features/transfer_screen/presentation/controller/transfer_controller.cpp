/*
 * Turns the shared TransferService's event and progress streams into the screen's observable
 * state: chat lines, the file list, the files in flight, and the auto-save and disconnected flags.
 * init must come first: it connects the service to the socket, subscribes to both streams and
 * watches the socket's done signal. A received file is appended and, when auto-save is on, copied
 * into Downloads or documents by a detached task. Send, pick and download calls go straight to the
 * service. dispose cancels the subscriptions and closes the service only while it still holds this
 * screen's socket.
 */
#include "features/transfer_screen/presentation/controller/transfer_controller.h"

#include "core/errors.h"
#include "core/uncaught_errors.h"
#include "platform/new_file.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <type_traits>
#include <variant>

Q_LOGGING_CATEGORY(lcTransferController, "wayfern.transfer.controller")

namespace wayfern {

namespace {
// The text after the last "/" or "\": a copy always lands directly in the target directory.
QString lastPathComponent(const QString& name)
{
    // lastIndexOf gives -1 when a separator is absent, so qMax picks whichever separator comes
    // later. Example: "a/b\\c.txt" gives cut 3 and returns "c.txt"; "x.txt" gives -1 and is
    // returned whole.
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? name : name.mid(cut + 1);
}
}  // namespace

TransferController::TransferController(std::shared_ptr<TransferService> service)
    : TransferController(std::move(service), Deps{})
{
}

TransferController::TransferController(std::shared_ptr<TransferService> service, Deps deps)
    : _service(std::move(service)), _deps(std::move(deps))
{
    // Loading runs detached, so the constructor returns before the stored value is known.
    runDetached(_loadAutoSaveSetting(), QStringLiteral("loading the auto-save setting"));
}

TransferController::~TransferController()
{
    // The stream callbacks capture this, so they are cancelled before the controller goes away.
    _eventSubscription.cancel();
    _progressSubscription.cancel();
}

QCoro::Task<void> TransferController::_loadAutoSaveSetting()
{
    // The QPointer notices if the controller is destroyed while the read is pending. After
    // resuming, members are touched only if it still lives; the local preferences copy is used
    // instead of the member.
    QPointer<TransferController> self(this);
    auto preferences = _deps.preferences;
    const std::optional<bool> stored = co_await preferences->readBool(kAutoSaveKey);
    if (!self) {
        co_return;
    }
    // A key that was never stored reads as off.
    _isAutoSaveEnabled.set(stored.value_or(false));
}

void TransferController::init(ConnectionPtr socket)
{
    _socket = socket;
    // The connect task runs detached and is not awaited, so a failure there does not stop the
    // subscriptions below.
    runDetached(_service->connect(socket), QStringLiteral("connecting the transfer service"));
    _eventSubscription = _service->messageStream().listen([this](const TransferEvent& event) { _handleEvent(event); }, this);
    _progressSubscription =
        _service->progressStream().listen([this](const TransferProgress& progress) { _handleProgress(progress); }, this);
    // With no socket there is nothing to watch, so the screen shows disconnected at once.
    if (!socket) {
        _isDisconnected.set(true);
        return;
    }
    connect(socket.get(), &Connection::done, this, [this] { _isDisconnected.set(true); });
    if (!socket->isOpen()) {
        // Already done before we could listen: the completion has been missed, so take it now.
        QMetaObject::invokeMethod(this, [this] { _isDisconnected.set(true); }, Qt::QueuedConnection);
    }
}

void TransferController::appendLine(const QString& line)
{
    // The list is copied, extended and set back as a whole, so the observable receives a new value
    // rather than an in-place change.
    QStringList lines = _chatLines.peek();
    lines.append(line);
    _chatLines.set(std::move(lines));
}

void TransferController::appendFile(const std::shared_ptr<FileEntry>& entry)
{
    FileList files = _files.peek();
    files.append(entry);
    _files.set(std::move(files));
}

void TransferController::_handleEvent(const TransferEvent& event)
{
    if (_disposed) {
        return;
    }
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, TextEvent>) {
                appendLine(e.text);
            } else if constexpr (std::is_same_v<E, FileEvent>) {
                // A FileEvent without an entry is ignored.
                if (!e.entry) {
                    return;
                }
                if (!e.entry->isOutgoing) {
                    const QString line = QStringLiteral("📥 ") + e.entry->name + QStringLiteral(" received");
                    appendFile(e.entry);
                    appendLine(line);
                    // Auto-save is decided when each file arrives; toggling it later does not
                    // touch files already received.
                    if (_isAutoSaveEnabled.peek()) {
                        runDetached(_autoSave(e.entry), QStringLiteral("auto-saving ") + e.entry->name);
                    }
                } else {
                    const QString line = QStringLiteral("📤 ") + e.entry->name + QStringLiteral(" sent");
                    appendFile(e.entry);
                    appendLine(line);
                }
            }
        },
        event);
}

void TransferController::_handleProgress(const TransferProgress& progress)
{
    if (_disposed) {
        return;
    }
    // Rows are matched by direction alone, so there is at most one row per direction, and a new
    // file's report replaces the previous file's row.
    InFlightList list = _inFlight.peek();
    const auto same = std::find_if(list.begin(), list.end(),
                                   [&](const InFlightFile& f) { return f.progress.direction == progress.direction; });
    if (progress.state == TransferProgress::State::Completed) {
        // The file's own row follows with its FileEvent.
        if (same != list.end()) {
            list.erase(same);
            _inFlight.set(std::move(list));
        }
        return;
    }
    // An Interrupted report is logged but still kept as the direction's row, with a rate of 0.
    if (progress.state == TransferProgress::State::Interrupted) {
        qCInfo(lcTransferController).noquote() << "transfer of" << progress.name << "interrupted after" << progress.done
                                               << "of" << progress.size << "bytes";
    }
    // The rate stays 0 unless two consecutive InFlight reports of the same file allow one to be
    // computed.
    InFlightFile next{progress, 0};
    if (same != list.end()) {
        const TransferProgress& before = same->progress;
        const qint64 ms = progress.elapsedMs - before.elapsedMs;
        // A report of the same file, later than the one before: the rate between the two.
        if (progress.state == TransferProgress::State::InFlight && before.state == TransferProgress::State::InFlight &&
            before.name == progress.name && ms > 0 && progress.done >= before.done) {
            // Example: before has done 1,000,000 at 500 ms and now has 3,000,000 at 1,500 ms, so
            // 2,000,000 * 1000 / 1000 gives 2,000,000 bytes per second.
            next.bytesPerSecond = (progress.done - before.done) * 1000 / ms;
        }
        *same = next;
    } else {
        list.append(next);
        // The comparator ranks only Incoming before Outgoing, so the incoming row always comes
        // first.
        std::stable_sort(list.begin(), list.end(), [](const InFlightFile& a, const InFlightFile& b) {
            return a.progress.direction == TransferProgress::Direction::Incoming &&
                   b.progress.direction == TransferProgress::Direction::Outgoing;
        });
    }
    _inFlight.set(std::move(list));
}

QCoro::Task<void> TransferController::_autoSave(std::shared_ptr<FileEntry> entry)
{
    auto dirs = _deps.dirs;
    // Downloads is preferred; documents is used only when Downloads is absent or empty.
    QString directory = dirs->downloadsDirectory().value_or(QString());
    if (directory.isEmpty()) {
        directory = dirs->documentsDirectory();
    }
    if (directory.isEmpty()) {
        throw Error(QStringLiteral("no Downloads or documents folder to save into"));
    }
    // A Downloads folder that does not exist yet is made, as a browser would.
    if (!QDir().mkpath(directory)) {
        throw Error(QStringLiteral("cannot create %1").arg(directory));
    }
    // The copy never replaces what is there: a taken name gets a number.
    const QString target = co_await copyToNewFile(entry->path, directory, lastPathComponent(entry->name));
    // Only now, with the copy flushed, does the entry point at it.
    entry->path = target;
    entry->isSaved = true;
    qCInfo(lcTransferController).noquote() << "auto-saved" << entry->name << "to" << target;
}

void TransferController::sendText()
{
    // Input that is empty after trimming sends nothing and is left as it is.
    const QString text = _inputText.peek().trimmed();
    if (text.isEmpty()) {
        return;
    }
    try {
        _service->sendText(text);
    } catch (...) {
        // The line is not shown and the input is kept, so the user can try again.
        qCWarning(lcTransferController).noquote() << "sending a text failed:" << describeError(std::current_exception());
        return;
    }
    // The text is shown and the input cleared only after the service has accepted the text.
    appendLine(text);
    _inputText.set(QString());
}

QCoro::Task<void> TransferController::pickFiles()
{
    // The local shared_ptr copy keeps the service alive across the await, even if the controller
    // is destroyed meanwhile.
    auto service = _service;
    co_await service->pickFiles();
}

QCoro::Task<void> TransferController::sendFiles(QStringList paths)
{
    auto service = _service;
    co_await service->sendFiles(std::move(paths));
}

QCoro::Task<void> TransferController::download(std::shared_ptr<FileEntry> entry)
{
    auto service = _service;
    co_await service->download(std::move(entry));
}

QCoro::Task<void> TransferController::toggleAutoSave()
{
    QPointer<TransferController> self(this);
    auto preferences = _deps.preferences;
    // The flag changes only after the write completes; if the write throws, the shown value stays
    // as it was.
    const bool next = !_isAutoSaveEnabled.peek();
    co_await preferences->writeBool(kAutoSaveKey, next);
    if (!self) {
        co_return;
    }
    _isAutoSaveEnabled.set(next);
}

void TransferController::dispose()
{
    if (_disposed) {
        return;
    }
    // Setting this first makes a repeated dispose return early, and it makes the handlers ignore
    // any events still delivered.
    _disposed = true;
    _eventSubscription.cancel();
    _progressSubscription.cancel();
    if (_socket) {
        // Removes the done-signal connection that init made, so a later end of the socket no
        // longer touches this controller.
        _socket->disconnect(this);
    }
    // The service is shared: once a newer screen has connected it, its connection is not ours
    // to close; ours was already replaced and ended by that connect.
    if (_service->currentSocket() == _socket) {
        _service->close();
    } else {
        qCInfo(lcTransferController) << "connection already replaced; leaving the service's current one open";
    }
}

}  // namespace wayfern
