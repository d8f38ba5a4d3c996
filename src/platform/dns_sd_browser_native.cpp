/*
 * Browses for one DNS-SD service type through the dns_sd.h library and turns its callbacks into
 * events on the browser's stream. Each library operation is paired with a socket notifier. When
 * the notifier fires, it calls DNSServiceProcessResult, which runs the static onBrowse or
 * onResolve callbacks on this event loop. A browse report adds or drops a Service keyed by
 * interface, name, type and domain. Each added Service runs its own resolve, whose results become
 * Resolved events, and a timer replays the latest result of every service. Operations ended from
 * inside a callback are retired and freed on a later event-loop turn.
 */
#include "platform/dns_sd_browser_native.h"

#include "core/errors.h"

#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

#include <dns_sd.h>

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

Q_LOGGING_CATEGORY(lcDnsSd, "wayfern.dnssd")

namespace wayfern {

namespace {

// Every text keeps the numeric code, so a code without its own case still shows as "error N".
QString errorText(DNSServiceErrorType code)
{
    switch (code) {
    case kDNSServiceErr_Unknown:
        // Avahi's compatibility layer answers this when avahi-daemon is not reachable.
        return QStringLiteral("error %1 (unknown error; is the DNS-SD daemon running?)").arg(code);
    case kDNSServiceErr_NoMemory:
        return QStringLiteral("error %1 (out of memory)").arg(code);
    case kDNSServiceErr_BadParam:
        return QStringLiteral("error %1 (bad parameter)").arg(code);
    case kDNSServiceErr_Unsupported:
        return QStringLiteral("error %1 (unsupported)").arg(code);
    default:
        return QStringLiteral("error %1").arg(code);
    }
}

// Strict decoding only detects bad bytes so they can be logged in hex. The returned text is then
// the lenient decode with replacement characters, so a bad name is still shown rather than
// dropped. A null pointer decodes as empty. Stateless makes a sequence cut off at the end count as
// an error instead of being kept for a next call.
QString strictUtf8OrLenient(const char* text, const char* what)
{
    const QByteArray bytes(text ? text : "");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (!decoder.hasError()) {
        return decoded;
    }
    qCWarning(lcDnsSd) << what << "is not valid UTF-8; malformed bytes replaced:" << bytes.toHex(' ');
    return QString::fromUtf8(bytes);
}

// One library operation (browse or resolve) with the notifier that runs its callbacks.
struct Operation {
    // Null means there is nothing to deallocate; failed starts reset it to null so the destructor
    // leaves it alone.
    DNSServiceRef ref = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;

    Operation() = default;
    // Not copyable: a copy would deallocate the same ref a second time.
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    ~Operation()
    {
        // The notifier goes before the library closes the descriptor it watches.
        notifier.reset();
        if (ref) {
            DNSServiceRefDeallocate(ref);
        }
    }
};

}  // namespace

// Its address is the context of the browse callback, and each Service's address is the context of
// its resolve callback. Both are heap objects that must not move while their operations live.
struct NativeDnsSdBrowser::Impl {
    // A service instance as browsing reports it; the same instance seen on two interfaces counts
    // twice, since each may resolve differently.
    using Key = std::tuple<quint32, QByteArray, QByteArray, QByteArray>;  // interface, name, type, domain

    // Held through unique_ptr in the map, so the pointer handed to DNSServiceResolve stays valid
    // as entries are added and erased.
    struct Service {
        Impl* owner = nullptr;
        Key key;
        QString instanceName;
        std::unique_ptr<Operation> resolver;
        // The last successful resolution, replayed by reportAgain. It stays empty until a resolve
        // succeeds, so a service still resolving is never re-reported.
        std::optional<DnsSdService> latest;
    };

    NativeDnsSdBrowser* q;
    QString serviceType;
    std::unique_ptr<Operation> browse;
    std::map<Key, std::unique_ptr<Service>> services;
    // Operations ended from inside the library's callbacks or their notifier's signal: they are
    // freed on the next turn of the event loop, never inside their own call.
    std::vector<std::unique_ptr<Operation>> retired;
    // One queued flush serves a whole batch: a retire made before that flush runs only appends to
    // retired.
    bool flushQueued = false;
    QTimer reportTimer;

