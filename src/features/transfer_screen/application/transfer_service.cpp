#include "features/transfer_screen/application/transfer_service.h"

#include "core/errors.h"
#include "features/transfer_screen/application/parser_worker.h"
#include "features/transfer_screen/application/stream_format.h"
#include "platform/new_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <coroutine>
#include <deque>
#include <utility>

Q_LOGGING_CATEGORY(lcTransfer, "wayfern.transfer")

namespace wayfern {

namespace {

// Coroutines parked until what they wait for may have changed; each re-checks its condition when
// it resumes. They are resumed from the event loop, never inside the call that wakes them, so
// the waker always finishes its own step first.
class WaitList final {
public:
    struct Awaiter {
        WaitList* list;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { list->_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;
    // Every waiter holds the link that owns this list, so none can still be parked here.
    ~WaitList() = default;

    Awaiter wait() { return Awaiter{this}; }

    void wakeAll()
    {
        for (const std::coroutine_handle<> handle : std::exchange(_waiting, {})) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
    }

private:
    std::vector<std::coroutine_handle<>> _waiting;
};

}  // namespace

// Everything that belongs to one connection. Coroutines that write to it hold it, so it can
// outlive its place in the service; they learn from endReason that it is no longer theirs.
struct TransferService::Link {
    explicit Link(ConnectionPtr s) : socket(std::move(s)) {}

    ConnectionPtr socket;
    std::unique_ptr<ParserWorkerHandle> worker;
    // The context of the worker's reports: destroying it drops every report not yet delivered.
    std::unique_ptr<QObject> receivePort;
    // The context of the socket's signals.
    std::unique_ptr<QObject> listener;
    bool workerReady = false;
    QList<QByteArray> held;

    // Writing. An item holds the socket from its first message to its last; items requested
    // meanwhile wait in `queue` in request order. A text needs no waiting once its turn comes, so
    // it is stored with its messages (ticket 0); a file waits in sendFile for `owner` to be its
    // ticket.
    struct Pending {
        quint64 ticket = 0;
        QList<QByteArray> messages;
    };
    std::deque<Pending> queue;
    quint64 owner = 0;
    quint64 lastTicket = 0;
    QString endReason;  // once set, nothing more is written here
    WaitList turn;
    WaitList drained;

    bool ended() const { return !endReason.isEmpty(); }
    bool idle() const { return owner == 0 && queue.empty(); }

    void write(const QByteArray& message)
    {
        if (!socket->sendBinary(message)) {
            throw Error(QStringLiteral("the connection is closed"));
        }
    }

    void release()
    {
        owner = 0;
        pump();
    }

    void pump()
    {
        while (owner == 0 && !queue.empty()) {
            Pending next = std::move(queue.front());
            queue.pop_front();
            if (next.ticket != 0) {
                owner = next.ticket;
                turn.wakeAll();
                return;
            }
            try {
                for (const QByteArray& message : next.messages) {
                    write(message);
                }
            } catch (const Error& e) {
                qCWarning(lcTransfer).noquote() << "a queued text was not sent:" << e.message();
            }
        }
    }

