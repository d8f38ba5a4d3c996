/*
 * Loads an image file and shows it in a scene that is scaled to fit the image whole. While
 * `_fitted` stays true, resizing or showing the view refits it. The wheel, a pinch and a touchpad
 * zoom all go through zoomBy, which clamps the scale and clears `_fitted`. A left click outside
 * the image, with little movement between press and release, emits backgroundClicked, and the
 * dialog answers that by rejecting.
 */
#include "features/transfer_screen/presentation/ui/components/image_preview.h"

#include <QGestureEvent>
#include <QGraphicsPixmapItem>
#include <QImageReader>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

Q_LOGGING_CATEGORY(lcImagePreview, "wayfern.ui.preview")

namespace wayfern {

namespace {
// How far the user may zoom: out to half the whole-image size, in to eight times the larger of
// the whole-image size and the image's own pixels.
constexpr qreal kMinOfFit = 0.5;
// For example, a 4000 px wide image in an 800 px view has a fit of 0.2, so zoom runs from 0.1 to
// 8; a 100 px image there fits at 8 and runs from 4 to 64.
constexpr qreal kMaxOfNatural = 8.0;
// A press and release closer than this is a click, not a drag.
constexpr int kClickSlop = 4;
}  // namespace

ImageView::ImageView(QWidget* parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignCenter);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(QStringLiteral("Image"));
    viewport()->grabGesture(Qt::PinchGesture);
}

bool ImageView::load(const QString& path)
{
    scene()->clear();
    // clear() deletes the old pixmap item, so the pointer is dropped before a failed read can
    // return and leave hasImage true.
    _item = nullptr;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        qCWarning(lcImagePreview).noquote() << "cannot show" << path << ":" << reader.errorString();
        return false;
    }
    _item = scene()->addPixmap(QPixmap::fromImage(image));
    _item->setTransformationMode(Qt::SmoothTransformation);
    // Room around the image, so that a zoomed-out image can still be dragged about.
    const QRectF bounds = _item->boundingRect();
    // Triples each side around the image: a 200x100 image gives the rect (-200, -100, 600, 300).
    scene()->setSceneRect(bounds.adjusted(-bounds.width(), -bounds.height(), bounds.width(), bounds.height()));
    // A newly loaded image starts whole, even if the previous one was zoomed.
    _fitted = true;
    fitWhole();
    return true;
}

bool ImageView::hasImage() const
{
    return _item != nullptr;
}

qreal ImageView::zoom() const
{
    // Only uniform scales are applied here, so the horizontal factor stands for both axes.
    return transform().m11();
}

qreal ImageView::fitScale() const
{
    if (!_item) {
        return 1.0;
    }
    const QSizeF image = _item->boundingRect().size();
    const QSizeF area = viewport()->size();
    if (image.isEmpty() || area.isEmpty()) {
        return 1.0;
    }
    // The smaller ratio makes both sides fit: a 1600x900 image in an 800x600 area gives min(0.5,
    // 0.667) = 0.5.
    return qMin(area.width() / image.width(), area.height() / image.height());
}

void ImageView::fitWhole()
{
    if (!_item) {
        return;
    }
    const qreal scale = fitScale();
    setTransform(QTransform::fromScale(scale, scale));
    centerOn(_item);
}

void ImageView::zoomBy(qreal factor, QPointF viewportPos)
{
    // Rejects zero, negative, NaN and infinite factors, which would break the division and the
    // scale below.
    if (!_item || !(factor > 0) || !std::isfinite(factor)) {
        return;
    }
    const qreal fit = fitScale();
    const qreal target = qBound(fit * kMinOfFit, zoom() * factor, qMax(fit, 1.0) * kMaxOfNatural);
    // Example: with fit 0.5 and zoom 0.25 (the minimum), factor 0.5 gives target 0.25 and applied
    // 1, so nothing changes.
    const qreal applied = target / zoom();
    const QPointF before = mapToScene(viewportPos.toPoint());
    scale(applied, applied);
    const QPointF after = mapToScene(viewportPos.toPoint());
    const QPointF shift = after - before;
    // Scaling anchors on the mouse, not on viewportPos, so the view is shifted back by the drift
    // of the scene point under viewportPos.
    centerOn(mapToScene(viewport()->rect().center()) - shift);
    _fitted = false;
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (_fitted) {
        fitWhole();
    }
}

void ImageView::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    if (_fitted) {
        fitWhole();
    }
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // One notch (120) zooms by a quarter.
    zoomBy(std::pow(1.25, delta / 120.0), event->position());
    event->accept();
}

bool ImageView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) {
                // The pinch centre is in global coordinates, so it is mapped into the viewport
                // first.
                zoomBy(pinch->scaleFactor(), viewport()->mapFromGlobal(pinch->centerPoint().toPoint()));
            }
            gestures->accept(pinch);
            return true;
        }
    } else if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() == Qt::ZoomNativeGesture) {
            // The native value is a change around zero, so 1 + value is the factor.
            zoomBy(1.0 + native->value(), native->position());
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    _pressPos = event->position().toPoint();
    QGraphicsView::mousePressEvent(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class runs first so that the hand drag ends before the click test.
    QGraphicsView::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    // A release 3 px right and 1 px down (sum 4) counts as a click; 3 and 2 (sum 5) does not.
    const bool click = (pos - _pressPos).manhattanLength() <= kClickSlop;
    if (event->button() == Qt::LeftButton && click && (!_item || !_item->sceneBoundingRect().contains(mapToScene(pos)))) {
        emit backgroundClicked();
    }
}

ImagePreviewDialog::ImagePreviewDialog(const QString& path, const QString& name, QWidget* parent)
    : QDialog(parent), _view(new ImageView(this)), _path(path)
{
    setObjectName(QStringLiteral("imagePreview"));
    setWindowTitle(name);
    setAccessibleName(QStringLiteral("Image preview"));
    setAccessibleDescription(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    // The result is ignored: an unreadable file leaves the dialog with an empty view.
    _view->load(path);
    connect(_view, &ImageView::backgroundClicked, this, &QDialog::reject);
    resize(720, 540);
}

}  // namespace wayfern
