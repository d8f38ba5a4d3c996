#pragma once

#include "features/transfer_screen/domain/model/file_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcFilesTab)

namespace wayfern {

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

    RowListView* list() const { return _list; }
    const FilesModel& model() const { return *_model; }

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
};

}  // namespace wayfern
