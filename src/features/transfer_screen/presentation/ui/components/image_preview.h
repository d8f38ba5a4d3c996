#pragma once

#include <QDialog>
#include <QGraphicsView>
#include <QLoggingCategory>

class QGraphicsPixmapItem;

Q_DECLARE_LOGGING_CATEGORY(lcImagePreview)

namespace wayfern {

// An image shown whole at first, which the user can drag to pan and zoom with the wheel, a
// pinch or a touchpad gesture. A click beside the image (not a drag) asks to close.
class ImageView final : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // False when the file could not be read or decoded; the view then stays empty.
    bool load(const QString& path);
    bool hasImage() const;
    // The scale of the image on screen (1 = one image pixel per logical pixel).
    qreal zoom() const;
    // Zooms by `factor` keeping the scene point under `viewportPos` where it is.
    void zoomBy(qreal factor, QPointF viewportPos);

signals:
    void backgroundClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fitWhole();
    qreal fitScale() const;

    QGraphicsPixmapItem* _item = nullptr;
    // Until the user zooms, the image follows the view's size so that it stays whole.
    bool _fitted = true;
    QPoint _pressPos;
};

// The modal preview of an image file of the files tab.
class ImagePreviewDialog final : public QDialog {
    Q_OBJECT
public:
    ImagePreviewDialog(const QString& path, const QString& name, QWidget* parent = nullptr);

    ImageView* view() const { return _view; }
    QString path() const { return _path; }

private:
    ImageView* _view;
    QString _path;
};

}  // namespace wayfern
