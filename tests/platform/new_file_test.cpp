/*
 * Tests the helpers that turn a received file name into a new file on disk. safeFileName reduces
 * any received name to a bare name that is cut to a byte bound. numberedFileName inserts " (n)"
 * before the extension. createNewFile opens the first free name in a directory, numbering taken
 * names, without replacing anything or following links. copyToNewFile copies a source file into
 * such a new file. Every test works in temporary directories and checks both the name it gets back
 * and that existing files stay as they were.
 */
#include "platform/new_file.h"

#include "core/errors.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;

namespace {

// Writes content to a file and asserts it was fully written. A failed assertion returns from this
// helper only; the calling test carries on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

}  // namespace

// Only the part after the last separator is kept, whether it is "/" or "\". An empty name, ".", or
// ".." becomes "file". Each control character or direction override becomes one underscore, so "a"
// followed by DEL and U+0085 gives "a__". Windows-only rules apply only on Windows.
TEST(SafeFileName, KeepsOnlyAHarmlessBareName)
{
    const struct {
        const char* row;
        QString received;
        QString expected;
    } rows[] = {
        {"plain", QStringLiteral("report.pdf"), QStringLiteral("report.pdf")},
        {"parent directory part", QStringLiteral("../x.txt"), QStringLiteral("x.txt")},
        {"backslash part", QStringLiteral("a\\b.txt"), QStringLiteral("b.txt")},
        {"mixed separators, the later wins", QStringLiteral("a\\b/c\\d.txt"), QStringLiteral("d.txt")},
        {"absolute", QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {"Windows drive path", QStringLiteral("C:\\Windows\\win.ini"), QStringLiteral("win.ini")},
        {"trailing separator", QStringLiteral("dir/"), QStringLiteral("file")},
        {"empty", QString(), QStringLiteral("file")},
        {"dot", QStringLiteral("."), QStringLiteral("file")},
        {"dot dot", QStringLiteral(".."), QStringLiteral("file")},
        {"dot dot after a separator", QStringLiteral("a\\.."), QStringLiteral("file")},
        {"three dots is a name", QStringLiteral("..."), QStringLiteral("...")},
        {"hidden file kept", QStringLiteral(".bashrc"), QStringLiteral(".bashrc")},
        {"NUL", QString::fromUtf8("a\0b", 3), QStringLiteral("a_b")},
        {"newline and tab", QStringLiteral("a\nb\tc"), QStringLiteral("a_b_c")},
        {"DEL and C1 control", QStringLiteral("a\x7f") + QChar(0x85), QStringLiteral("a__")},
        {"right-to-left override hiding an extension", QStringLiteral("photo") + QChar(0x202E) + QStringLiteral("gpj.exe"),
         QStringLiteral("photo_gpj.exe")},
        {"non-ASCII kept", QStringLiteral("фото 😀.jpg"), QStringLiteral("фото 😀.jpg")},
#ifdef Q_OS_WIN
        {"characters Windows forbids", QStringLiteral("a<b>c:d\"e|f?g*h.txt"), QStringLiteral("a_b_c_d_e_f_g_h.txt")},
        {"reserved device name", QStringLiteral("con.txt"), QStringLiteral("_con.txt")},
        {"trailing dot and space", QStringLiteral("a.txt. "), QStringLiteral("a.txt")},
#else
        {"characters only Windows forbids are fine here", QStringLiteral("a:b?c*.txt"), QStringLiteral("a:b?c*.txt")},
#endif
    };
    // Each row is checked on its own, and a failure names its row.
    for (const auto& row : rows) {
        EXPECT_EQ(safeFileName(row.received), row.expected) << row.row;
    }
}

// A long name must be cut so that even its numbered form with kMaxNumberedNames fits in
// kMaxFileNameBytes. It must also stay within 11 bytes of that bound, so no more is cut than
// needed. The extension is kept and the rest must be a prefix of the received name.
TEST(SafeFileName, ShortensLongNamesKeepingTheExtensionAndWholeCharacters)
{
    const struct {
        const char* row;
        QString received;
        QString extension;
    } rows[] = {
        {"ASCII", QString(400, QLatin1Char('a')) + QStringLiteral(".txt"), QStringLiteral(".txt")},
        {"two-byte characters", QString(300, QChar(0x0436)) + QStringLiteral(".pdf"), QStringLiteral(".pdf")},
        {"four-byte characters", QStringLiteral("😀").repeated(100) + QStringLiteral(".png"), QStringLiteral(".png")},
        {"overlong extension is cut with the name", QStringLiteral("a.") + QString(400, QLatin1Char('e')), QString()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const QString safe = safeFileName(row.received);
        const QString numbered = numberedFileName(safe, kMaxNumberedNames);
        EXPECT_LE(numbered.toUtf8().size(), kMaxFileNameBytes);
        // This check stops the name from being cut far below the bound.
        EXPECT_GT(safe.toUtf8().size(), kMaxFileNameBytes - 7 - 4);
        EXPECT_TRUE(safe.endsWith(row.extension));
        EXPECT_TRUE(row.received.startsWith(safe.left(safe.size() - row.extension.size())));
        // Converting to UTF-8 and back gives the same string only if no character, such as an
        // emoji's surrogate pair, was cut in half.
        EXPECT_EQ(QString::fromUtf8(safe.toUtf8()), safe);  // no character was split
    }
}

// The number goes before the last dot, so "archive.tar.gz" with 2 gives "archive.tar (2).gz". A
// name that only starts with a dot has no extension. A trailing dot is kept after the number.
TEST(NumberedFileName, PutsTheNumberBeforeTheExtension)
{
    const struct {
        const char* name;
        int n;
        const char* expected;
    } rows[] = {
        {"photo.jpg", 1, "photo (1).jpg"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"},
        {".bashrc", 1, ".bashrc (1)"},
        {"a.", 1, "a (1)."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(numberedFileName(QString::fromUtf8(row.name), row.n), QString::fromUtf8(row.expected)) << row.name;
    }
}

// With "a.txt" and "a (1).txt" already present, the new file is "a (2).txt" and neither earlier
// file is touched.
TEST(CreateNewFile, NeverReplacesWhatIsThere)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "original");
    writeFile(dir.filePath(QStringLiteral("a (1).txt")), "first copy");
    NewFile created = createNewFile(dir.path(), QStringLiteral("a.txt"));
    EXPECT_EQ(created.name, QStringLiteral("a (2).txt"));
    EXPECT_EQ(created.path, dir.filePath(QStringLiteral("a (2).txt")));
    // The returned file is already open for writing; the test writes to it and closes it itself.
    created.file->write("new");
    created.file->close();
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("a.txt"))), QByteArray("original"));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("a (1).txt"))), QByteArray("first copy"));
    EXPECT_EQ(readAll(created.path), QByteArray("new"));
    // A directory of that name is skipped too.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b")));
    // A directory named "b" counts as taken, so the new file becomes "b (1)".
    EXPECT_EQ(createNewFile(dir.path(), QStringLiteral("b")).name, QStringLiteral("b (1)"));
}

