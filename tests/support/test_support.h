#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace wayfern::test {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for a fixed time, for "nothing more happens" checks.
void spinFor(int ms);

// Whether this process runs inside the project's loopback-only network namespace, where
// broadcasts cannot leave the machine. Tests that would broadcast skip outside it.
bool inNetworkSandbox();

// Collects the log lines written while it lives (message text only), so tests can check the
// exact diagnostic lines. Lines still go to standard error as well.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // Lines of the given logging category only ("default" for uncategorised lines).
    QStringList linesOf(const QString& category) const;
    bool contains(const QString& line) const;
    int count(const QString& line) const;
    void clear();
};

}  // namespace wayfern::test
