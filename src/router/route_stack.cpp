#include "router/route_stack.h"

#include <QDialog>
#include <QStackedLayout>

#include <coroutine>

Q_LOGGING_CATEGORY(lcRoutes, "wayfern.routes")

namespace wayfern {

struct RouteStack::Entry {
    QString name;
    QPointer<QWidget> widget;
    bool isDialog = false;
    bool done = false;
    std::coroutine_handle<> waiter;
};

namespace {
// Suspends the pusher until its route has left the stack.
struct PoppedAwaiter {
    std::shared_ptr<RouteStack::Entry> entry;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) noexcept;
    void await_resume() const noexcept {}
};
}  // namespace

}  // namespace wayfern

namespace wayfern {
namespace {
bool PoppedAwaiter::await_ready() const noexcept
{
    return entry->done;
}
void PoppedAwaiter::await_suspend(std::coroutine_handle<> handle) noexcept
{
    entry->waiter = handle;
}
}  // namespace

RouteStack::RouteStack(QWidget* parent) : QWidget(parent), _layout(new QStackedLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
}

RouteStack::~RouteStack()
{
    // Pushers waiting on routes that go away with the stack are released, so their frames end;
    // they guard themselves against their own objects being gone.
    auto entries = std::move(_entries);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        (*it)->done = true;
        if (auto waiter = std::exchange((*it)->waiter, nullptr)) {
            waiter.resume();
        }
    }
    resumeFinished();
}

QCoro::Task<void> RouteStack::push(QWidget* page, QString name)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->widget = page;
    _entries.push_back(entry);
    _layout->addWidget(page);
    _layout->setCurrentWidget(page);
    emit changed();
    // A named awaiter: g++ 12 destroys a brace-initialised temporary awaiter twice, which here
    // dropped one reference too many to the entry.
    PoppedAwaiter popped{entry};
    co_await popped;
}

QCoro::Task<void> RouteStack::pushDialog(QDialog* dialog, QString name)
{
    auto entry = std::make_shared<Entry>();
    entry->name = name;
    entry->widget = dialog;
    entry->isDialog = true;
    _entries.push_back(entry);
    dialog->setParent(window(), dialog->windowFlags() | Qt::Dialog);
    dialog->setModal(true);
    std::weak_ptr<Entry> weak = entry;
    connect(dialog, &QDialog::finished, this, [this, weak] {
        auto e = weak.lock();
        if (!e || e->done) {
            return;
        }
        std::erase(_entries, e);
        if (e->widget) {
            e->widget->deleteLater();
        }
        finish(*e);
        emit changed();
    });
    emit changed();
    dialog->open();
    // A named awaiter: g++ 12 destroys a brace-initialised temporary awaiter twice, which here
    // dropped one reference too many to the entry.
    PoppedAwaiter popped{entry};
    co_await popped;
}

void RouteStack::pop()
{
    if (_entries.size() <= 1) {
        qCWarning(lcRoutes) << "pop on the initial route ignored";
        return;
    }
    removeTop();
}

void RouteStack::removeTop()
{
    auto entry = _entries.back();
    if (entry->isDialog) {
        // Closing the dialog runs the finished handler, which removes it.
        if (auto* dialog = qobject_cast<QDialog*>(entry->widget.data())) {
            dialog->reject();
            return;
        }
    }
    _entries.pop_back();
    if (entry->widget) {
        _layout->removeWidget(entry->widget);
        entry->widget->hide();
        entry->widget->deleteLater();
    }
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        if (!(*it)->isDialog && (*it)->widget) {
            _layout->setCurrentWidget((*it)->widget);
            break;
        }
    }
    finish(*entry);
    emit changed();
}

void RouteStack::finish(Entry& entry)
{
    entry.done = true;
    if (auto waiter = std::exchange(entry.waiter, nullptr)) {
        // The pusher continues after the step that popped, never inside it.
        _finished.push_back(waiter);
        QMetaObject::invokeMethod(this, &RouteStack::resumeFinished, Qt::QueuedConnection);
    }
}

void RouteStack::resumeFinished()
{
    // A resumed pusher may pop or push again, which can add to the list while it is walked.
    while (!_finished.empty()) {
        const auto waiter = _finished.front();
        _finished.erase(_finished.begin());
        waiter.resume();
    }
}

int RouteStack::depth() const
{
    return int(_entries.size());
}

QString RouteStack::topName() const
{
    return _entries.empty() ? QString() : _entries.back()->name;
}

QWidget* RouteStack::top() const
{
    return _entries.empty() ? nullptr : _entries.back()->widget.data();
}

}  // namespace wayfern
