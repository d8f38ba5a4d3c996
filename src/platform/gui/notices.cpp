/*
 * Shows short messages one at a time in a word-wrapped label that floats over the bottom of a
 * top-level window. showNotice finds or makes the window's single host by object name. post
 * appends to a first-in, first-out queue and starts showing only when the timer is idle. Each
 * timer expiry hides the label and shows the next message. An event filter on the window keeps the
 * host placed and on top while a message is visible.
 */
#include "platform/gui/notices.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

Q_LOGGING_CATEGORY(lcNotices, "wayfern.notices")

namespace wayfern {

namespace {
// The fixed object name lets of() find the existing host among the window's direct children
// instead of making a second one.
const char* const kHostName = "wayfern-notice-host";
// Material's snackbar: a dark surface floating above the bottom edge, at most this wide.
constexpr int kMaxWidth = 560;
constexpr int kMargin = 16;
}  // namespace

NoticeHost* NoticeHost::of(QWidget* widget)
{
    if (!widget) {
        qCWarning(lcNotices) << "notice asked for without a window";
        return nullptr;
    }
    // window() returns the widget itself when it is already top-level.
    QWidget* window = widget->window();
    if (auto* existing = window->findChild<NoticeHost*>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new NoticeHost(window);
}

NoticeHost::NoticeHost(QWidget* window) : QWidget(window), _label(new QLabel(this)), _timer(new QTimer(this))
{
    setObjectName(QString::fromLatin1(kHostName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Notice"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_label);
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    // The theme's snackbar: inverse surface, rounded.
    _label->setProperty("variant", QStringLiteral("snackbar"));
    _timer->setSingleShot(true);
    // Timer expiry is the only place where a shown message ends. Hiding before showNext means an
    // empty queue leaves nothing on screen, while a waiting message reuses the same label.
    connect(_timer, &QTimer::timeout, this, [this] {
        hide();
        _label->clear();
        showNext();
    });
    window->installEventFilter(this);
    hide();
}

void NoticeHost::post(const QString& text, std::chrono::milliseconds duration)
{
    _queue.push_back({text, duration});
    // An active timer means a message is on screen, so the new one waits and is shown later from
    // the timeout handler.
    if (!_timer->isActive()) {
        showNext();
    }
}

QString NoticeHost::currentText() const
{
    return _timer->isActive() ? _label->text() : QString();
}

void NoticeHost::showNext()
{
    if (_queue.empty()) {
        return;
    }
    const Notice notice = _queue.front();
    _queue.pop_front();
    _label->setText(notice.text);
    place();
    show();
    raise();
    // The label never takes focus, so the text is announced to screen readers as an alert.
    QAccessibleEvent alert(_label, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    _timer->start(notice.duration);
}

void NoticeHost::place()
{
    QWidget* window = parentWidget();
    if (!window) {
        return;
    }
    // For example, a 400-pixel-wide window gives min(560, 400 - 32) = 368; a 1000-pixel-wide
    // window gives 560.
    const int width = qMin(kMaxWidth, window->width() - 2 * kMargin);
    // The height follows the wrapped text at that width; when no height-for-width is reported, the
    // size hint's height is used.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - kMargin, width, height);
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    // Only a visible host reacts; a hidden one is placed afresh by showNext before it is shown.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded && isVisible()) {
        // A page added later would otherwise cover the notice.
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void showNotice(QWidget* context, const QString& text, std::chrono::milliseconds duration)
{
    if (auto* host = NoticeHost::of(context)) {
        host->post(text, duration);
    }
}

}  // namespace wayfern
