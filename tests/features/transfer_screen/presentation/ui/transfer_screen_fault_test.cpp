// ctest: TIMEOUT 300
// The transfer screen when the peer's process dies in the middle of a file: a Python peer (a
// program no one here wrote, tests/peers/ws_peer.py) stops halfway through a file and is killed.
#include "features/transfer_screen/presentation/ui/transfer_screen.h"

#include "core/service_registry.h"
#include "core/uncaught_errors.h"
#include "features/transfer_screen/application/stream_format.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "features/discovery_screen/application/ws_server.h"
#include "platform/preferences.h"
#include "router/route_stack.h"
#include "support/python_peer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wayfern;
using namespace wayfern::test;
namespace sf = wayfern::stream_format;

namespace {

// Reads find nothing and writes store nothing, so every controller built here has the switch off.
class NoPreferences final : public Preferences {
public:
    QCoro::Task<std::optional<bool>> readBool(QString) override { co_return std::nullopt; }
    QCoro::Task<void> writeBool(QString, bool) override { co_return; }
};

DeviceInfo peerDevice()
{
    // The screen is handed the accepted socket directly, so these fields only describe the peer.
    return DeviceInfo(DeviceInfo::Fields{.roomCode = QStringLiteral("room"),
                                         .ip = QStringLiteral("127.0.0.1"),
                                         .name = QStringLiteral("python"),
                                         .tcpPort = 1,
                                         .lastSeen = Timestamp::now(),
                                         .deviceType = QStringLiteral("ПК")});
}

// Fills the buffer with bytes that vary by position, so a cut or shifted copy does not compare
// equal. For example, i = 1 gives 131 >> 3 = 16 and i = 2 gives 262 >> 3 = 32.
QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        out[i] = char((i * 131) >> 3);
    }
    return out;
}

class TransferScreenFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing the registry first means the screen's lookup builds a fresh controller over
        // this fixture's service and dirs.
        ServiceRegistry::instance().clear();
        ServiceRegistry::instance().registerLazySingleton<TransferController>([this] {
            return std::make_shared<TransferController>(
                service, TransferController::Deps{.preferences = std::make_shared<NoPreferences>(), .dirs = dirs});
        });
        // The port is whatever the started server reports; openWith passes it to the peer.
        port = await(server.start());
        // Each connection the server accepts is queued for openWith to take.
        subscription = server.stream().listen([this](const ConnectionPtr& c) { accepted << c; });
        routes = std::make_unique<RouteStack>();
        // A home route at depth 1 lets a test tell when the transfer screen has been popped.
        runDetached(routes->push(new QWidget, QStringLiteral("DiscoveryRoute")), QStringLiteral("home route"));
        routes->show();
    }
    void TearDown() override
    {
        // The routes, and the screens on them, go before the registry is cleared.
        routes.reset();
        ServiceRegistry::instance().clear();
    }

    // Starts a peer with the given ws_peer.py arguments and opens a transfer screen on its socket.
    void openWith(QProcess& peer, const QStringList& args)
    {
        // The script path and the server address come before the test's own arguments.
        peer.start(kPython, QStringList{wsPeerScript(), QStringLiteral("ws://127.0.0.1:%1").arg(port)} + args);
        // A Python peer can be slow to start, so the wait is long. Its stderr is shown if nothing
        // connects.
        ASSERT_TRUE(waitUntil([&] { return !accepted.isEmpty(); }, 20000)) << peer.readAllStandardError().toStdString();
        // takeFirst removes the socket, so a later openWith waits for the next connection.
        const ConnectionPtr socket = accepted.takeFirst();
        screen = new TransferScreen(peerDevice(), socket, routes.get());
        runDetached(routes->push(screen, QStringLiteral("TransferRoute")), QStringLiteral("transfer route"));
        ASSERT_TRUE(waitUntil([&] { return service->currentSocket() == socket; }));
    }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        // Files to send live in their own folder, apart from temp, where received files land.
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return file.fileName();
    }

    QTemporaryDir temp;
    QTemporaryDir files;
    // Received files go under temp, through receiveDirectory.
    std::shared_ptr<SystemStandardDirs> dirs = std::make_shared<SystemStandardDirs>(temp.path());
    std::shared_ptr<TransferService> service = std::make_shared<TransferService>(TransferService::Deps{.dirs = dirs});
    WsServer server;
    int port = 0;
    Subscription subscription;
    QList<ConnectionPtr> accepted;
    std::unique_ptr<RouteStack> routes;
    QPointer<TransferScreen> screen;
};

}  // namespace

