#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace wayfern::test {

// Debian's interpreter, which has python3-websockets; the first python3 on PATH may be another.
inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline bool pythonHasWebsockets()
{
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import websockets")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// tests/peers/ws_peer.py: a transfer peer written against the stream format alone.
inline QString wsPeerScript()
{
    return qEnvironmentVariable("WAYFERN_SOURCE_DIR") + QStringLiteral("/tests/peers/ws_peer.py");
}

}  // namespace wayfern::test
