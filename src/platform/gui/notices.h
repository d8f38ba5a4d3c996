#pragma once

#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>

class QLabel;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcNotices)

namespace wayfern {

// Transient notices: a short message at the bottom of a window, shown for a while and then
// removed. One is shown at a time; messages asked for meanwhile wait their turn. The host lives
// on the top-level window, so a notice outlives the screen that asked for it, and it lets mouse
// clicks through so that it never blocks the controls it floats over.
class NoticeHost final : public QWidget {
    Q_OBJECT
public:
    // The host of the window that `widget` belongs to, made on first use.
    static NoticeHost* of(QWidget* widget);

    void post(const QString& text, std::chrono::milliseconds duration);

    // The message on screen, or an empty text when none is.
    QString currentText() const;
    int waitingCount() const { return int(_queue.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NoticeHost(QWidget* window);
    void showNext();
    void place();

    struct Notice {
        QString text;
        std::chrono::milliseconds duration;
    };
    std::deque<Notice> _queue;
    QLabel* _label;
    QTimer* _timer;
};

// Shows `text` at the bottom of the window of `context` for `duration`.
void showNotice(QWidget* context, const QString& text, std::chrono::milliseconds duration);

}  // namespace wayfern
