#pragma once

#include "core/broadcast_stream.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <memory>

namespace wayfern {

// A DNS-SD service instance resolved to where it can be reached.
struct DnsSdService {
    // The service's instance name as the browser reported it ("Anna's laptop"), UTF-8 decoded.
    QString instanceName;
    // The host name of the SRV target without the root's trailing dot ("anna-pc.local").
    QString hostName;
    // Host byte order.
    quint16 port = 0;
    // TXT entries. Keys are case-insensitive in DNS-SD (RFC 6763 section 6.4), so they are kept
    // in lower case; a key given without "=" maps to an empty value.
    QMap<QString, QByteArray> txt;

    friend bool operator==(const DnsSdService&, const DnsSdService&) = default;
};

// One event of a browsing session: a (re)resolved service, an asynchronous failure, or the end of
// browsing after stopBrowsing.
struct DnsSdEvent {
    enum class Kind { Resolved, Error, Stopped };
    Kind kind = Kind::Resolved;
    DnsSdService service;  // Resolved only
    QString error;         // Error only

    static DnsSdEvent resolved(DnsSdService s) { return {Kind::Resolved, std::move(s), {}}; }
    static DnsSdEvent failure(QString message) { return {Kind::Error, {}, std::move(message)}; }
    static DnsSdEvent stopped() { return {Kind::Stopped, {}, {}}; }
};

// Browsing for one DNS-SD service type on the local network. Events are delivered on the event
// loop of the thread that created the browser. A service that is still advertised is reported
// again from time to time, so that a consumer ageing its records keeps it; a service that goes away
// simply stops being reported.
class DnsSdBrowser {
public:
    virtual ~DnsSdBrowser() = default;

    // Starts browsing for `serviceType` ("_p2ptransfer._tcp."). Completes once browsing runs;
    // throws wayfern::Error when it cannot start (no daemon, no library, already browsing).
    // Failures after that arrive as Error events on the stream.
    virtual QCoro::Task<void> startBrowsing(QString serviceType) = 0;
    // Ends browsing and every resolve in progress, then emits Stopped. Stopping a browser that does
    // not browse does nothing.
    virtual QCoro::Task<void> stopBrowsing() = 0;
    virtual StreamView<DnsSdEvent> stream() = 0;
};

// The process-wide browser on the platform's dns_sd.h library. Every caller gets the same instance
// while any holder keeps it alive.
std::shared_ptr<DnsSdBrowser> defaultDnsSdBrowser();

// Parses DNS-SD TXT record data: a run of length-prefixed "key=value" strings (RFC 6763 section
// 6). A repeated key keeps its first value, as the RFC asks. Malformed parts (a length running past
// the end, an empty key, a key that is not printable ASCII) are skipped and described in `problem`;
// every well-formed entry is still returned.
QMap<QString, QByteArray> parseTxtRecord(const QByteArray& data, QString* problem = nullptr);

}  // namespace wayfern
