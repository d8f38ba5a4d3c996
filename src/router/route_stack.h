#pragma once

#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <vector>

class QDialog;
class QStackedLayout;

Q_DECLARE_LOGGING_CATEGORY(lcRoutes)

namespace wayfern {

// The navigation stack of screens. Pages fill the window, the newest on top; a page covered by
// another stays alive with its state. Dialogs are routes too: they sit above every page, and
// popping removes whatever is topmost, a dialog included.
class RouteStack final : public QWidget {
    Q_OBJECT
public:
    explicit RouteStack(QWidget* parent = nullptr);
    ~RouteStack() override;

    // Shows `page` (owned from now on) on top and completes when it has been popped; the page is
    // deleted after it leaves the stack.
    QCoro::Task<void> push(QWidget* page, QString name);
    // Opens `dialog` (owned from now on) modally above all pages; completes when it is closed by
    // the user or popped.
    QCoro::Task<void> pushDialog(QDialog* dialog, QString name);
    // Removes the topmost route. The initial route is never removed.
    void pop();

    int depth() const;
    QString topName() const;
    QWidget* top() const;

    struct Entry;

signals:
    // After every push and pop.
    void changed();

private:
    void removeTop();
    void finish(Entry& entry);
    void resumeFinished();

    QStackedLayout* _layout;
    std::vector<std::shared_ptr<Entry>> _entries;
    // Pushers whose routes have left, to be resumed on the next event-loop turn (or by the
    // destructor, when the stack goes first: a dropped resume would leak the pusher's frame).
    std::vector<std::coroutine_handle<>> _finished;
};

}  // namespace wayfern
