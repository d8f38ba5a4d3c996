// libFuzzer target: the receive parser fed arbitrary bytes, cut into messages at arbitrary places,
// writing files into a scratch directory.
//
// Input: the byte stream, followed by 8 bytes that seed where it is cut (FuzzedDataProvider takes
// integers from the end). The stream is read twice, once as a single message and once cut into
// pieces of 1 byte up to the whole; message boundaries carry no meaning, so both readings must
// give the same reports, the same files on disk and the same fault. Besides what the sanitizers
// catch, a failure here is a difference between the two readings, a report that points outside
// the receive directory, or a fault that was not logged.
#include "features/transfer_screen/application/parser_worker.h"
#include "platform/standard_dirs.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace wayfern;

namespace {

std::unique_ptr<QDir> g_scratch;
std::shared_ptr<SystemStandardDirs> g_dirs;
int g_parserWarnings = 0;
bool g_verbose = false;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type >= QtWarningMsg && context.category && QByteArrayView(context.category) == "wayfern.parser") {
        ++g_parserWarnings;
    }
    if (g_verbose) {
        std::fprintf(stderr, "%s: %s\n", context.category ? context.category : "default", qPrintable(message));
    }
}

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "stream_parser_fuzz: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

struct Reading {
    QStringList reports;
    QStringList filesOnDisk;  // name=sha1 of every file left in the receive directory, reported or not
    QString fault;
    ParserWorker::State state = ParserWorker::State::AwaitingPrefix;
    int warnings = 0;
};

QString digestOf(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return QStringLiteral("<unreadable>");
    }
    return QString::fromLatin1(hash.result().toHex());
}

Reading read(const QList<QByteArrayView>& messages)
{
    const QString receive = g_dirs->receiveDirectory();
    Reading out;
    const int warningsBefore = g_parserWarnings;
    {
        ParserWorker worker(g_dirs, std::make_shared<std::atomic_bool>(false), std::make_shared<std::atomic_bool>(false));
        QObject::connect(&worker, &ParserWorker::textReport, [&](const QString& text) { out.reports << QStringLiteral("text:") + text; });
        QObject::connect(&worker, &ParserWorker::fileReport, [&](const QString& name, const QString& path) {
            const QFileInfo info(path);
            if (info.absolutePath() != receive || name.contains(QLatin1Char('/')) || info.fileName() != name || info.isSymLink()) {
                fail("a file was reported outside the receive directory", path);
            }
            out.reports << QStringLiteral("file:%1:%2").arg(name, digestOf(path));
        });
        QObject::connect(&worker, &ParserWorker::faulted, [&](const QString& reason) { out.fault = reason; });
        worker.parserEntry();
        for (const QByteArrayView message : messages) {
            // The worker gets its own copy, as it does from the socket.
            worker.handleMessage(message.toByteArray());
        }
        out.state = worker.state();
        worker.finish();
    }
    out.warnings = g_parserWarnings - warningsBefore;
    QDir dir(receive);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        // Joined by hand: QDir::filePath takes a name that starts with ':' (a safe name for a
        // received file) for a path into Qt's resources.
        const QString path = dir.absolutePath() + QLatin1Char('/') + name;
        out.filesOnDisk << name + QLatin1Char('=') + digestOf(path);
        if (!QFile::remove(path)) {
            fail("cannot clean the scratch directory", path);
        }
    }
    // Nothing may appear beside the receive directory.
    const QStringList beside = g_scratch->entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (beside.size() != 1) {
        fail("something was created outside the receive directory", beside.join(QLatin1Char(' ')));
    }
    return out;
}

QString describe(const Reading& r)
{
    return QStringLiteral("reports: [%1]\nfiles: [%2]\nfault: %3\nwarnings: %4")
        .arg(r.reports.join(QStringLiteral(", ")), r.filesOnDisk.join(QStringLiteral(", ")), r.fault)
        .arg(r.warnings);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_verbose = qEnvironmentVariableIsSet("WAYFERN_FUZZ_VERBOSE");
    qInstallMessageHandler(quietHandler);
    // A directory of this process's own, so parallel jobs never see each other's files.
    const QString base = qEnvironmentVariable("WAYFERN_FUZZ_SCRATCH", QDir::tempPath()) +
                         QStringLiteral("/wayfern-fuzz-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(base);
    g_scratch = std::make_unique<QDir>(base);
    g_dirs = std::make_shared<SystemStandardDirs>(base);
    std::atexit([] { QDir(g_scratch->path()).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    quint64 cuts = provider.ConsumeIntegral<quint64>();
    const std::vector<char> bytes = provider.ConsumeRemainingBytes<char>();
    const QByteArrayView stream(bytes.data(), qsizetype(bytes.size()));

    // Piece sizes drawn from the seed: mostly tiny, so prefixes and headers are split everywhere,
    // now and then large.
    static constexpr qsizetype kSizes[] = {1, 1, 2, 3, 4, 5, 7, 16, 64, 1000};
    QList<QByteArrayView> pieces;
    for (qsizetype at = 0; at < stream.size();) {
        qsizetype size = kSizes[cuts % std::size(kSizes)];
        cuts = cuts * 6364136223846793005ULL + 1442695040888963407ULL;
        size = std::min(size, stream.size() - at);
        pieces.append(stream.sliced(at, size));
        at += size;
    }

    const Reading whole = read({stream});
    const Reading cut = read(pieces);
    if (whole.reports != cut.reports || whole.filesOnDisk != cut.filesOnDisk || whole.fault != cut.fault ||
        whole.state != cut.state) {
        fail("cutting the stream into messages changed what was read",
             QStringLiteral("whole:\n%1\ncut into %2 messages:\n%3").arg(describe(whole)).arg(pieces.size()).arg(describe(cut)));
    }
    if (!whole.fault.isEmpty() && whole.warnings == 0) {
        fail("the worker stopped without logging why", whole.fault);
    }
    return 0;
}
