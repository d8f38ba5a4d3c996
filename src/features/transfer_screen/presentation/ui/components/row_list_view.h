#pragma once

#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace wayfern {

// A list whose rows are real widgets (so their buttons and texts are ordinary controls that
// keyboard, screen readers and tests can reach), built only when a row first scrolls into view.
// The model stays the source of the rows and of their accessible texts; the view never scrolls
// by itself when rows are added.
class RowListView final : public QListView {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(const QModelIndex& index)>;
    // The height of a row at a viewport width.
    using RowHeight = std::function<int(const QModelIndex& index, int width)>;

    RowListView(RowFactory factory, RowHeight height, QWidget* parent = nullptr);

    // The built widget of `row`, or null when that row has not been in view yet.
    QWidget* rowWidget(int row) const;
    // Rows whose heights may have changed (their widgets are re-placed).
    void rowsResized();

    void reset() override;

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;

private:
    class Delegate;
    void scheduleBuild();
    void buildVisibleRows();

    RowFactory _factory;
    Delegate* _delegate;
    bool _buildScheduled = false;
};

}  // namespace wayfern