    explicit Impl(NativeDnsSdBrowser* owner) : q(owner)
    {
        reportTimer.setInterval(kReportIntervalMs);
        QObject::connect(&reportTimer, &QTimer::timeout, q, [this] { reportAgain(); });
    }

    // A null op, such as one already moved out, is ignored, so endBrowsing can run when nothing is
    // browsing. The notifier is disabled at once so no further activation reaches an ended
    // operation. The flush is queued with q as its target and does not run if the browser goes
    // first, which is why the destructor clears retired itself.
    void retire(std::unique_ptr<Operation> op)
    {
        if (!op) {
            return;
        }
        if (op->notifier) {
            op->notifier->setEnabled(false);
        }
        retired.push_back(std::move(op));
        if (!flushQueued) {
            flushQueued = true;
            QMetaObject::invokeMethod(
                q,
                [this] {
                    flushQueued = false;
                    retired.clear();
                },
                Qt::QueuedConnection);
        }
    }

    // Makes the notifier that hands the operation's results to the library on this event loop.
    void watch(Operation& op, const std::function<void()>& onFailure)
    {
        const int fd = DNSServiceRefSockFD(op.ref);
        if (fd < 0) {
            throw Error(QStringLiteral("the DNS-SD library gave no socket descriptor"));
        }
        op.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        DNSServiceRef ref = op.ref;
        // The connection lives as long as the notifier, which the Operation owns, so the captured
        // ref is never processed after its Operation is freed.
        QObject::connect(op.notifier.get(), &QSocketNotifier::activated, q, [this, ref, onFailure] {
            const DNSServiceErrorType err = DNSServiceProcessResult(ref);
            if (err != kDNSServiceErr_NoError) {
                // A broken connection to the daemon would leave the descriptor readable for ever:
                // the operation ends here instead of spinning.
                qCWarning(lcDnsSd).noquote() << "DNS-SD operation failed:" << errorText(err);
                // State is cleaned up before consumers see the Error event. onFailure retires the
                // very operation whose notifier is emitting, which is why retiring defers the
                // free.
                onFailure();
                emitEvent(DnsSdEvent::failure(QStringLiteral("DNS-SD operation failed: ") + errorText(err)));
            }
        });
    }

    void emitEvent(DnsSdEvent event) { q->_events.add(std::move(event)); }

    // Runs from inside onBrowse, a notifier's signal, stopBrowsing and the destructor, so
    // operations are retired rather than freed. Clearing services afterwards frees only the
    // Service records, since each resolver has already been moved out.
    void endBrowsing()
    {
        reportTimer.stop();
        retire(std::move(browse));
        for (auto& [key, service] : services) {
            retire(std::move(service->resolver));
        }
        services.clear();
    }

    static void DNSSD_API onBrowse(DNSServiceRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                   DNSServiceErrorType errorCode, const char* serviceName, const char* regtype,
                                   const char* replyDomain, void* context)
    {
        auto* self = static_cast<Impl*>(context);
        if (errorCode != kDNSServiceErr_NoError) {
            // The library has given up on this browse; it delivers nothing more.
            qCWarning(lcDnsSd).noquote() << "browsing for" << self->serviceType << "failed:" << errorText(errorCode);
            // Ending first means consumers receiving the Error see a browser that no longer
            // browses: isBrowsing is false and startBrowsing may run again.
            self->endBrowsing();
            self->emitEvent(DnsSdEvent::failure(QStringLiteral("browsing for %1 failed: %2")
                                                    .arg(self->serviceType, errorText(errorCode))));
            return;
        }
        Key key{interfaceIndex, QByteArray(serviceName ? serviceName : ""), QByteArray(regtype ? regtype : ""),
                QByteArray(replyDomain ? replyDomain : "")};
        // Without the Add flag the report removes that interface's instance.
        if (flags & kDNSServiceFlagsAdd) {
            self->addService(std::move(key));
        } else {
            self->removeService(key);
        }
    }