    void end(const QString& reason)
    {
        if (ended()) {
            return;
        }
        endReason = reason;
        const auto texts = std::count_if(queue.begin(), queue.end(), [](const Pending& p) { return p.ticket == 0; });
        if (texts > 0) {
            qCWarning(lcTransfer).noquote() << texts << "queued text(s) dropped:" << reason;
        }
        queue.clear();
        turn.wakeAll();
        drained.wakeAll();
    }
};

TransferService::TransferService() : TransferService(Deps{}) {}

TransferService::TransferService(Deps deps) : _deps(std::move(deps)) {}

TransferService::~TransferService()
{
    std::vector<std::shared_ptr<Link>> links = std::move(_replaced);
    if (_link) {
        links.push_back(_link);
    }
    for (const auto& link : links) {
        // Reports and socket signals capture this service: their contexts go first.
        link->receivePort.reset();
        link->listener.reset();
        if (link->worker) {
            link->worker->kill();
        }
        link->end(QStringLiteral("the transfer service was destroyed"));
    }
    _finishing.clear();
}

ConnectionPtr TransferService::currentSocket() const
{
    return _link ? _link->socket : nullptr;
}

QCoro::Task<void> TransferService::connect(ConnectionPtr socket)
{
    if (!socket) {
        throw Error(QStringLiteral("connect needs a socket"));
    }
    if (_link) {
        retire(_link, QStringLiteral("the connection was replaced by a new one"));
    }
    auto link = std::make_shared<Link>(socket);
    _link = link;
    link->receivePort = std::make_unique<QObject>();
    link->worker = std::make_unique<ParserWorkerHandle>(_deps.dirs, _deps.progressTiming);
    listenToWorker(link);
    try {
        link->worker->start();
    } catch (const Error& e) {
        qCWarning(lcTransfer).noquote() << "cannot receive on" << socket->describe() << ":" << e.message();
        link->worker.reset();
        link->receivePort.reset();
        // Nothing here reads it, but its end must still reach the other listeners (the screen).
        socket->startReceiving();
        throw;
    }
    // A socket someone else already took up may have reported its end to them, before we listened.
    const bool endMayBeMissed = socket->isReceiving();
    listenToSocket(link);
    // What the peer sent while the socket was being handed over follows now, then its end.
    socket->startReceiving();
    if (endMayBeMissed && !socket->isOpen()) {
        _cleanup(link);
    }
    co_return;
}

void TransferService::retire(const std::shared_ptr<Link>& link, const QString& why)
{
    link->receivePort.reset();
    if (link->worker) {
        link->worker->kill();
        link->worker.reset();
    }
    link->held.clear();
    link->end(why);
    if (link->socket->isOpen()) {
        // Its end still has to close it; that touches nothing of the newer connection.
        _replaced.push_back(link);
    } else {
        link->listener.reset();
    }
}

void TransferService::listenToWorker(const std::shared_ptr<Link>& link)
{
    ParserWorker* worker = link->worker->worker();
    QObject* port = link->receivePort.get();
    const std::weak_ptr<Link> weak = link;
    QObject::connect(worker, &ParserWorker::portOpened, port, [weak] {
        const auto l = weak.lock();
        if (!l || !l->worker) {
            return;
        }
        l->workerReady = true;
        qint64 heldBytes = 0;
        for (const QByteArray& message : l->held) {
            heldBytes += message.size();
        }
        qCDebug(lcTransfer) << "parser worker ready;" << l->held.size() << "held messages," << heldBytes << "bytes, handed over";
        for (const QByteArray& message : std::exchange(l->held, {})) {
            l->worker->send(message);
        }
    });
    QObject::connect(worker, &ParserWorker::textReport, port, [this](const QString& text) { _events.add(TextEvent{text}); });
    QObject::connect(worker, &ParserWorker::progressReport, port,
                     [this](const TransferProgress& progress) { _progress.add(progress); });
    QObject::connect(worker, &ParserWorker::fileReport, port, [this](const QString& name, const QString& path) {
        _events.add(FileEvent{std::make_shared<FileEntry>(FileEntry{name, path, false, false})});
    });
}

void TransferService::listenToSocket(const std::shared_ptr<Link>& link)
{
    link->listener = std::make_unique<QObject>();
    Connection* socket = link->socket.get();
    QObject* context = link->listener.get();
    const std::weak_ptr<Link> weak = link;
    QObject::connect(socket, &Connection::binaryMessageReceived, context, [this, weak](const QByteArray& message) {
        if (const auto l = weak.lock()) {
            forward(*l, message);
        }
    });
    QObject::connect(socket, &Connection::textMessageReceived, context, [](const QString& message) {
        qCDebug(lcTransfer) << "text message of" << message.size() << "characters discarded: only binary messages carry items";
    });
    QObject::connect(socket, &Connection::bytesWritten, context, [weak] {
        if (const auto l = weak.lock()) {
            l->drained.wakeAll();
        }
    });
    QObject::connect(socket, &Connection::done, context, [this, weak] {
        if (const auto l = weak.lock()) {
            _cleanup(l);
        }
    });
}

void TransferService::forward(Link& link, const QByteArray& message)
{
    if (!link.worker) {
        return;  // the connection's reader is gone: nothing can use these bytes
    }
    if (link.workerReady) {
        link.worker->send(message);
    } else {
        link.held.append(message);
    }
}

void TransferService::_cleanup(const std::shared_ptr<Link>& link)
{
    link->socket->close();
    link->end(QStringLiteral("the connection ended"));
    if (link == _link) {
        if (link->worker) {
            // The worker first handles what the socket delivered before it ended, so a file the
            // peer finished sending just before closing is complete on disk and reported. The
            // receive port stays open for those reports.
            QThread* thread = link->worker->thread();
            QObject::connect(thread, &QThread::finished, this, [this, thread] { reap(thread); });
            // Messages still held for a worker whose port has not arrived go first: they are
            // queued for it in order, ahead of the finish.
            for (const QByteArray& message : std::exchange(link->held, {})) {
                link->worker->send(message);
            }
            link->worker->finishQueued();
            _finishing.push_back(std::move(link->worker));
        }
        return;
    }
    const auto it = std::find(_replaced.begin(), _replaced.end(), link);
    if (it != _replaced.end()) {
        link->listener.reset();
        _replaced.erase(it);
    }
}

void TransferService::reap(QThread* thread)
{
    std::erase_if(_finishing, [thread](const auto& handle) { return handle->thread() == thread; });
}

void TransferService::close()
{
    if (!_link) {
        return;
    }
    const auto link = _link;
    link->socket->close();
    link->end(QStringLiteral("the connection was closed"));
    link->receivePort.reset();
    if (link->worker) {
        link->worker->kill();
        link->worker.reset();
    }
    link->held.clear();
}

std::shared_ptr<TransferService::Link> TransferService::requireWritableLink() const
{
    if (!_link) {
        throw Error(QStringLiteral("not connected: there is no connection to send on"));
    }
    if (_link->ended()) {
        throw Error(QStringLiteral("cannot send: %1").arg(_link->endReason));
    }
    if (!_link->socket->isOpen()) {
        throw Error(QStringLiteral("cannot send: the connection is closed"));
    }
    return _link;
}

void TransferService::sendText(const QString& text)
{
    const auto link = requireWritableLink();
    const QByteArray header = stream_format::textHeader(text);
    QList<QByteArray> messages{stream_format::lengthPrefix(quint32(header.size())), header};
    if (!link->idle()) {
        link->queue.push_back(Link::Pending{0, std::move(messages)});
        return;
    }
    for (const QByteArray& message : messages) {
        link->write(message);
    }
}

QCoro::Task<void> TransferService::sendFile(QString path)
{
    const auto link = requireWritableLink();
    const QPointer<TransferService> self(this);
    const quint64 ticket = ++link->lastTicket;
    if (link->idle()) {
        link->owner = ticket;
    } else {
        link->queue.push_back(Link::Pending{ticket, {}});
        while (link->owner != ticket && !link->ended()) {
            co_await link->turn.wait();
        }
    }
    if (link->owner != ticket) {
        throw Error(QStringLiteral("%1 was not sent: %2").arg(path, link->endReason));
    }
    const auto release = qScopeGuard([link] { link->release(); });
    if (link->ended()) {
        throw Error(QStringLiteral("%1 was not sent: %2").arg(path, link->endReason));
    }

    const QFileInfo info(path);
    QFile file(path);
    // A directory, device or pipe has no length to announce (and a pipe could block the UI).
    if (!info.exists()) {
        throw Error(QStringLiteral("cannot read %1: no such file").arg(path));
    }
    if (!info.isFile()) {
        throw Error(QStringLiteral("cannot send %1: not a regular file").arg(path));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const QString name = info.fileName();
    // The length of the file as opened, so the header and the bytes read come from one file.
    const qint64 size = file.size();
    const QByteArray header = stream_format::fileHeader(name, size);
    link->write(stream_format::lengthPrefix(quint32(header.size())));
    link->write(header);

    qint64 sent = 0;
    ProgressPacer pacer(_deps.progressTiming);
    pacer.start();
    const auto report = [&](TransferProgress::State state) {
        if (self) {
            self->_progress.add(TransferProgress{.direction = TransferProgress::Direction::Outgoing,
                                                 .name = name,
                                                 .size = size,
                                                 .done = sent,
                                                 .elapsedMs = pacer.elapsedMs(),
                                                 .state = state});
        }
    };
    report(TransferProgress::State::InFlight);
    // Every way out between here and the last chunk leaves the peer without the whole file.
    auto interrupted = qScopeGuard([&] { report(TransferProgress::State::Interrupted); });
    QByteArray chunk;
    while (sent < size) {
        if (link->ended()) {
            throw Error(QStringLiteral("%1 was cut off after %2 of %3 bytes: %4").arg(path).arg(sent).arg(size).arg(link->endReason));
        }
        const qint64 want = std::min(kChunkBytes, size - sent);
        // One buffer for all chunks: the WebSocket connection copies what it sends (masking on the
        // way), and a transport that keeps a reference instead makes data() detach, so a sent chunk
        // is never overwritten.
        chunk.resize(qsizetype(want));
        const qint64 got = file.read(chunk.data(), want);
        if (got != want) {
            const QString why = got < 0 ? file.errorString() : QStringLiteral("the file is shorter than when it was announced");
            qCWarning(lcTransfer).noquote() << "reading" << path << "failed after" << sent << "of" << size << "bytes were announced:"
                                            << why << "- closing the connection, whose peer would wait for the rest forever";
            link->end(QStringLiteral("reading %1 failed").arg(path));
            link->socket->close();
            throw Error(QStringLiteral("cannot read %1: %2").arg(path, why));
        }
        link->write(chunk);
        sent += got;
        if (sent < size && pacer.due()) {
            report(TransferProgress::State::InFlight);
        }
        if (link->socket->bytesToWrite() > kHighWaterBytes) {
            while (!link->ended() && link->socket->isOpen() && link->socket->bytesToWrite() > kLowWaterBytes) {
                co_await link->drained.wait();
            }
        }
    }
    if (!self) {
        throw Error(QStringLiteral("%1 was sent, but the transfer service is gone").arg(path));
    }
    interrupted.dismiss();
    report(TransferProgress::State::Completed);
    self->_events.add(FileEvent{std::make_shared<FileEntry>(FileEntry{name, info.absoluteFilePath(), true, false})});
}

QCoro::Task<void> TransferService::pickFiles()
{
    if (!_deps.filePicker) {
        throw Error(QStringLiteral("no file dialog is available"));
    }
    const QPointer<TransferService> self(this);
    const auto picker = _deps.filePicker;
    const std::optional<QStringList> chosen = co_await picker->pickFiles();
    if (!chosen) {
        co_return;
    }
    if (!self) {
        throw Error(QStringLiteral("the transfer service is gone"));
    }
    co_await self->sendFiles(*chosen);
}

QCoro::Task<void> TransferService::sendFiles(QStringList paths)
{
    const QPointer<TransferService> self(this);
    for (const QString& path : paths) {
        if (!self) {
            throw Error(QStringLiteral("the transfer service is gone"));
        }
        co_await self->sendFile(path);
    }
}

QCoro::Task<void> TransferService::download(std::shared_ptr<FileEntry> entry)
{
    if (!entry) {
        throw Error(QStringLiteral("download needs a file entry"));
    }
    const QString directory = _deps.dirs->receiveDirectory();
    const QFileInfo source(entry->path);
    const QFileInfo target(directory + QLatin1Char('/') + entry->name);
    if (!source.exists()) {
        throw Error(QStringLiteral("cannot download %1: %2 does not exist").arg(entry->name, entry->path));
    }
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath()) {
        entry->isSaved = true;  // already where a download would put it
        co_return;
    }
    const QString copy = co_await copyToNewFile(entry->path, directory, entry->name);
    entry->path = copy;
    entry->isSaved = true;
}

}  // namespace wayfern
