/*
 * Supplies the peer list's data, painting and input. PeerListModel holds a list of DeviceInfo and
 * serves each row's name, ip:port subtitle, accessible text and icon, with the icon name taken
 * from a function passed in. PeerRowDelegate paints every row from those roles at a fixed height,
 * with a hover or focus layer clipped to the rounded viewport. PeerListView turns clicks, and
 * Return, Enter or Space on the current row, into tapped. It also records whether focus came from
 * the keyboard, and the delegate draws the focus layer only in that case.
 */
#include "features/discovery_screen/presentation/ui/peer_list.h"

#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace wayfern {

namespace {
// Material list metrics: 16 px side padding, a 24 px leading icon, 16 px from icon to text.
constexpr int kPadding = 16;
constexpr int kIconSize = 24;
constexpr int kIconGap = 16;
// The panel's corner radius less its border, so hover layers stay inside the rounded corners.
constexpr qreal kViewportRadius = 11.0;
}  // namespace

PeerListModel::PeerListModel(IconForType iconForType, QObject* parent)
    : QAbstractListModel(parent), _iconForType(std::move(iconForType))
{
}

// The list is flat: only the invisible root has rows.
int PeerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_peers.size());
}

QString PeerListModel::subtitleFor(const DeviceInfo& peer)
{
    return peer.ip() + QLatin1Char(':') + QString::number(peer.tcpPort());
}

QVariant PeerListModel::data(const QModelIndex& index, int role) const
{
    // A stale or foreign index yields an empty QVariant instead of reading past the list.
    if (!index.isValid() || index.row() >= _peers.size()) {
        return {};
    }
    const DeviceInfo& peer = _peers.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return peer.name();
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return subtitleFor(peer);
    case Qt::AccessibleTextRole:
        // Screen readers and UI automation get both visible texts of the row.
        return peer.name() + QStringLiteral(", ") + subtitleFor(peer);
    case IconNameRole:
        return _iconForType(peer.deviceType());
    case Qt::DecorationRole:
        // The same icon name as IconNameRole, tinted onSurfaceVariant and sized 24 px.
        return theme::materialIcon(_iconForType(peer.deviceType()), theme::appTheme().scheme.onSurfaceVariant,
                                   kIconSize);
    default:
        return {};
    }
}

// Compares only the fields a row shows, so a refresh that changes only other fields, such as
// lastSeen, emits no dataChanged.
bool PeerListModel::sameRow(const DeviceInfo& a, const DeviceInfo& b)
{
    return a.name() == b.name() && a.ip() == b.ip() && a.tcpPort() == b.tcpPort() && a.deviceType() == b.deviceType();
}

// Diffs by position, not by identity: the shared rows are overwritten and signalled only where
// they look different, then the tail is inserted or removed. For example, old [A,B,C] and new
// [A,X] give dataChanged on row 1, removal of row 2, and true; identical lists give false.
bool PeerListModel::setPeers(const QList<DeviceInfo>& peers)
{
    bool changed = false;
    const int common = int(std::min(_peers.size(), peers.size()));
    for (int row = 0; row < common; ++row) {
        const bool differs = !sameRow(_peers.at(row), peers.at(row));
        // The newest record is kept even when it looks the same, so a tap connects with it.
        _peers[row] = peers.at(row);
        if (differs) {
            changed = true;
            emit dataChanged(index(row), index(row));
        }
    }
    if (peers.size() > _peers.size()) {
        beginInsertRows({}, int(_peers.size()), int(peers.size()) - 1);
        _peers.append(peers.mid(_peers.size()));
        endInsertRows();
        changed = true;
    } else if (peers.size() < _peers.size()) {
        beginRemoveRows({}, int(peers.size()), int(_peers.size()) - 1);
        _peers.remove(peers.size(), _peers.size() - peers.size());
        endRemoveRows();
        changed = true;
    }
    return changed;
}

void PeerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const theme::ColorScheme& scheme = theme::appTheme().scheme;
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const auto* view = qobject_cast<const PeerListView*>(option.widget);
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) && view != nullptr && view->showsFocus();
    if (hovered || focused) {
        // Layer opacities of onSurface: 0.12 while pressed, 0.08 on hover, and 0.10 for keyboard
        // focus without hover.
        const bool pressed = hovered && QApplication::mouseButtons().testFlag(Qt::LeftButton);
        QColor layer = scheme.onSurface;
        layer.setAlphaF(pressed ? 0.12f : hovered ? 0.08f : 0.10f);
        if (option.widget != nullptr) {
            QPainterPath corners;
            // Clipped to the whole viewport's rounded rectangle, so the first and last rows do not
            // paint over the panel's corners.
            corners.addRoundedRect(QRectF(option.widget->rect()), kViewportRadius, kViewportRadius);
            painter->setClipPath(corners);
        }
        painter->fillRect(r, layer);
        // Clipping is switched off again so the icon, text and divider are not cut.
        painter->setClipping(false);
    }

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    // The icon is centred vertically on the row, then shifted one pixel down.
    icon.paint(painter, QRect(r.left() + kPadding, r.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize));

    const QFont titleFont = theme::font(theme::TextStyle::BodyLarge);
    const QFont subtitleFont = theme::font(theme::TextStyle::BodyMedium);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textLeft = r.left() + kPadding + kIconSize + kIconGap;
    // Clamped at 0, so a very narrow row elides its text to nothing rather than getting a negative
    // width.
    const int textWidth = std::max(0, r.right() - kPadding - textLeft);
    // Material's two-line row: 24 px title line over a 20 px subtitle line, centred together.
    const int titleLine = std::max(24, titleMetrics.height());
    const int subtitleLine = std::max(20, subtitleMetrics.height());
    // For example, a 72 px row with 24 and 20 px lines starts the text block (72-44)/2 = 14 px
    // below the row's top.
    const int top = r.top() + (r.height() - titleLine - subtitleLine) / 2;

    painter->setFont(titleFont);
    painter->setPen(scheme.onSurface);
    painter->drawText(QRect(textLeft, top, textWidth, titleLine), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(scheme.onSurfaceVariant);
    painter->drawText(QRect(textLeft, top + titleLine, textWidth, subtitleLine), Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(index.data(PeerListModel::SubtitleRole).toString(), Qt::ElideRight,
                                                 textWidth));

    // The divider between rows.
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), scheme.outlineVariant);
    painter->restore();
}

QSize PeerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width comes from the view and the height is the fixed kRowHeight, which matches
    // setUniformItemSizes in the view.
    return QSize(option.rect.width(), kRowHeight);
}

PeerListView::PeerListView(QWidget* parent) : QListView(parent)
{
    // With no selection and no editing, a row acts only through tapped. The Hover attribute and
    // mouse tracking give the delegate State_MouseOver.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    connect(this, &QListView::clicked, this, &PeerListView::tapped);
}

void PeerListView::focusInEvent(QFocusEvent* event)
{
    // Only Tab and Backtab count as keyboard focus, so focus gained by a click does not draw the
    // focus layer.
    _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QListView::focusInEvent(event);
}

void PeerListView::mousePressEvent(QMouseEvent* event)
{
    _keyboardFocus = false;
    QListView::mousePressEvent(event);
}

void PeerListView::keyPressEvent(QKeyEvent* event)
{
    // Any key switches to keyboard mode and repaints so the focus layer appears. The activation
    // keys emit tapped for a valid current row and are consumed; every other key goes to QListView
    // for navigation.
    _keyboardFocus = true;
    viewport()->update();
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
        emit tapped(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace wayfern
