#pragma once

#include "platform/dns_sd_browser.h"

#include <QLoggingCategory>
#include <QObject>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcDnsSd)

namespace wayfern {

// DNS-SD browsing on the platform's dns_sd.h library (Avahi's compatibility layer on Linux,
// Bonjour on Windows and macOS). Each browse and resolve operation has a socket descriptor that
// becomes readable when the library has results; a QSocketNotifier per descriptor runs the
// library's callbacks on this object's event loop, so no thread of ours waits or polls.
//
// Every added service gets a resolver that stays open while the service is advertised, so a moved
// host or port is reported as it happens; the latest result of each service is also reported again
// every kReportIntervalMs, so that consumers ageing their records keep a service that is still
// there. A removed service stops being reported.
class NativeDnsSdBrowser final : public QObject, public DnsSdBrowser {
    Q_OBJECT
public:
    // Far more services of one type than a real network has. Each costs an open resolver and a
    // socket descriptor, so a flood of advertisements must not be able to exhaust descriptors.
    static constexpr int kMaxServices = 256;
    // Below the shortest age (7 s) at which the discovery controller forgets a peer, with room for
    // one late tick, so a service that is still advertised is never purged.
    static constexpr int kReportIntervalMs = 3000;

    explicit NativeDnsSdBrowser(QObject* parent = nullptr);
    ~NativeDnsSdBrowser() override;

    QCoro::Task<void> startBrowsing(QString serviceType) override;
    QCoro::Task<void> stopBrowsing() override;
    StreamView<DnsSdEvent> stream() override { return _events.view(); }

    bool isBrowsing() const;

private:
    struct Impl;
    friend struct Impl;
    BroadcastStream<DnsSdEvent> _events;
    std::unique_ptr<Impl> _d;
};

}  // namespace wayfern
