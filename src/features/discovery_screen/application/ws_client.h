#pragma once

#include "platform/connection.h"

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

Q_DECLARE_LOGGING_CATEGORY(lcWsClient)

namespace wayfern {

// Opens WebSocket connections to peers found by discovery. Holds no state.
class WsClient final {
public:
    // "ws://" + ip + ":" + port. No subprotocol, no extension, no time limit beyond the
    // system's own connect timeout. Throws wayfern::Error with the socket's error when the
    // connection or the opening handshake fails.
    QCoro::Task<ConnectionPtr> connect(QString ip, qint64 port);

    static QString urlFor(const QString& ip, qint64 port);
};

}  // namespace wayfern
