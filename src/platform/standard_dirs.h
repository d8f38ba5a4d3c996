#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcDirs)

namespace wayfern {

// The standard directories the transfer side writes to.
class StandardDirs {
public:
    virtual ~StandardDirs() = default;
    // Where received files go and where the download button copies to: a directory of this
    // program's own inside the system temporary location, readable by this user only, because the
    // temporary location is shared by every local user. Made again if it has vanished. Safe to
    // call from any thread; throws Error when no private directory can be had.
    virtual QString receiveDirectory() = 0;
    // The user's Downloads folder; absent when the platform has none. It may not exist yet.
    virtual std::optional<QString> downloadsDirectory() = 0;
    virtual QString documentsDirectory() = 0;
};

class SystemStandardDirs final : public StandardDirs {
public:
    // `temporaryBase` replaces the system temporary location (for tests and the benchmark).
    explicit SystemStandardDirs(QString temporaryBase = {});

    QString receiveDirectory() override;
    std::optional<QString> downloadsDirectory() override;
    QString documentsDirectory() override;

private:
    QString _temporaryBase;
    QMutex _mutex;
    QString _receiveDirectory;
};

// One instance for the whole process, so that every connection receives into the same directory.
std::shared_ptr<StandardDirs> defaultStandardDirs();

// Whether `path` is a real directory (not a symbolic link) that only this user can enter.
bool isPrivateDirectory(const QString& path);

}  // namespace wayfern
