#pragma once

#include "core/errors.h"
#include "platform/dns_sd_browser.h"

#include <QStringList>

#include <optional>

namespace wayfern::test {

// A DNS-SD browser driven by the test: it records what it was asked, can be told to fail on start,
// and emits whatever events the test hands it.
class FakeDnsSdBrowser final : public DnsSdBrowser {
public:
    QCoro::Task<void> startBrowsing(QString serviceType) override
    {
        startedTypes << serviceType;
        if (startError) {
            throw Error(*startError);
        }
        browsing = true;
        co_return;
    }
    QCoro::Task<void> stopBrowsing() override
    {
        ++stopCalls;
        browsing = false;
        co_return;
    }
    StreamView<DnsSdEvent> stream() override { return _events.view(); }

    void resolve(DnsSdService service) { _events.add(DnsSdEvent::resolved(std::move(service))); }
    void fail(QString message) { _events.add(DnsSdEvent::failure(std::move(message))); }
    bool hasListeners() const { return _events.hasListeners(); }

    QStringList startedTypes;
    std::optional<QString> startError;
    bool browsing = false;
    int stopCalls = 0;

private:
    BroadcastStream<DnsSdEvent> _events;
};

}  // namespace wayfern::test
