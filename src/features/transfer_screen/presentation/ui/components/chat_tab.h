#pragma once

#include <QAbstractListModel>
#include <QLoggingCategory>
#include <QStringList>
#include <QWidget>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcChatTab)

namespace wayfern {

class RowListView;
class TransferController;

// The conversation's lines, as the list's model: it only grows, by appending, so the view keeps
// its scroll position and the rows already built.
class ChatLinesModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Takes the current lines: a longer list with the same beginning appends the new lines;
    // anything else (never produced by the controller) starts the list over.
    void sync(const QStringList& lines);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QStringList _lines;
};

// The first tab of the transfer screen: one box per chat line, oldest at the top, each with its
// text (selectable) and a button that copies the line. It never scrolls by itself.
class ChatTab final : public QWidget {
    Q_OBJECT
public:
    explicit ChatTab(std::shared_ptr<TransferController> controller, QWidget* parent = nullptr);

    // Shows the controller's current lines; reads them without subscribing, because the screen
    // around it decides when to re-render.
    void refresh();

    RowListView* list() const { return _list; }
    const ChatLinesModel& model() const { return *_model; }

private:
    QWidget* buildRow(int row);
    void copyLine(int row);

    std::shared_ptr<TransferController> _controller;
    ChatLinesModel* _model;
    RowListView* _list;
};

}  // namespace wayfern
