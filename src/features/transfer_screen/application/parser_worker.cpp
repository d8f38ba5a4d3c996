/*
 * Turns the incoming byte stream of one connection into texts and files on disk.
 * ParserWorkerHandle, on the UI thread, queues each message to a ParserWorker on its own thread
 * and counts the message's memory in a shared ParserBacklog, blocking in send() while too much
 * waits. The worker appends each message to its buffer and loops advance(), a state machine from
 * length prefix to header to body, which writes body bytes straight into the sink file and reports
 * paced progress. The first Error ends the stream through fail(), and the connection's end goes
 * through finish(). Both set the shared stopped flag and release the backlog, so the handle never
 * waits on a worker that takes nothing more.
 */
#include "features/transfer_screen/application/parser_worker.h"

#include "core/errors.h"
#include "features/transfer_screen/application/stream_format.h"
#include "platform/new_file.h"
#include "platform/standard_dirs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>

Q_LOGGING_CATEGORY(lcParser, "wayfern.parser")

namespace wayfern {

using namespace stream_format;

namespace {
// What a waiting message costs: a transport may hand on a buffer that grew in steps, so a
// 256 KiB payload can occupy up to twice that.
qint64 memoryOf(const QByteArray& bytes)
{
    // The same measure is used when adding (send) and subtracting (handleMessage), so each
    // message's share cancels out and the count returns to zero.
    return std::max<qint64>(bytes.capacity(), bytes.size());
}
}  // namespace

void ParserBacklog::add(qint64 bytes)
{
    const std::lock_guard lock(_mutex);
    _bytes += bytes;
    // Only ever rises; the handle's destructor logs it.
    _peak = std::max(_peak, _bytes);
}

void ParserBacklog::handled(qint64 bytes)
{
    const std::lock_guard lock(_mutex);
    _bytes -= bytes;
    // _waiters is raised under this same mutex before waiting, so checking it here loses no wakeup
    // and skips a notify per message when nobody waits.
    if (_waiters > 0) {
        _drained.notify_all();
    }
}

void ParserBacklog::release()
{
    const std::lock_guard lock(_mutex);
    // Never reset: every later waitUntilAtMost returns at once, whatever the byte count.
    _released = true;
    _drained.notify_all();
}

qint64 ParserBacklog::bytes() const
{
    const std::lock_guard lock(_mutex);
    return _bytes;
}

qint64 ParserBacklog::peakBytes() const
{
    const std::lock_guard lock(_mutex);
    return _peak;
}

void ParserBacklog::waitUntilAtMost(qint64 limit)
{
    std::unique_lock lock(_mutex);
    ++_waiters;
    // The predicate is rechecked on each wakeup, so spurious wakeups are harmless. Example: limit
    // 12 MiB with 17 MiB pending returns once the worker has handled 5 MiB.
    _drained.wait(lock, [&] { return _bytes <= limit || _released; });
    --_waiters;
}

ParserWorker::ParserWorker(std::shared_ptr<StandardDirs> dirs, std::shared_ptr<const std::atomic_bool> killed,
                           std::shared_ptr<std::atomic_bool> stopped, std::shared_ptr<ParserBacklog> backlog,
                           ProgressTiming progressTiming)
    : _dirs(std::move(dirs)), _killed(std::move(killed)), _stopped(std::move(stopped)),
      _backlog(backlog ? std::move(backlog) : std::make_shared<ParserBacklog>()), _pacer(std::move(progressTiming))
{
}

ParserWorker::~ParserWorker()
{
    // Any path that ends a file (completeFile, finish, fail) resets _sink, so a sink still open
    // here means the worker was destroyed mid-body, as kill() does.
    if (_sink) {
        qCInfo(lcParser).noquote() << "stopped while receiving" << _sinkPath << "with" << _remaining
                                   << "bytes missing; the partial file is kept, unreported";
    }
}

void ParserWorker::parserEntry()
{
    // Killed before the thread ran: portOpened is never emitted, so nothing learns that the worker
    // takes messages.
    if (_killed->load()) {
        return;
    }
    emit portOpened();
}

void ParserWorker::handleMessage(const QByteArray& bytes)
{
    // Counted as handled only once its bytes are on disk: until then the message is in memory.
    const auto handled = qScopeGuard([&] { _backlog->handled(memoryOf(bytes)); });
    // The guard above runs on this early return too, so a dropped message still lowers the
    // backlog.
    if (_killed->load() || _state == State::Stopped) {
        return;
    }
    append(bytes);
    try {
        // One message may hold several items, or the end of one and the start of the next;
        // advance() returns false only when more bytes are needed.
        while (advance()) {
        }
    } catch (const Error& e) {
        fail(e.message());
        return;
    }
    // Reached only on success: fail() has already emptied the buffer.
    compact();
}

void ParserWorker::finish()
{
    if (_state == State::Stopped) {
        return;
    }
    if (_state == State::ReceivingBody) {
        qCWarning(lcParser).noquote() << "connection ended with" << _remaining << "bytes of" << _sinkPath
                                      << "missing; the partial file is kept, unreported";
        reportProgress(TransferProgress::State::Interrupted);
    } else if (available() > 0 || _state == State::AwaitingHeader) {
        qCWarning(lcParser).noquote() << "connection ended inside an item header; it is dropped";
    }
    _sink.reset();
    _state = State::Stopped;
    // The handle checks this flag and drops later messages.
    _stopped->store(true);
    // Wakes a send() blocked on the backlog, which would otherwise wait for a worker that handles
    // nothing more.
    _backlog->release();
    _buffer.clear();
    _consumed = 0;
}

bool ParserWorker::advance()
{
    switch (_state) {
    case State::AwaitingPrefix:
        // A prefix split across messages stays buffered. Example: 2 bytes arrive, false is
        // returned, and append() keeps them for the next message.
        if (available() < kPrefixBytes) {
            return false;
        }
        _headerLength = readLengthPrefix(QByteArrayView(front(), kPrefixBytes));
        _consumed += kPrefixBytes;
        // Checked before any byte of the header is buffered: a 4 GiB length is refused here,
        // having allocated nothing.
        if (_headerLength > kMaxHeaderBytes) {
            throw StreamError(QStringLiteral("header length %1 exceeds the limit of %2 bytes").arg(_headerLength).arg(kMaxHeaderBytes));
        }
        _state = State::AwaitingHeader;
        return true;
    case State::AwaitingHeader:
        // The header is bounded by the check above, so at most kMaxHeaderBytes are ever buffered
        // for it.
        if (available() < qsizetype(_headerLength)) {
            return false;
        }
        readHeader();
        return true;
    case State::ReceivingBody:
        // A zero-size file skips straight to completeFile with no body byte.
        if (_remaining > 0) {
            if (available() == 0) {
                return false;
            }
            writeBody();
        }
        if (_remaining == 0) {
            completeFile();
            return true;
        }
        // All available bytes went into the file and more of its body is still due.
        return false;
    case State::Stopped:
        return false;
    }
    return false;
}

void ParserWorker::readHeader()
{
    const Header header = parseHeader(QByteArrayView(front(), _headerLength));
    _consumed += _headerLength;
    if (const auto* text = std::get_if<TextHeader>(&header)) {
        // A text has no body, so the next item's prefix follows directly.
        _state = State::AwaitingPrefix;
        emit textReport(text->text);
        return;
    }
    const auto& file = std::get<FileHeader>(header);
    openSink(file.name, file.size);
    _state = State::ReceivingBody;
}

void ParserWorker::openSink(const QString& sentName, qint64 size)
{
    // Looked up for every file: if the directory vanished (a temp cleaner), it is made again.
    const QString directory = _dirs->receiveDirectory();
    // The stored name may differ from the sent one, so both are logged when they differ.
    NewFile file = createNewFile(directory, safeFileName(sentName));
    if (file.name != sentName) {
        qCInfo(lcParser).noquote() << "received file" << printable(sentName) << "stored as" << file.name;
    }
    _sink = std::move(file.file);
    _sinkName = file.name;
    _sinkPath = file.path;
    _sinkSize = size;
    _remaining = size;
    // The pacer restarts per file, so elapsedMs and the first interval count from this header.
    _pacer.start();
    reportProgress(TransferProgress::State::InFlight);
}

void ParserWorker::writeBody()
{
    // At most the file's remaining bytes. Example: remaining 100 and available 300 writes 100, and
    // 200 stay for the next item's prefix.
    const qsizetype n = qsizetype(std::min<qint64>(_remaining, available()));
    // A write that fills the disk returns what fit without an error; only the next one says why
    // (no space left), so the rest is written until it is all out or the file system refuses.
    for (qsizetype written = 0; written < n;) {
        const qint64 wrote = _sink->write(front() + written, n - written);
        if (wrote <= 0) {
            throw Error(QStringLiteral("cannot write %1: %2").arg(_sinkPath, _sink->errorString()));
        }
        written += qsizetype(wrote);
    }
    // Consumed only after the whole range is written, so a throw leaves the offset where it was.
    _consumed += n;
    _remaining -= n;
    // The last byte is reported by completeFile, as Completed.
    if (_remaining > 0 && _pacer.due()) {
        reportProgress(TransferProgress::State::InFlight);
    }
}

void ParserWorker::completeFile()
{
    // close() returns nothing, so flush's result is kept, and error() after close also catches a
    // failure in close's own flush.
    const bool flushed = _sink->flush();
    _sink->close();
    if (!flushed || _sink->error() != QFileDevice::NoError) {
        throw Error(QStringLiteral("cannot complete %1: %2").arg(_sinkPath, _sink->errorString()));
    }
    // Reset before reporting, so finish() and the destructor no longer see a file in progress.
    // _sinkName and _sinkPath stay for the reports below.
    _sink.reset();
    _state = State::AwaitingPrefix;
    reportProgress(TransferProgress::State::Completed);
    emit fileReport(_sinkName, _sinkPath);
}

void ParserWorker::reportProgress(TransferProgress::State state)
{
    emit progressReport(TransferProgress{.direction = TransferProgress::Direction::Incoming,
                                         .name = _sinkName,
                                         .size = _sinkSize,
                                         .done = _sinkSize - _remaining,
                                         .elapsedMs = _pacer.elapsedMs(),
                                         .state = state});
}

void ParserWorker::fail(const QString& reason)
{
    qCWarning(lcParser).noquote() << "stopped reading the connection:" << reason;
    if (_sink) {
        qCWarning(lcParser).noquote() << "the partial file" << _sinkPath << "is kept, unreported";
        _sink.reset();
        // Only a file still open is reported as Interrupted, matching finish().
        reportProgress(TransferProgress::State::Interrupted);
    }
    _state = State::Stopped;
    _stopped->store(true);
    _backlog->release();
    _buffer.clear();
    _consumed = 0;
    // Emitted last, after the flag and the release, so the worker has fully stopped when it is
    // seen.
    emit faulted(reason);
}

void ParserWorker::append(const QByteArray& bytes)
{
    if (available() == 0) {
        _buffer = bytes;  // shares the message's bytes, no copy
    } else {
        // Only a partial prefix or header can be left over here, at most kMaxHeaderBytes.
        _buffer = QByteArray(front(), available()) + bytes;
    }
    // The new buffer starts with the leftover, so the offset starts again at zero.
    _consumed = 0;
}

void ParserWorker::compact()
{
    if (available() == 0) {
        // Dropping the reference frees the message once the worker holds nothing of it.
        _buffer.clear();
    } else if (_consumed > 0) {
        // Keep only the leftover, not the whole (possibly large) message it came in.
        _buffer = QByteArray(front(), available());
    }
    _consumed = 0;
}

ParserWorkerHandle::ParserWorkerHandle(std::shared_ptr<StandardDirs> dirs, ProgressTiming progressTiming)
    : _thread(std::make_unique<QThread>()),
      _worker(new ParserWorker(std::move(dirs), _killed, _stopped, _backlog, std::move(progressTiming)))
{
    _thread->setObjectName(QStringLiteral("wayfern-parser"));
}

ParserWorkerHandle::~ParserWorkerHandle()
{
    // kill() joins the thread before deleting the worker.
    kill();
    qCDebug(lcParser) << "parser worker gone; at most" << _backlog->peakBytes() << "received bytes waited for it at once";
}

void ParserWorkerHandle::start()
{
    // Moved before the thread starts; started is emitted on the new thread, where the worker now
    // lives, so parserEntry runs there.
    _worker->moveToThread(_thread.get());
    QObject::connect(_thread.get(), &QThread::started, _worker, &ParserWorker::parserEntry);
    _thread->start();
    // Neither running nor finished means the thread never started.
    if (!_thread->isRunning() && !_thread->isFinished()) {
        throw Error(QStringLiteral("cannot start the parser worker's thread"));
    }
}

void ParserWorkerHandle::send(const QByteArray& bytes)
{
    if (_sealed || !_worker || _killed->load() || _stopped->load()) {
        return;
    }
    // Counted before queuing, so the worker's decrement can never come first.
    _backlog->add(memoryOf(bytes));
    ParserWorker* worker = _worker;
    // The lambda holds its own QByteArray and the raw worker pointer; kill() joins the thread
    // before deleting the worker.
    QMetaObject::invokeMethod(worker, [worker, bytes] { worker->handleMessage(bytes); }, Qt::QueuedConnection);
    // Example: a send that lifts the backlog past 16 MiB blocks until the worker is down to 12
    // MiB.
    if (_backlog->bytes() > kMaxBacklogBytes) {
        QElapsedTimer paused;
        paused.start();
        // Returns early once the worker releases the backlog in finish() or fail().
        _backlog->waitUntilAtMost(kResumeBacklogBytes);
        // Said once per connection: on a slow disk it happens all the time.
        if (!_pausedBefore) {
            _pausedBefore = true;
            qCInfo(lcParser) << "the disk is slower than the network: reading paused for" << paused.elapsed()
                             << "ms until the receiver caught up";
        }
    }
}

void ParserWorkerHandle::finishQueued()
{
    if (_sealed || !_worker) {
        return;
    }
    // Later send() and finishQueued() calls do nothing from here on.
    _sealed = true;
    ParserWorker* worker = _worker;
    // Queued behind every message already sent, so finish() runs after all of them.
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->finish();
            // Quits only after finish(), so the thread's finished signal comes after the last
            // report.
            worker->thread()->quit();
        },
        Qt::QueuedConnection);
}

void ParserWorkerHandle::kill()
{
    if (!_worker) {
        return;
    }
    // Set first: any message the worker still picks up before its loop ends returns at once.
    _killed->store(true);
    _sealed = true;
    // A thread that never started is not running, so the wait is skipped.
    if (_thread->isRunning()) {
        _thread->quit();
        _thread->wait();
    }
    // The thread has ended (or never ran), so nothing else touches the worker now.
    delete _worker;
    _worker = nullptr;
}

}  // namespace wayfern