    void addService(Key key)
    {
        // A repeated add keeps the running resolve and its latest result.
        if (services.contains(key)) {
            return;
        }
        const QString name = strictUtf8OrLenient(std::get<1>(key).constData(), "a service instance name");
        // The cap bounds both services and the number of resolves running at once; an instance
        // past it gets only a warning.
        if (services.size() >= std::size_t(kMaxServices)) {
            qCWarning(lcDnsSd).noquote() << "service" << name << "ignored: already following" << kMaxServices
                                         << "services";
            return;
        }
        auto service = std::make_unique<Service>();
        service->owner = this;
        service->key = key;
        service->instanceName = name;
        auto op = std::make_unique<Operation>();
        const auto& [interfaceIndex, serviceName, regtype, domain] = key;
        // Uses the interface the instance was seen on, so each interface's copy resolves
        // separately.
        const DNSServiceErrorType err = DNSServiceResolve(&op->ref, 0, interfaceIndex, serviceName.constData(),
                                                          regtype.constData(), domain.constData(), &Impl::onResolve,
                                                          service.get());
        // The op and the Service are dropped here and the key never enters services, so only a new
        // add report for it starts another resolve.
        if (err != kDNSServiceErr_NoError) {
            op->ref = nullptr;
            qCWarning(lcDnsSd).noquote() << "cannot resolve" << name << ":" << errorText(err);
            emitEvent(DnsSdEvent::failure(QStringLiteral("cannot resolve %1: %2").arg(name, errorText(err))));
            return;
        }
        // The handler can run only while the notifier is enabled, that is while the Service is
        // still in services; forget then retires the resolver and frees the Service.
        Service* raw = service.get();
        try {
            watch(*op, [this, raw] { forget(raw->key); });
        } catch (const Error& e) {
            qCWarning(lcDnsSd).noquote() << "cannot resolve" << name << ":" << e.message();
            emitEvent(DnsSdEvent::failure(QStringLiteral("cannot resolve %1: %2").arg(name, e.message())));
            return;
        }
        // The resolver is stored only after watch succeeds and the Service enters the map last, so
        // services never holds an unwatched resolve.
        service->resolver = std::move(op);
        qCDebug(lcDnsSd).noquote() << "found" << name << "on interface" << interfaceIndex;
        services.emplace(std::move(key), std::move(service));
    }

    void removeService(const Key& key)
    {
        const auto it = services.find(key);
        if (it == services.end()) {
            return;
        }
        qCDebug(lcDnsSd).noquote() << "lost" << it->second->instanceName;
        forget(key);
    }

    // Unknown keys are ignored, so a removal after a failed resolve, or the reverse, does nothing.
    void forget(const Key& key)
    {
        const auto it = services.find(key);
        if (it == services.end()) {
            return;
        }
        retire(std::move(it->second->resolver));
        services.erase(it);
    }

    static void DNSSD_API onResolve(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType errorCode,
                                    const char*, const char* hosttarget, uint16_t port, uint16_t txtLen,
                                    const unsigned char* txtRecord, void* context)
    {
        auto* service = static_cast<Service*>(context);
        service->owner->resolved(*service, errorCode, hosttarget, port, txtLen, txtRecord);
    }

    void resolved(Service& service, DNSServiceErrorType errorCode, const char* hosttarget, uint16_t port,
                  uint16_t txtLen, const unsigned char* txtRecord)
    {
        // Copied, because forget below frees the Service while the name is still needed for the
        // event.
        const QString name = service.instanceName;
        if (errorCode != kDNSServiceErr_NoError) {
            qCWarning(lcDnsSd).noquote() << "resolving" << name << "failed:" << errorText(errorCode);
            // Dropped from services, so only a new add report for the same key starts another
            // resolve.
            forget(service.key);
            emitEvent(DnsSdEvent::failure(QStringLiteral("resolving %1 failed: %2").arg(name, errorText(errorCode))));
            return;
        }
        QString host = strictUtf8OrLenient(hosttarget, "a resolved host name");
        // The target is a fully qualified name ("anna-pc.local."); the root's dot is no use in a URL.
        if (host.endsWith(QLatin1Char('.'))) {
            host.chop(1);
        }
        // Returns without forgetting the service: the resolve keeps running and any earlier result
        // in latest is still replayed.
        if (host.isEmpty()) {
            qCWarning(lcDnsSd).noquote() << "service" << name << "resolved without a host name; not reported";
            return;
        }
        QString problem;
        DnsSdService result{
            .instanceName = name,
            .hostName = host,
            // The library gives the port as it travels, in network byte order.
            .port = qFromBigEndian<quint16>(port),
            .txt = parseTxtRecord(QByteArray(reinterpret_cast<const char*>(txtRecord), txtLen), &problem),
        };
        if (!problem.isEmpty()) {
            qCWarning(lcDnsSd).noquote() << "TXT record of" << name << "partly malformed:" << problem;
        }
        // Stored before the event goes out, so the next replay repeats this result. Every resolve
        // answer is emitted, even one equal to the last.
        service.latest = result;
        emitEvent(DnsSdEvent::resolved(std::move(result)));
    }