TEST_F(TransferScreenFaultTest, APeerKilledMidFileLeavesThePartialFileClosesTheScreenAndTheNextConnectionWorks)
{
    if (!pythonHasWebsockets()) {
        GTEST_SKIP() << kPython.toStdString() << " has no websockets module (Debian package python3-websockets)";
    }
    QStringList events;
    // Records every event the service reports, as "text:" or "file:" plus the name.
    auto subscription = service->messageStream().listen([&](const TransferEvent& e) {
        if (const auto* text = std::get_if<TextEvent>(&e)) {
            events << QStringLiteral("text:") + text->text;
        } else {
            events << QStringLiteral("file:") + std::get<FileEvent>(e).entry->name;
        }
    });

    // 8 MiB of pattern, far more than the peer will send before it stops.
    const QByteArray big = pattern(8 * 1024 * 1024);
    const QString bigPath = writeFile(QStringLiteral("big.bin"), big);
    // lengthPrefix(0) is used only for its size, the width of a prefix. Each count is a prefix
    // plus its header.
    const qint64 before = sf::lengthPrefix(0).size() + sf::textHeader(QStringLiteral("before the file")).size();
    const qint64 header = sf::lengthPrefix(0).size() + sf::fileHeader(QStringLiteral("big.bin"), big.size()).size();
    // 3 * 1024 * 1024 + 5 = 3,145,733 body bytes. The stall point adds them to the text frame and
    // the file header, so the peer stops partway through the body.
    const qint64 bodySent = 3 * 1024 * 1024 + 5;
    QProcess dying;
    openWith(dying, {QStringLiteral("--expect"), QStringLiteral("1"), QStringLiteral("--stall-after"),
                     QString::number(before + header + bodySent), QStringLiteral("--send"), QStringLiteral("text:before the file"),
                     QStringLiteral("--send"), QStringLiteral("file:") + bigPath});
    ASSERT_NE(screen, nullptr);
    // The partial file sits in the receive directory under the name that was sent.
    const QString partial = dirs->receiveDirectory() + QStringLiteral("/big.bin");
    // The file has to reach exactly the bytes sent before the stall; the long timeout covers a
    // slow peer.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(partial).size() == bodySent; }, 30000))
        << QFileInfo(partial).size() << " " << dying.readAllStandardError().toStdString();
    EXPECT_EQ(screen->controller().chatLines().peek(), QStringList{QStringLiteral("before the file")});

    // Killing the process drops the connection without a normal close.
    dying.kill();
    ASSERT_TRUE(dying.waitForFinished(10000));
    // Depth 1 means the transfer screen has been popped, leaving only the home route.
    ASSERT_TRUE(waitUntil([&] { return routes->depth() == 1; }, 10000)) << "the screen stayed open after its peer died";
    ASSERT_TRUE(waitUntil([&] {
        // Flushes deferred deletions so the popped screen is deleted and the QPointer becomes
        // null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen.isNull();
    }));
    spinFor(100);
    // Only the text was reported; the cut file produced no file event.
    EXPECT_EQ(events, QStringList{QStringLiteral("text:before the file")}) << "no report for the cut file";
    QFile cut(partial);
    ASSERT_TRUE(cut.open(QIODevice::ReadOnly));
    // The partial file keeps exactly the first bodySent bytes and nothing else.
    EXPECT_EQ(cut.readAll(), big.left(bodySent)) << "the partial file stays as far as it came";

    // The next connection works, and its file of the same name does not touch the partial one.
    const QByteArray small = pattern(100 * 1024);
    // A second peer connects to the same server after the first has died.
    QProcess next;
    openWith(next, {QStringLiteral("--expect"), QStringLiteral("1"), QStringLiteral("--send"), QStringLiteral("text:again"),
                    QStringLiteral("--send"), QStringLiteral("file:") + writeFile(QStringLiteral("big.bin"), small)});
    ASSERT_TRUE(waitUntil([&] { return screen && screen->controller().files().peek().size() == 1; }, 20000));
    EXPECT_EQ(screen->controller().chatLines().peek().value(0), QStringLiteral("again"));
    const auto entry = screen->controller().files().peek().first();
    // big.bin is still taken by the partial file, so the new one becomes "big (1).bin".
    EXPECT_EQ(entry->name, QStringLiteral("big (1).bin"));
    QFile received(entry->path);
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    EXPECT_EQ(received.readAll(), small);
    // The partial file is left at its size.
    EXPECT_EQ(QFileInfo(partial).size(), bodySent);
    // The peer was started with --expect 1. Sending it one text lets it finish, and its exit code
    // must be 0.
    service->sendText(QStringLiteral("thanks"));
    ASSERT_TRUE(waitUntil([&] { return next.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
}
