#pragma once

#include "features/discovery_screen/domain/models/device_info.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace wayfern {

// The rows of the discovery list: one per visible peer, with the texts and icon a person sees.
// Updated in place, row by row, so scrolling, hover and keyboard focus survive a new peer list.
class PeerListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        // The Material Icons ligature of the row's icon.
        IconNameRole,
    };

    // Maps a device type to its icon's ligature name.
    using IconForType = std::function<QString(const QString& deviceType)>;

    explicit PeerListModel(IconForType iconForType, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows these peers, in order. Returns whether anything a person sees has changed (a fresher
    // lastSeen alone changes nothing visible).
    bool setPeers(const QList<DeviceInfo>& peers);
    const DeviceInfo& peerAt(int row) const { return _peers.at(row); }

    static QString subtitleFor(const DeviceInfo& peer);

private:
    static bool sameRow(const DeviceInfo& a, const DeviceInfo& b);

    IconForType _iconForType;
    QList<DeviceInfo> _peers;
};

// Paints a two-line Material list row: leading icon, title, subtitle, a divider along the bottom,
// and a state layer for hover and press. Rows have no selected state.
class PeerRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list itself: a tap (click, or Enter or Space on the current row) is reported once as
// `tapped`; double clicks and the style's activation rules add nothing.
class PeerListView final : public QListView {
    Q_OBJECT
public:
    explicit PeerListView(QWidget* parent = nullptr);

    // Whether the current row is marked: only while the keyboard is in use, as Material shows
    // focus, so a row is not left looking pressed after a click or when the window opens.
    bool showsFocus() const { return _keyboardFocus && hasFocus(); }

signals:
    void tapped(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool _keyboardFocus = false;
};

}  // namespace wayfern