    void reportAgain()
    {
        // One event per service with a result; the same instance on two interfaces is replayed
        // twice.
        for (const auto& [key, service] : services) {
            if (service->latest) {
                emitEvent(DnsSdEvent::resolved(*service->latest));
            }
        }
    }
};

NativeDnsSdBrowser::NativeDnsSdBrowser(QObject* parent) : QObject(parent), _d(std::make_unique<Impl>(this))
{
    // Avahi's compatibility layer prints a banner on first use unless told not to.
    if (!qEnvironmentVariableIsSet("AVAHI_COMPAT_NOWARN")) {
        qputenv("AVAHI_COMPAT_NOWARN", "1");
    }
}

NativeDnsSdBrowser::~NativeDnsSdBrowser()
{
    // The queued flush targets this object and does not run once it is gone, so the retired
    // operations are freed here. No Stopped event is emitted on destruction.
    _d->endBrowsing();
    _d->retired.clear();
}

bool NativeDnsSdBrowser::isBrowsing() const
{
    return _d->browse != nullptr;
}

QCoro::Task<void> NativeDnsSdBrowser::startBrowsing(QString serviceType)
{
    if (_d->browse) {
        throw Error(QStringLiteral("DNS-SD browsing for %1 is already running").arg(_d->serviceType));
    }
    QString type = serviceType;
    // The library takes the type relative to the domain, without the trailing root dot.
    if (type.endsWith(QLatin1Char('.'))) {
        type.chop(1);
    }
    auto op = std::make_unique<Operation>();
    const QByteArray typeBytes = type.toUtf8();
    const DNSServiceErrorType err =
        DNSServiceBrowse(&op->ref, 0, 0, typeBytes.constData(), nullptr, &Impl::onBrowse, _d.get());
    if (err != kDNSServiceErr_NoError) {
        op->ref = nullptr;
        throw Error(QStringLiteral("DNS-SD browsing for %1 cannot start: %2").arg(serviceType, errorText(err)));
    }
    _d->serviceType = serviceType;
    // If processing fails in the notifier, browsing ends and the Error event comes from watch.
    _d->watch(*op, [this] { _d->endBrowsing(); });
    // Stored only after watch succeeds: if watch throws, op is freed, browse stays null and a
    // later start can try again.
    _d->browse = std::move(op);
    _d->reportTimer.start();
    qCInfo(lcDnsSd).noquote() << "browsing for" << serviceType;
    co_return;
}

QCoro::Task<void> NativeDnsSdBrowser::stopBrowsing()
{
    // Covers a browse already ended by a failure too; in that case no Stopped event is emitted.
    if (!_d->browse) {
        co_return;
    }
    _d->endBrowsing();
    qCInfo(lcDnsSd).noquote() << "stopped browsing for" << _d->serviceType;
    // Comes after every operation has been retired, so no Resolved event of this session follows
    // it.
    _events.add(DnsSdEvent::stopped());
    co_return;
}

std::shared_ptr<DnsSdBrowser> defaultDnsSdBrowser()
{
    // Held weakly: the instance lives as long as its users, so it is gone before the event loop
    // that its notifiers belong to.
    static std::weak_ptr<DnsSdBrowser> shared;
    // While any holder keeps the browser alive, the same one is returned. After the last holder
    // drops it, the next call creates a fresh browser with no services.
    if (auto existing = shared.lock()) {
        return existing;
    }
    auto created = std::make_shared<NativeDnsSdBrowser>();
    shared = created;
    return created;
}

}  // namespace wayfern
