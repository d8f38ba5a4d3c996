/*
 * Keeps boolean preferences in QSettings under the application's default scope, building a fresh
 * QSettings for every call. A read accepts a stored boolean or the words "true" and "false",
 * reports a missing key as empty, and throws Error for anything else. A write syncs at once and
 * checks the status, so a failed write throws.
 */
#include "platform/preferences.h"

#include "core/errors.h"

#include <QSettings>
#include <QVariant>

Q_LOGGING_CATEGORY(lcPreferences, "wayfern.preferences")

namespace wayfern {

namespace {
// Turns a QSettings status into message text; the trailing return covers any value not listed.
QString statusText(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return QStringLiteral("no error");
    case QSettings::AccessError:
        return QStringLiteral("access denied");
    case QSettings::FormatError:
        return QStringLiteral("malformed settings file");
    }
    return QStringLiteral("unknown error");
}
}  // namespace

QCoro::Task<std::optional<bool>> SettingsPreferences::readBool(QString key)
{
    QSettings settings;
    // The status is checked before reading, so an unreadable or malformed store throws instead of
    // looking like a missing key.
    if (settings.status() != QSettings::NoError) {
        throw Error(QStringLiteral("cannot read preferences: %1").arg(statusText(settings.status())));
    }
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    if (value.typeId() == QMetaType::Bool) {
        co_return value.toBool();
    }
    // Text-based stores (INI on Linux) give back the words they wrote.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == QLatin1String("true")) {
            co_return true;
        }
        if (text == QLatin1String("false")) {
            co_return false;
        }
    }
    // Other types and other words, such as "1" or "yes", are refused rather than guessed.
    throw Error(QStringLiteral("preference \"%1\" is not a boolean").arg(key));
}

QCoro::Task<void> SettingsPreferences::writeBool(QString key, bool value)
{
    QSettings settings;
    settings.setValue(key, value);
    // sync writes now and updates the status, so the check below sees a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        throw Error(QStringLiteral("cannot write preference \"%1\": %2").arg(key, statusText(settings.status())));
    }
    co_return;
}

std::shared_ptr<Preferences> defaultPreferences()
{
    return std::make_shared<SettingsPreferences>();
}

}  // namespace wayfern
