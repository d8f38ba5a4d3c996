#pragma once

#include "features/transfer_screen/domain/model/file_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;

Q_DECLARE_LOGGING_CATEGORY(lcFilesTab)

namespace wayfern {

struct InFlightFile;
class ProgressRow;
class RouteStack;
class RowListView;
class TransferController;

// The exchanged files, as the list's model. Each row keeps what was read from its entry at the
// latest re-render: entries change in place (auto-save, the download button) without notice,
// and a row shows such a change only when the screen re-renders.
class FilesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // "sent", "received" or "not saved".
    static QString subtitleFor(const FileEntry& entry);

    // Takes the current entries: new ones are appended, and every row re-reads its entry.
    void sync(const QList<std::shared_ptr<FileEntry>>& files);

    std::shared_ptr<FileEntry> entryAt(int row) const;
    QString subtitleAt(int row) const;
    // The entry's path as read at the latest re-render (for the thumbnail).
    QString pathAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        std::shared_ptr<FileEntry> entry;
        QString subtitle;
        QString path;
    };
    static Row read(const std::shared_ptr<FileEntry>& entry);

    QList<Row> _rows;
};

// The second tab of the transfer screen: one row per sent or received file, oldest at the top,
// with a thumbnail or an icon, the name, its state and a download button. A tap previews an
// image or opens any other file with the system's default application.
class FilesTab final : public QWidget {
    Q_OBJECT
public:
    FilesTab(std::shared_ptr<TransferController> controller, RouteStack* routes, QWidget* parent = nullptr);

    // Shows the controller's current files; reads them without subscribing.
    void refresh();
    // Shows the controller's files in flight, below the list; reads them without subscribing.
    void refreshProgress();

    RowListView* list() const { return _list; }
    const FilesModel& model() const { return *_model; }
    // The rows of the files in flight that are shown now, in order.
    QList<ProgressRow*> progressRows() const;

    // "1.5 MB of 10.0 MB": decimal units, as file managers show sizes.
    static QString amountText(qint64 done, qint64 size);
    // "2.5 MB/s"; empty while no rate is known.
    static QString rateText(qint64 bytesPerSecond);

    // What a tap on a row does; the row's widget calls it.
    void tap(int row);
    void download(int row);

    static constexpr int kThumbnailPx = 48;

private:
    QWidget* buildRow(int row);
    void openPreview(const std::shared_ptr<FileEntry>& entry);

    std::shared_ptr<TransferController> _controller;
    QPointer<RouteStack> _routes;
    FilesModel* _model;
    RowListView* _list;
    QWidget* _progressArea;
    // One per direction, made when first needed and hidden while that direction is idle.
    ProgressRow* _progressRows[2] = {nullptr, nullptr};
};

// A file in flight: its name, a progress bar, how much of it is done and the rate, or
// "interrupted" when its connection ended before its last byte.
class ProgressRow final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRow(QWidget* parent = nullptr);
    void present(const InFlightFile& file);

    QString title() const;
    int percent() const;
    QString amount() const;
    // The rate, or "interrupted".
    QString status() const;
    bool isInterrupted() const { return _interrupted; }

protected:
    // The divider above it, like the one between file rows: it sits below the list, pinned.
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _leading;
    QLabel* _title;
    QProgressBar* _bar;
    QLabel* _amount;
    QLabel* _status;
    QString _icon;
    bool _interrupted = false;
};

}  // namespace wayfern
