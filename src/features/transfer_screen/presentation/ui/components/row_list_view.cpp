#include "features/transfer_screen/presentation/ui/components/row_list_view.h"

#include <QHash>
#include <QResizeEvent>
#include <QScrollBar>

namespace wayfern {

// Sizes the rows and paints nothing: every row is covered by its widget.
class RowListView::Delegate final : public QStyledItemDelegate {
public:
    Delegate(RowHeight height, QListView* view) : QStyledItemDelegate(view), _height(std::move(height)), _view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int width = qMax(1, _view->viewport()->width());
        // Rows never change once added (a re-render re-reads them), so a row's height depends
        // only on the width; measuring wrapped text is the costly part of a layout.
        if (width != _cachedWidth) {
            _cache.clear();
            _cachedWidth = width;
        }
        auto it = _cache.constFind(index.row());
        if (it == _cache.constEnd()) {
            it = _cache.insert(index.row(), _height(index, width));
        }
        return QSize(width, *it);
    }

    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

    void forget() { _cache.clear(); }

private:
    RowHeight _height;
    QListView* _view;
    mutable QHash<int, int> _cache;
    mutable int _cachedWidth = -1;
};

RowListView::RowListView(RowFactory factory, RowHeight height, QWidget* parent)
    : QListView(parent), _factory(std::move(factory)), _delegate(new Delegate(std::move(height), this))
{
    setItemDelegate(_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setAutoScroll(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    verticalScrollBar()->setSingleStep(24);
}

QWidget* RowListView::rowWidget(int row) const
{
    if (!model()) {
        return nullptr;
    }
    return indexWidget(model()->index(row, 0));
}

void RowListView::rowsResized()
{
    _delegate->forget();
    scheduleDelayedItemsLayout();
    scheduleBuild();
}

void RowListView::reset()
{
    _delegate->forget();
    QListView::reset();
    scheduleBuild();
}

void RowListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    scheduleBuild();
}

void RowListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    scheduleBuild();
}

void RowListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    scheduleBuild();
}

void RowListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    scheduleBuild();
}

void RowListView::scheduleBuild()
{
    if (_buildScheduled) {
        return;
    }
    _buildScheduled = true;
    // After the view has laid its items out, which it also does from the event loop.
    QMetaObject::invokeMethod(this, &RowListView::buildVisibleRows, Qt::QueuedConnection);
}

void RowListView::buildVisibleRows()
{
    _buildScheduled = false;
    if (!model() || !isVisible()) {
        return;
    }
    const QRect area = viewport()->rect();
    const int rows = model()->rowCount();
    // Rows are laid out top to bottom, so the first one in view is found by bisection and the
    // walk stops below the viewport.
    int low = 0;
    int high = rows;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (visualRect(model()->index(mid, 0)).bottom() < area.top()) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    for (int row = low; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0);
        const QRect rect = visualRect(index);
        if (rect.top() > area.bottom()) {
            break;
        }
        if (!indexWidget(index)) {
            setIndexWidget(index, _factory(index));
        }
    }
}

}  // namespace wayfern