// A link to an existing file and a dangling link both count as taken names. Nothing is written
// through either link: the victim keeps its contents and the dangling target is never created.
TEST(CreateNewFile, NeverFollowsASymbolicLink)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    const QString dangling = outside.filePath(QStringLiteral("new.txt"));
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("victim.txt"))));
    ASSERT_TRUE(QFile::link(dangling, dir.filePath(QStringLiteral("new.txt"))));

    EXPECT_EQ(createNewFile(dir.path(), QStringLiteral("victim.txt")).name, QStringLiteral("victim (1).txt"));
    EXPECT_EQ(createNewFile(dir.path(), QStringLiteral("new.txt")).name, QStringLiteral("new (1).txt"));
    EXPECT_EQ(readAll(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(dangling));

    // A directory that is itself a link is refused, nothing is created where it points.
    const QString linkedDir = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(outside.path(), linkedDir));
    // A link to a directory given as the target directory makes createNewFile throw, and nothing
    // appears where the link points.
    EXPECT_THROW(createNewFile(linkedDir, QStringLiteral("x.txt")), Error);
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral("x.txt"))));
}

// Names with a separator, "..", or an empty name are refused with an Error rather than cleaned up,
// and the directory stays empty.
TEST(CreateNewFile, RefusesANameThatIsNotBare)
{
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(".."), QString()}) {
        EXPECT_THROW(createNewFile(dir.path(), name), Error) << name.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(CopyToNewFile, StreamsTheBytesAndNumbersATakenName)
{
    QTemporaryDir from;
    QTemporaryDir to;
    // The content is 3 MiB plus 5 bytes, filled with i*7 + i/1024 truncated to a byte, so bytes at
    // different offsets differ. For example, i=1024 gives 7169, whose low byte is 1. A misplaced
    // or repeated chunk would therefore not compare equal.
    QByteArray content(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i) {
        content[i] = char(i * 7 + i / 1024);
    }
    const QString source = from.filePath(QStringLiteral("big.bin"));
    writeFile(source, content);
    writeFile(to.filePath(QStringLiteral("big.bin")), "taken");

    // "big.bin" is taken, so the copy lands in "big (1).bin" and its full path is returned; the
    // taken file keeps its text.
    const QString copy = await(copyToNewFile(source, to.path(), QStringLiteral("big.bin")));
    EXPECT_EQ(copy, to.filePath(QStringLiteral("big (1).bin")));
    EXPECT_EQ(readAll(copy), content);
    EXPECT_EQ(readAll(to.filePath(QStringLiteral("big.bin"))), QByteArray("taken"));
}

TEST(CopyToNewFile, AMissingSourceFailsAndLeavesNothing)
{
    QTemporaryDir to;
    // A missing source makes the awaited copy throw, and no numbered file is left behind in the
    // destination.
    EXPECT_THROW(await(copyToNewFile(to.filePath(QStringLiteral("missing")), to.path(), QStringLiteral("x"))), Error);
    EXPECT_TRUE(QDir(to.path()).isEmpty());
}
