/*
 * Supplies the directories where files are received and downloaded. The receive directory is
 * created once per instance under the temporary base with a random name and remembered under a
 * mutex. Each later call checks that it is still a private directory of this user and makes a new
 * one when it is not. Downloads and Documents come straight from QStandardPaths, and one shared
 * instance serves the whole process.
 */
#include "platform/standard_dirs.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcDirs, "wayfern.dirs")

namespace wayfern {

bool isPrivateDirectory(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    // lstat judges a link itself, so a link never counts as a directory.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return false;
    }
    // Private means a directory owned by the effective user with no group or other permission
    // bits: mode 0700 passes, 0750 fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
#else
    // Elsewhere the per-user temporary location is already private to the user.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
#endif
}

SystemStandardDirs::SystemStandardDirs(QString temporaryBase) : _temporaryBase(std::move(temporaryBase)) {}

QString SystemStandardDirs::receiveDirectory()
{
    // The lock covers both the check and the creation, so concurrent callers get one directory,
    // not several.
    QMutexLocker lock(&_mutex);
    if (!_receiveDirectory.isEmpty() && isPrivateDirectory(_receiveDirectory)) {
        return _receiveDirectory;
    }
    if (!_receiveDirectory.isEmpty()) {
        qCWarning(lcDirs).noquote() << "receive directory" << _receiveDirectory << "is gone or no longer private; making a new one";
    }
    const QString base = _temporaryBase.isEmpty() ? QDir::tempPath() : _temporaryBase;
    // A fresh random name (mkdtemp, mode 0700) cannot be taken or pre-planted by another user,
    // unlike a fixed name in a shared directory.
    QTemporaryDir dir(base + QStringLiteral("/wayfern-XXXXXX"));
    if (!dir.isValid()) {
        throw Error(QStringLiteral("cannot create a receive directory in %1: %2").arg(base, dir.errorString()));
    }
    // Kept on disk after the QTemporaryDir object is destroyed, since received files must outlive
    // this call.
    dir.setAutoRemove(false);
    // Checked after creation as well, so a directory failing the rule is never returned.
    if (!isPrivateDirectory(dir.path())) {
        throw Error(QStringLiteral("the receive directory %1 is not private").arg(dir.path()));
    }
    _receiveDirectory = dir.path();
    return _receiveDirectory;
}

std::optional<QString> SystemStandardDirs::downloadsDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QString SystemStandardDirs::documentsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

std::shared_ptr<StandardDirs> defaultStandardDirs()
{
    // A function-local static is built on the first call, with thread-safe initialisation
    // guaranteed by the language, and every call gets the same pointer.
    static const auto dirs = std::make_shared<SystemStandardDirs>();
    return dirs;
}

}  // namespace wayfern
