/*
 * Checks that SystemStandardDirs hands out a receive directory directly inside the base path given
 * to it, with owner-only permissions, and that isPrivateDirectory accepts it. Repeated calls
 * return the same path until the directory is removed or opened to others, after which a new
 * private one is made. A symbolic link to a private directory fails isPrivateDirectory, and so
 * does a path that does not exist.
 */
#include "platform/standard_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wayfern;

TEST(StandardDirs, ReceiveDirectoryIsPrivateAndInsideTheTemporaryLocation)
{
    QTemporaryDir base;
    SystemStandardDirs dirs(base.path());
    const QString dir = dirs.receiveDirectory();
    // absolutePath of a directory is its parent's path, so this holds only when the receive
    // directory is a direct child of the base, not nested deeper.
    EXPECT_EQ(QFileInfo(dir).absolutePath(), QFileInfo(base.path()).absoluteFilePath());
    EXPECT_EQ(QFile::permissions(dir),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_TRUE(isPrivateDirectory(dir));
    EXPECT_EQ(dirs.receiveDirectory(), dir);  // the same one while it lasts
}

TEST(StandardDirs, AVanishedOrOpenedUpDirectoryIsReplacedByANewPrivateOne)
{
    QTemporaryDir base;
    SystemStandardDirs dirs(base.path());
    const QString first = dirs.receiveDirectory();
    // Removing the directory behind the object's back must make the next call create another one
    // rather than return the vanished path.
    ASSERT_TRUE(QDir(first).removeRecursively());
    const QString second = dirs.receiveDirectory();
    EXPECT_NE(second, first);
    EXPECT_TRUE(isPrivateDirectory(second));

    // Adding read and search for others is enough to make the directory no longer private, so the
    // next call must not reuse it.
    ASSERT_TRUE(QFile::setPermissions(second, QFile::permissions(second) | QFile::ReadOther | QFile::ExeOther));
    const QString third = dirs.receiveDirectory();
    EXPECT_NE(third, second);
    EXPECT_TRUE(isPrivateDirectory(third));
}

TEST(StandardDirs, ALinkToAPrivateDirectoryIsNotPrivate)
{
    QTemporaryDir base;
    SystemStandardDirs dirs(base.path());
    const QString link = base.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dirs.receiveDirectory(), link));
    EXPECT_FALSE(isPrivateDirectory(link));
    EXPECT_FALSE(isPrivateDirectory(base.filePath(QStringLiteral("missing"))));
}
