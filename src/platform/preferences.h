#pragma once

#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcPreferences)

namespace wayfern {

// The key-value store of the user's preferences. Asynchronous so that a store kept elsewhere
// (a service, a file on a slow disk) fits the same seam.
class Preferences {
public:
    virtual ~Preferences() = default;
    // The boolean stored under `key`, or nothing when absent. Throws Error when the store cannot
    // be read or the stored value is not a boolean.
    virtual QCoro::Task<std::optional<bool>> readBool(QString key) = 0;
    // Completes once the value is durably written; throws Error when it could not be.
    virtual QCoro::Task<void> writeBool(QString key, bool value) = 0;
};

// QSettings under the application's organisation and name (the platform's native store).
class SettingsPreferences final : public Preferences {
public:
    QCoro::Task<std::optional<bool>> readBool(QString key) override;
    QCoro::Task<void> writeBool(QString key, bool value) override;
};

std::shared_ptr<Preferences> defaultPreferences();

}  // namespace wayfern
