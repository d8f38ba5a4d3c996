/*
 * Turns received or requested names into safe file names and creates files that never replace or
 * follow anything on disk. safeFileName strips any directory part, replaces forbidden characters
 * and shortens the result to a UTF-8 byte budget. createNewFile then tries the name and its
 * numbered variants with exclusive creation; on Unix this happens relative to a directory opened
 * without following links. copyToNewFile chains these steps, streams the source in 1 MiB chunks
 * while yielding to the event loop, and syncs before closing. On any failure it removes the
 * partial file.
 */
#include "platform/new_file.h"

#include "core/errors.h"

#include <QByteArray>
#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstring>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcFiles, "wayfern.files")

namespace wayfern {

namespace {

// Room for the longest numbered suffix, " (9999)".
constexpr qsizetype kSuffixReserveBytes = 7;
// An extension longer than this is treated as part of the name when shortening: it is more
// likely a long dotted name than a real extension.
constexpr qsizetype kMaxKeptExtensionChars = 16;
// Copy chunk: large enough for few system calls, small enough to keep memory flat.
constexpr qint64 kCopyChunkBytes = 1 << 20;

bool isForbidden(char32_t c)
{
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
        return true;  // control characters, including NUL
    }
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
        return true;  // bidirectional embeddings, overrides and isolates
    }
#ifdef Q_OS_WIN
    switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
        return true;
    default:
        break;
    }
#endif
    return false;
}

qsizetype extensionStart(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 marks a hidden name rather than an extension, so ".bashrc" has none. With
    // no dot the result is the size, and mid() from there is empty. Example: "a.tar.gz" gives 5,
    // so the extension is ".gz".
    return dot > 0 ? dot : name.size();
}

// Cuts `text` to at most `maxBytes` of UTF-8 without splitting a character.
QString truncatedUtf8(const QString& text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A lone surrogate is measured by its own 16-bit value (3 bytes) and is never joined with
        // a neighbour.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // Each code point is measured by its UTF-8 width: "é" (U+00E9) takes 2 bytes, most CJK
        // characters 3, and a code point from a surrogate pair 4.
        const qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + width > maxBytes) {
            break;
        }
        bytes += width;
        i += pair ? 2 : 1;
    }
    // i counts UTF-16 units and advances past whole pairs only, so left(i) never splits a pair.
    return text.left(i);
}

QString shortened(const QString& name)
{
    // 255 - 7 = 248 bytes, so appending " (9999)" later still fits in 255.
    constexpr qsizetype budget = kMaxFileNameBytes - kSuffixReserveBytes;
    if (name.toUtf8().size() <= budget) {
        return name;
    }
    const qsizetype dot = extensionStart(name);
    // Example: a 300-byte name ending in ".pdf" keeps ".pdf", and the stem is cut to 248 - 4 = 244
    // bytes. An extension longer than 16 characters, counting its dot, is kept empty and is cut
    // together with the stem.
    const QString extension = name.size() - dot <= kMaxKeptExtensionChars ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - extension.size());
    return truncatedUtf8(stem, budget - extension.toUtf8().size()) + extension;
}

#ifdef Q_OS_WIN
bool isReservedDeviceName(const QString& name)
{
    // Matching takes the part before the first dot, trimmed and upper-cased, so "con.txt" and
    // "Com3.log" both count as reserved.
    const QString base = name.left(name.indexOf(QLatin1Char('.'))).trimmed().toUpper();
    static const QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (reserved.contains(base)) {
        return true;
    }
    // Only the digits 1 to 9 follow COM or LPT here, so "COM0" is not matched.
    return base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))) &&
           base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}
#endif

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString safeFileName(const QString& received)
{
    // Both separators are cut on every platform, so a name from another system cannot carry a
    // path. With neither present, -1 + 1 keeps the whole name; "../../x" becomes "x".
    const qsizetype cut = std::max(received.lastIndexOf(QLatin1Char('/')), received.lastIndexOf(QLatin1Char('\\')));
    const QString bare = received.mid(cut + 1);
    QString out;
    out.reserve(bare.size());
    // The loop walks UTF-16 units; a valid pair is copied whole, and isForbidden sees only single
    // units.
    for (qsizetype i = 0; i < bare.size(); ++i) {
        const QChar ch = bare[i];
        if (ch.isSurrogate()) {
            const bool pair = ch.isHighSurrogate() && i + 1 < bare.size() && bare[i + 1].isLowSurrogate();
            if (pair) {
                out += ch;
                out += bare[++i];
            } else {
                out += QLatin1Char('_');  // a lone surrogate has no file-system encoding
            }
            continue;
        }
        out += isForbidden(ch.unicode()) ? QChar(QLatin1Char('_')) : ch;
    }
#ifdef Q_OS_WIN
    // Windows silently drops trailing dots and spaces, which would change the name on disk.
    while (!out.isEmpty() && (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' ')))) {
        out.chop(1);
    }
    if (isReservedDeviceName(out)) {
        out.prepend(QLatin1Char('_'));
    }
#endif
    // Checked after stripping and replacing: "dir/" and "a/.." both end up here, and on Windows so
    // does "..." once its dots are chopped.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) {
        return QStringLiteral("file");
    }
    // Shortening comes last, so it measures the final text after every replacement.
    return shortened(out);
}

