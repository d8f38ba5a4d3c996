#pragma once

#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcFiles)

namespace wayfern {

// Files that arrive from the network or are copied on the user's behalf are created here, so
// that one place guarantees: the name is harmless, nothing on disk is replaced, and nothing is
// created outside the target directory or through a symbolic link.

// Most file systems refuse a name longer than 255 bytes; a longer received name would make the
// whole item fail, so it is shortened instead.
inline constexpr qsizetype kMaxFileNameBytes = 255;
// How many numbered names (" (1)" … " (9999)") are tried before giving up; beyond that the
// directory is being flooded and failing is better than scanning forever.
inline constexpr int kMaxNumberedNames = 9999;

// The name a received or copied file gets: the part after the last "/" or "\", with control
// characters, bidirectional overrides (which can disguise an extension) and the characters the
// platform forbids replaced by "_"; "", "." and ".." become "file"; shortened (keeping the
// extension) so that even a numbered variant fits in kMaxFileNameBytes.
QString safeFileName(const QString& received);

// "name (n).ext": the number goes before the extension (the part from the last dot, unless the
// name starts with that dot).
QString numberedFileName(const QString& name, int n);

struct NewFile {
    std::unique_ptr<QFile> file;  // open for writing, unbuffered
    QString name;                 // the name actually used
    QString path;                 // directory + "/" + name
};

// Creates a new, empty file directly inside `directory`, named `name` or, when that is taken,
// its first free numbered variant. Never follows a symbolic link, neither for the directory nor
// for the file. `name` must already be safe (see safeFileName). Throws Error on failure.
NewFile createNewFile(const QString& directory, const QString& name);

// Pushes what was written to `file` to the storage device, so that a completed copy survives a
// crash. Throws Error on failure.
void syncToDisk(QFile& file);

// Streams `source` into a new file created by createNewFile(directory, safeFileName(name)),
// yielding to the event loop between chunks so that a large copy keeps the UI responsive, and
// syncs it. Returns the path used. On failure the partial copy is removed and Error is thrown.
QCoro::Task<QString> copyToNewFile(QString source, QString directory, QString name);

}  // namespace wayfern
