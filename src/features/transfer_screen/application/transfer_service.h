#pragma once

#include "core/broadcast_stream.h"
#include "features/transfer_screen/application/progress_pacer.h"
#include "features/transfer_screen/domain/model/file_entry.h"
#include "features/transfer_screen/domain/model/transfer_event.h"
#include "features/transfer_screen/domain/model/transfer_progress.h"
#include "platform/connection.h"
#include "platform/file_picker.h"
#include "platform/standard_dirs.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wayfern {

class ParserWorkerHandle;

// Carries one connection's traffic at a time; one instance serves every connection in turn.
// Incoming: a parser worker per connection turns the socket's messages into events on
// messageStream. Outgoing: texts and files are written one item at a time, in request order,
// to the socket current when they were requested.
class TransferService final : public QObject {
    Q_OBJECT
public:
    // Files go out in chunks of this size: large enough that per-message framing costs nothing,
    // small enough that a chunk in flight is no memory concern.
    static constexpr qint64 kChunkBytes = 256 * 1024;
    // Backpressure: when more than kHighWaterBytes wait in the socket, sending pauses until fewer
    // than kLowWaterBytes do. Measured on loopback, this keeps the socket busy at full speed with
    // flat memory; without it the socket's queue grows to the whole file and runs 3x slower.
    static constexpr qint64 kHighWaterBytes = 4 * 1024 * 1024;
    static constexpr qint64 kLowWaterBytes = 1 * 1024 * 1024;

    struct Deps {
        std::shared_ptr<StandardDirs> dirs = defaultStandardDirs();
        // The file dialog lives in the GUI layer, so the composition root supplies it; without
        // one, pickFiles fails.
        std::shared_ptr<FilePicker> filePicker;
        // Paces the progress reports of both directions.
        ProgressTiming progressTiming = ProgressTiming::standard();
    };

    TransferService();
    explicit TransferService(Deps deps);
    ~TransferService() override;

    // Makes `socket` the current connection (sending goes to it at once), replacing everything
    // of the previous one: its worker is killed, its undelivered reports and held messages are
    // dropped, its queued items are dropped and a sendFile still writing to it fails. Starts the
    // new connection's parser worker and takes up the socket (Connection::startReceiving), so
    // what the peer sent before this call is read first; messages that arrive before the worker
    // is ready are held and handed to it in arrival order. Completes once the worker is started
    // and the socket is listened to; throws Error when the worker cannot start (the socket is
    // then not listened to).
    QCoro::Task<void> connect(ConnectionPtr socket);

    // Received texts and files, and sent files. Delivered after the emitting step, in order;
    // dropped when nobody listens.
    StreamView<TransferEvent> messageStream() { return _events.view(); }

    // How far the file in flight has got, each direction on its own: incoming as the parser
    // worker writes it, outgoing as its chunks are handed to the socket. Per file: a first report
    // at 0, at most one per progress interval, then Completed (delivered before the file's
    // FileEvent) or Interrupted (the connection ended, was replaced or failed mid-file). Reports
    // of a replaced or closed connection's incoming file are dropped with its worker.
    StreamView<TransferProgress> progressStream() { return _progress.view(); }

    // Writes one text item. Returns at once; if a file is going out, the text follows its last
    // chunk. Throws Error before any connect, on a closed connection, or for a text too long for
    // the peer to accept (its header would exceed the format's header limit).
    void sendText(const QString& text);

    // Writes one file item and, after its last chunk, emits the outgoing FileEvent. Waits for its
    // turn behind earlier items, and between chunks for the socket to drain. Fails (Error) before
    // any connect, on a closed connection, when the file cannot be read (nothing sent), when the
    // connection is replaced, closed or ends meanwhile, or when reading fails after the header
    // went out: the peer would then wait for bytes that never come, so that connection is closed.
    QCoro::Task<void> sendFile(QString path);

    // Opens the file dialog and sends the chosen files one after another, in dialog order.
    // Cancelling sends nothing; the first failure ends the loop and is thrown.
    QCoro::Task<void> pickFiles();

    // Sends the files one after another, in the given order, each waiting for the one before.
    // The first failure ends the loop and is thrown; the files after it are not sent.
    QCoro::Task<void> sendFiles(QStringList paths);

    // Copies the entry's file into the receive directory (streaming, never replacing anything:
    // a taken name gets a number), then sets the entry's path to the copy and isSaved to true. A
    // file already at its target is only marked saved. On failure the entry is unchanged.
    QCoro::Task<void> download(std::shared_ptr<FileEntry> entry);

    // Ends the current connection's resources at once: closes the socket (after what is already
    // queued on it), drops reports not yet delivered and kills the worker. The service can be
    // connected again.
    void close();

    // The current connection's socket; null before the first connect.
    ConnectionPtr currentSocket() const;

private:
    struct Link;

    std::shared_ptr<Link> requireWritableLink() const;
    void listenToWorker(const std::shared_ptr<Link>& link);
    void listenToSocket(const std::shared_ptr<Link>& link);
    void forward(Link& link, const QByteArray& message);
    // The socket's stream is done.
    void _cleanup(const std::shared_ptr<Link>& link);
    void retire(const std::shared_ptr<Link>& link, const QString& why);
    void reap(QThread* thread);

    Deps _deps;
    BroadcastStream<TransferEvent> _events;
    BroadcastStream<TransferProgress> _progress;
    std::shared_ptr<Link> _link;
    // Earlier connections whose sockets have not reported their end yet.
    std::vector<std::shared_ptr<Link>> _replaced;
    // Workers of ended connections finishing the messages they were already sent.
    std::vector<std::unique_ptr<ParserWorkerHandle>> _finishing;
};

}  // namespace wayfern
