#pragma once

#include "features/transfer_screen/application/progress_pacer.h"
#include "features/transfer_screen/domain/model/transfer_progress.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QFile;
class QThread;

Q_DECLARE_LOGGING_CATEGORY(lcParser)

namespace wayfern {

class StandardDirs;

// The memory of the messages handed to a worker that it has not handled yet, shared by the
// worker (which lowers it after each message) and its handle (which waits on it when too high).
class ParserBacklog final {
public:
    void add(qint64 bytes);
    void handled(qint64 bytes);
    // The worker will handle nothing more: nobody may wait for it from now on.
    void release();
    qint64 bytes() const;
    // The most bytes that were ever pending at once.
    qint64 peakBytes() const;
    // Returns once at most `limit` bytes are pending, or at once after release().
    void waitUntilAtMost(qint64 limit);

private:
    mutable std::mutex _mutex;
    std::condition_variable _drained;
    qint64 _bytes = 0;
    qint64 _peak = 0;
    int _waiters = 0;
    bool _released = false;
};

// Reads the incoming half of one connection: reassembles the byte stream into items, writes each
// file into the receive directory while its bytes arrive (a file is never held in memory) and
// reports texts and finished files in stream order. It lives on a thread of its own and is
// reached only through ParserWorkerHandle; its signals are its reports.
//
// A stream that breaks the format cannot be resynchronised, so the first fault (a malformed
// header, a header longer than kMaxHeaderBytes, an unknown item type, a file that cannot be
// created or written) stops the worker for good: it logs why, reports nothing more and drops every
// later message. A file being written stays as far as it got.
class ParserWorker final : public QObject {
    Q_OBJECT
public:
    enum class State { AwaitingPrefix, AwaitingHeader, ReceivingBody, Stopped };
    Q_ENUM(State)

    // `dirs` gives the receive directory (looked up for every file, so a directory removed
    // meanwhile is made again); `killed` is set by the owner to stop the worker before its next
    // message; `stopped` is set here when the worker stops, so the owner stops sending.
    ParserWorker(std::shared_ptr<StandardDirs> dirs, std::shared_ptr<const std::atomic_bool> killed,
                 std::shared_ptr<std::atomic_bool> stopped, std::shared_ptr<ParserBacklog> backlog = {},
                 ProgressTiming progressTiming = ProgressTiming::standard());
    ~ParserWorker() override;

    // Runs first on the worker's thread: opens the worker's port (reports portOpened).
    void parserEntry();
    // One message of the connection, in arrival order.
    void handleMessage(const QByteArray& bytes);
    // The connection delivered its last message: a file still incomplete stays as it is, reported
    // only as an Interrupted progress, never as a file.
    void finish();

    State state() const { return _state; }

signals:
    // Always the first report: from now on messages reach the worker.
    void portOpened();
    void textReport(const QString& text);
    // `name` is the stored name (safe, maybe numbered), `path` the receive directory + "/" + name.
    void fileReport(const QString& name, const QString& path);
    // The file being received (direction Incoming): once when its header is read, then at most
    // once per progress interval, then Completed just before its fileReport, or Interrupted when
    // the connection ends or the worker faults before its last byte.
    void progressReport(const wayfern::TransferProgress& progress);
    // The worker stopped on a fault; it reports nothing after this. For diagnostics and tests:
    // the service does not act on it.
    void faulted(const QString& reason);

private:
    bool advance();
    void readHeader();
    void openSink(const QString& sentName, qint64 size);
    void writeBody();
    void completeFile();
    void fail(const QString& reason);
    void reportProgress(TransferProgress::State state);
    void append(const QByteArray& bytes);
    void compact();
    qsizetype available() const { return _buffer.size() - _consumed; }
    const char* front() const { return _buffer.constData() + _consumed; }

    std::shared_ptr<StandardDirs> _dirs;
    std::shared_ptr<const std::atomic_bool> _killed;
    std::shared_ptr<std::atomic_bool> _stopped;
    std::shared_ptr<ParserBacklog> _backlog;

    State _state = State::AwaitingPrefix;
    // Bytes received and not yet consumed start at _buffer[_consumed]; consuming moves the offset
    // instead of shifting the bytes, so a large message is never copied.
    QByteArray _buffer;
    qsizetype _consumed = 0;
    quint32 _headerLength = 0;
    qint64 _remaining = 0;
    std::unique_ptr<QFile> _sink;
    QString _sinkName;
    QString _sinkPath;
    qint64 _sinkSize = 0;
    ProgressPacer _pacer;
};

// Owns one ParserWorker and its thread, so that the worker is always stopped and joined. Lives
// on the UI thread; every method is called there.
class ParserWorkerHandle final {
public:
    // Messages wait in the worker's queue while the disk is slower than the network, and the
    // connection hands on whatever its socket reads. So when more than kMaxBacklogBytes wait, send()
    // blocks the calling (UI) thread until the worker is down to kResumeBacklogBytes: the socket
    // is not read meanwhile, TCP flow control slows the peer, and memory stays bounded. With a
    // disk that keeps up this never happens; with a slow one the UI pauses for the time the disk
    // needs to write kMaxBacklogBytes - kResumeBacklogBytes, a fraction of a second.
    static constexpr qint64 kMaxBacklogBytes = 16 * 1024 * 1024;
    static constexpr qint64 kResumeBacklogBytes = 12 * 1024 * 1024;

    explicit ParserWorkerHandle(std::shared_ptr<StandardDirs> dirs, ProgressTiming progressTiming = ProgressTiming::standard());
    ~ParserWorkerHandle();
    ParserWorkerHandle(const ParserWorkerHandle&) = delete;
    ParserWorkerHandle& operator=(const ParserWorkerHandle&) = delete;

    // The source of the reports: connect its signals, with a context object on the UI thread,
    // before start(). Never call its methods directly.
    ParserWorker* worker() const { return _worker; }
    QThread* thread() const { return _thread.get(); }

    // Starts the thread; the worker then runs parserEntry. Throws Error when no thread can be started.
    void start();
    // The worker's port: queues one message for the worker. Dropped once the worker has stopped,
    // been killed or been told to finish.
    void send(const QByteArray& bytes);
    // Lets the worker handle every message already sent, then ends its thread (finished() follows).
    void finishQueued();
    // Stops the worker before its next message and joins its thread; no report follows.
    void kill();
    // Memory held by messages sent to the worker that it has not handled yet.
    qint64 backlogBytes() const { return _backlog->bytes(); }

private:
    std::shared_ptr<std::atomic_bool> _killed = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_bool> _stopped = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<ParserBacklog> _backlog = std::make_shared<ParserBacklog>();
    bool _pausedBefore = false;
    std::unique_ptr<QThread> _thread;
    ParserWorker* _worker = nullptr;
    bool _sealed = false;
};

}  // namespace wayfern
