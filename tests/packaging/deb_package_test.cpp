// ctest: TIMEOUT 300
// ctest: RUN_SERIAL TRUE
// Builds the Debian package from this build tree and unpacks it into a scratch root.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Result of one external command. The defaults, code -1 and empty output, are what run() returns
// when the program does not start within 10 s.
struct ProcessResult {
    int code = -1;
    QString out;
};

// Runs a program to completion and returns its exit code and its combined stdout and stderr. It
// waits up to 10 s for the program to start and up to 240 s for it to finish. The code is the real
// exit code only on a normal exit; a crash gives -1.
ProcessResult run(const QString& program, const QStringList& args, const QString& cwd = {})
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!cwd.isEmpty()) {
        p.setWorkingDirectory(cwd);
    }
    // Merged channels let a failure message show cpack's or dpkg-deb's errors next to their normal
    // output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    if (!p.waitForStarted(10000)) {
        return {};
    }
    p.waitForFinished(240000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

}  // namespace

TEST(DebPackage, HoldsTheProgramDesktopEntryIconAndDeclaresItsDependencies)
{
    // The build tree must be named through the environment. An unset variable fails the test
    // rather than skipping it.
    const QString buildDir = qEnvironmentVariable("WAYFERN_BINARY_DIR");
    ASSERT_FALSE(buildDir.isEmpty());
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty()) {
        GTEST_SKIP() << "dpkg-deb is not available";
    }
    QTemporaryDir out;
    // cpack runs with the build tree as its working directory. "-G DEB" selects the Debian
    // generator, and "-B" writes the package into the scratch directory, so the build tree gets no
    // package file.
    const ProcessResult cpack = run(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()}, buildDir);
    ASSERT_EQ(cpack.code, 0) << cpack.out.toStdString();

    // The wildcard matches any version, but the architecture must be amd64 and exactly one such
    // file may exist.
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("wayfern_*_amd64.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << "one package named wayfern_<version>_amd64.deb";
    const QString deb = out.path() + QLatin1Char('/') + debs.first();

    QTemporaryDir root;
    // "-x" unpacks only the package's file archive into root without installing anything, so each
    // expected path below is looked up under root.
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root.path()}).code, 0);
    const struct {
        const char* path;
        bool executable;
    } files[] = {
        {"/usr/bin/wayfern", true},
        {"/usr/share/applications/wayfern.desktop", false},
        {"/usr/share/icons/hicolor/512x512/apps/wayfern.png", false},
    };
    for (const auto& f : files) {
        const QFileInfo info(root.path() + QString::fromLatin1(f.path));
        EXPECT_TRUE(info.isFile()) << f.path;
        if (f.executable) {
            EXPECT_TRUE(info.isExecutable()) << f.path;
        }
    }

    QFile desktop(root.path() + QStringLiteral("/usr/share/applications/wayfern.desktop"));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    // These are substring checks, so a line such as "Exec=wayfern %U" still passes.
    for (const char* line : {"Type=Application", "Exec=wayfern", "Icon=wayfern", "Name=Wayfern"}) {
        EXPECT_TRUE(entry.contains(QString::fromLatin1(line))) << line;
    }
    // Full validation runs only where desktop-file-validate is installed; elsewhere only the
    // substring checks apply.
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        const ProcessResult validate = run(QStringLiteral("desktop-file-validate"), {desktop.fileName()});
        EXPECT_EQ(validate.code, 0) << validate.out.toStdString();
    }

    // "-f ... Depends" prints just that control field. Each name below is matched as a substring
    // of it.
    const ProcessResult depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    ASSERT_EQ(depends.code, 0);
    for (const char* package : {"libqt6widgets6", "libqt6network6", "libqcoro6core0", "libqcoro6network0",
                                "libavahi-compat-libdnssd1", "fonts-inter", "fonts-material-design-icons-iconfont"}) {
        EXPECT_TRUE(depends.out.contains(QString::fromLatin1(package))) << package << " in " << depends.out.toStdString();
    }
    // The program speaks WebSocket itself; QtWebSockets is for its tests only.
    for (const char* package : {"libqt6websockets6", "libqcoro6websockets0"}) {
        EXPECT_FALSE(depends.out.contains(QString::fromLatin1(package))) << package << " in " << depends.out.toStdString();
    }
    // The field is printed with a trailing newline, hence trimmed(). It must agree with the amd64
    // in the file name.
    const ProcessResult arch = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Architecture")});
    EXPECT_EQ(arch.out.trimmed(), QStringLiteral("amd64"));
}