QString numberedFileName(const QString& name, int n)
{
    const qsizetype dot = extensionStart(name);
    // Example: "photo.jpg" with 2 gives "photo (2).jpg", and ".hidden" gives ".hidden (2)".
    return name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
}

NewFile createNewFile(const QString& directory, const QString& name)
{
    // Refuses anything that could leave the directory, whatever the caller passed.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QLatin1Char('\\'))) {
        throw Error(QStringLiteral("refusing to create \"%1\": not a bare file name").arg(name));
    }
#ifdef Q_OS_UNIX
    // The directory is opened once without following a link, and every candidate is created
    // relative to it, so a directory swapped for a link meanwhile cannot redirect the file.
    const int dirFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        throw Error(QStringLiteral("cannot open directory %1: %2").arg(directory, systemError(errno)));
    }
    // n == 0 tries the name itself, then " (1)" up to " (9999)": 10000 tries in all.
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const QString candidate = n == 0 ? name : numberedFileName(name, n);
        // O_EXCL never replaces anything and, with O_CREAT, refuses an existing link as well.
        const int fd = ::openat(dirFd, QFile::encodeName(candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int err = errno;
            // Only a taken name moves on to the next number; any other error ends the search and
            // is thrown.
            if (err == EEXIST) {
                continue;
            }
            ::close(dirFd);
            throw Error(QStringLiteral("cannot create %1 in %2: %3").arg(candidate, directory, systemError(err)));
        }
        NewFile out{std::make_unique<QFile>(directory + QLatin1Char('/') + candidate), candidate,
                    directory + QLatin1Char('/') + candidate};
        // With AutoCloseHandle, QFile owns the descriptor from here on and closes it. Only on
        // failure is it closed by hand.
        if (!out.file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::close(dirFd);
            throw Error(QStringLiteral("cannot use %1: %2").arg(out.path, out.file->errorString()));
        }
        ::close(dirFd);
        return out;
    }
    ::close(dirFd);
#else
    const QFileInfo dirInfo(directory);
    // Without a directory descriptor, checking and creating are separate steps. The check refuses
    // a link given as the directory itself.
    if (!dirInfo.isDir() || dirInfo.isSymLink()) {
        throw Error(QStringLiteral("%1 is not a plain directory").arg(directory));
    }
    for (int n = 0; n <= kMaxNumberedNames; ++n) {
        const QString candidate = n == 0 ? name : numberedFileName(name, n);
        NewFile out{std::make_unique<QFile>(directory + QLatin1Char('/') + candidate), candidate,
                    directory + QLatin1Char('/') + candidate};
        // NewOnly creates exclusively: it fails on anything already there, links included.
        if (out.file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            return out;
        }
        // A failed exclusive open counts as a taken name only when something, even a dangling
        // link, exists under it; otherwise the error is thrown.
        const QFileInfo taken(out.path);
        if (!taken.exists() && !taken.isSymLink()) {
            throw Error(QStringLiteral("cannot create %1: %2").arg(out.path, out.file->errorString()));
        }
    }
#endif
    // Reached once all 10000 names were taken.
    throw Error(QStringLiteral("no free name for %1 in %2 after %3 tries").arg(name, directory).arg(kMaxNumberedNames));
}

void syncToDisk(QFile& file)
{
    // flush writes out anything still held by QFile before the descriptor is synced.
    if (!file.flush()) {
        throw Error(QStringLiteral("cannot flush %1: %2").arg(file.fileName(), file.errorString()));
    }
#ifdef Q_OS_UNIX
    // fsync runs on the descriptor QFile holds; on other systems only the flush is done.
    if (::fsync(file.handle()) != 0) {
        throw Error(QStringLiteral("cannot sync %1: %2").arg(file.fileName(), systemError(errno)));
    }
#endif
}

QCoro::Task<QString> copyToNewFile(QString source, QString directory, QString name)
{
    QFile in(source);
    // The source is opened before the destination is created, so an unreadable source leaves no
    // empty file behind.
    if (!in.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    }
    // safeFileName is applied here, so callers may pass a raw received name.
    NewFile out = createNewFile(directory, safeFileName(name));
    const QString path = out.path;
    // Closes the file before removing it, then returns the Error for the caller to throw, so each
    // failure cleans up and throws in one expression.
    auto removePartial = [&](const QString& why) {
        out.file->close();
        QFile::remove(path);
        return Error(why);
    };
    QByteArray chunk(kCopyChunkBytes, Qt::Uninitialized);
    while (true) {
        // read returns 0 at end of file and -1 on error.
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0) {
            throw removePartial(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
        }
        if (got == 0) {
            break;
        }
        // A short write counts as a failure too.
        if (out.file->write(chunk.constData(), got) != got) {
            throw removePartial(QStringLiteral("cannot write %1: %2").arg(path, out.file->errorString()));
        }
        // Let the event loop run between chunks: a large copy must not freeze the window.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    try {
        syncToDisk(*out.file);
    } catch (const Error& e) {
        // A failed sync also removes the file, so a returned path always names a synced copy.
        throw removePartial(e.message());
    }
    out.file->close();
    co_return path;
}

}  // namespace wayfern
