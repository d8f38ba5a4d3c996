// Renders the two screens with sample content, off screen, to PNG files:
//
//   wayfern_screenshots [OUTPUT_DIR]      (default docs/screenshots)
//
// writes discovery.png (the peer list), discovery_address.png (the same with the fields for a
// typed address unfolded), transfer.png (a conversation), files.png (the files tab of the same
// connection) and progress.png (that tab with a file on its way in). The screens are the real
// ones with the real controllers; only their inputs are staged. Networking stays on this machine: the Wi-Fi facility reports a
// loopback address, beacons go to a free port on loopback, and DNS-SD is not browsed.
#include "core/broadcast_stream.h"
#include "core/service_registry.h"
#include "core/uncaught_errors.h"
#include "features/discovery_screen/application/discovery_service_udp.h"
#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "features/discovery_screen/presentation/controller/discovery_controller.h"
#include "features/discovery_screen/presentation/ui/discovery_screen.h"
#include "features/transfer_screen/application/transfer_service.h"
#include "features/transfer_screen/presentation/controller/transfer_controller.h"
#include "platform/connection.h"
#include "router/app_router.h"
#include "router/route_stack.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>

using namespace wayfern;

namespace {

// Logical window size; with the scale factor of 2 set in main, the saved images come out at 960 by
// 1640 pixels.
constexpr QSize kWindow(480, 820);

class LoopbackNetworkInfo final : public NetworkInfo {
public:
    std::optional<QString> wifiIPv4() override { return QStringLiteral("127.0.0.1"); }
    std::optional<QString> wifiSubnetMask() override { return QStringLiteral("255.0.0.0"); }
};

// Fixed names, so the pictures never show the name of the machine they are made on.
class NamedDevice final : public DeviceNameProvider {
public:
    QString computerName() override { return QStringLiteral("Screenshot PC"); }
    QString hostName() override { return QStringLiteral("screenshot-host"); }
};

// Starting and stopping browsing do nothing, and nothing is ever pushed into _events, so anyone
// subscribed to stream() receives no DNS-SD events.
class NoDnsSd final : public DnsSdBrowser {
public:
    QCoro::Task<void> startBrowsing(QString) override { co_return; }
    QCoro::Task<void> stopBrowsing() override { co_return; }
    StreamView<DnsSdEvent> stream() override { return _events.view(); }

private:
    BroadcastStream<DnsSdEvent> _events;
};

// A connection that stays open and carries nothing: the transfer screen needs one to start.
class IdleConnection final : public Connection {
public:
    // Reports success while open but sends nothing.
    bool sendBinary(const QByteArray&) override { return _open; }
    qint64 bytesToWrite() const override { return 0; }
    bool isOpen() const override { return _open; }
    // std::exchange returns the old flag, so done is emitted only on the first close; later calls
    // do nothing.
    void close() override
    {
        if (std::exchange(_open, false)) {
            emit done();
        }
    }
    // The same address as the first sample peer, which the transfer route is opened with.
    QString peerAddress() const override { return QStringLiteral("192.168.1.23"); }
    QString describe() const override { return QStringLiteral("IdleConnection"); }

private:
    bool _open = true;
};

// Runs the event loop for about ms milliseconds, at most 10 ms per pass with a 2 ms sleep between
// passes, so queued work such as layout, repaints and detached tasks finishes before a grab.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Binding port 0 lets the system choose a free port; the probe socket is released on return, so
// the discovery service can bind that port itself.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// All peers share room "home" and are stamped as seen just now.
DeviceInfo peer(const QString& ip, const QString& name, qint64 port, const QString& type)
{
    return DeviceInfo({.roomCode = QStringLiteral("home"),
                       .ip = ip,
                       .name = name,
                       .tcpPort = port,
                       .lastSeen = Timestamp::now(),
                       .deviceType = type});
}

// A sample photo for the files tab: a small landscape drawn here, so the tool needs no files.
QString writeSamplePhoto(const QString& dir)
{
    // Drawn in memory at 960 by 640: a sunset gradient, a sun disc, then hills filled over the
    // lower part.
    QImage photo(960, 640, QImage::Format_RGB32);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 640);
    sky.setColorAt(0, QColor(0xFF, 0xB3, 0x8A));
    sky.setColorAt(0.6, QColor(0xF6, 0xD3, 0xA8));
    sky.setColorAt(1, QColor(0x8F, 0xA8, 0xD8));
    p.fillRect(photo.rect(), sky);
    p.setBrush(QColor(0xFF, 0xE7, 0xB0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(640, 330), 70, 70);
    QPainterPath hills;
    hills.moveTo(0, 460);
    hills.cubicTo(220, 360, 420, 520, 620, 430);
    hills.cubicTo(760, 370, 880, 420, 960, 400);
    hills.lineTo(960, 640);
    hills.lineTo(0, 640);
    hills.closeSubpath();
    p.fillPath(hills, QColor(0x3F, 0x5E, 0x8C));
    p.end();
    const QString path = dir + QStringLiteral("/sunset.jpg");
    // Saved as JPEG at quality 90 under the name the file list shows.
    photo.save(path, "JPG", 90);
    return path;
}

// Fills the file with the given number of 'x' bytes, so its size on disk is exactly that count.
QString writeSampleFile(const QString& dir, const QString& name, int bytes)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray(bytes, 'x'));
    }
    return path;
}

// Grabs the widget and its children; on success prints the path with the pixel size, on failure
// reports on stderr and returns false.
bool save(QWidget& widget, const QString& path)
{
    const QPixmap shot = widget.grab();
    if (!shot.save(path, "PNG")) {
        std::fprintf(stderr, "wayfern_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen is set only when no platform is given, so a caller can still choose a visible one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Twice the logical size, so the pictures stay sharp on high-density displays.
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        // Only when unset, so the caller can choose another factor.
        qputenv("QT_SCALE_FACTOR", "2");
    }
    // Silences the warning Avahi prints when its Bonjour compatibility layer is used.
    qputenv("AVAHI_COMPAT_NOWARN", "1");
    QApplication app(argc, argv);
    // Preferences and folders of a test location: nothing of the user's is read or written.
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setOrganizationName(QStringLiteral("WayfernScreenshots"));
    QApplication::setApplicationName(QStringLiteral("WayfernScreenshots"));
    // A relative path is resolved from the working directory; mkpath succeeds when the folder
    // already exists.
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "wayfern_screenshots: cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    // The sample files live here and are deleted when main returns, after the window's scope has
    // closed.
    QTemporaryDir samples;
    if (!samples.isValid()) {
        std::fprintf(stderr, "wayfern_screenshots: no temporary folder for the sample files\n");
        return 1;
    }

    // Registered lazily: the controller is built, with the service, on its first get, and later
    // gets return that same instance.
    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.registerLazySingleton<TransferService>([] { return std::make_shared<TransferService>(); });
    registry.registerLazySingleton<TransferController>(
        [&registry] { return std::make_shared<TransferController>(registry.get<TransferService>()); });
    // Applied before any widget is created.
    theme::applyTheme(app);

    auto network = std::make_shared<LoopbackNetworkInfo>();
    auto names = std::make_shared<NamedDevice>();
    // A beacon interval of 3,600,000 ms is one hour, far longer than the run.
    auto udp = std::make_shared<DiscoveryServiceUdp>(DiscoveryServiceUdp::Deps{
        .network = network, .deviceName = names, .beaconPort = freeUdpPort(), .beaconIntervalMs = 3'600'000});
    auto controller = std::make_shared<DiscoveryController>(std::make_shared<WsClient>(), std::make_shared<WsServer>(),
                                                            udp, DiscoveryController::Deps{.browser = std::make_shared<NoDnsSd>()});
    const QList<DeviceInfo> peers{
        peer(QStringLiteral("192.168.1.23"), QStringLiteral("Ноутбук Анны"), 40321, QStringLiteral("ПК")),
        peer(QStringLiteral("192.168.1.41"), QStringLiteral("Pixel 8"), 38117, QStringLiteral("Телефон")),
        peer(QStringLiteral("192.168.1.57"), QStringLiteral("iPad Марии"), 41002, QStringLiteral("Планшет")),
        peer(QStringLiteral("192.168.1.80"), QStringLiteral("Гостиная TV"), 40000, QStringLiteral("Неизвестно")),
    };
    // Puts the sample peers straight into the controller's list, as if they had been discovered,
    // without any network traffic.
    for (const DeviceInfo& p : peers) {
        controller->_merge(p);
    }

    // Collects every result; a failed save makes the exit code 1, but the remaining pictures are
    // still attempted.
    bool ok = true;
    {
        // The router and window live in this scope, so they are destroyed before registry.clear
        // drops the services.
        AppRouter router;
        RouteStack window;
        window.resize(kWindow);
        // Parented to the window, which therefore owns and deletes it.
        auto* discovery = new DiscoveryScreen(&window, &router,
                                              DiscoveryScreen::Deps{.controller = controller, .network = network, .deviceName = names});
        // The push runs detached; the settle after show lets it complete before the first grab.
        runDetached(window.push(discovery, AppRouter::kDiscoveryRoute), QStringLiteral("screenshot discovery route"));
        window.show();
        settle(400);
        ok &= save(window, outDir + QStringLiteral("/discovery.png"));

        // The same screen with the address fields unfolded and an address typed.
        discovery->addressToggle()->click();
        discovery->hostField()->setText(QStringLiteral("192.168.1.57"));
        discovery->portField()->setText(QStringLiteral("41002"));
        // Focus goes to the port field so it appears as the active field in the picture.
        discovery->portField()->setFocus();
        settle(200);
        ok &= save(window, outDir + QStringLiteral("/discovery_address.png"));
        discovery->addressToggle()->click();

        // Opens the transfer screen for the first peer over a connection that stays open and idle.
        runDetached(router.push(window, AppRouter::transferRoute(peers.first(), adoptConnection(new IdleConnection))),
                    QStringLiteral("screenshot transfer route"));
        settle(300);
        // The instance registered above, which the transfer screen is expected to share, so
        // setting its values fills the visible screen.
        auto transfer = registry.get<TransferController>();
        const QString photo = writeSamplePhoto(samples.path());
        const QString report = writeSampleFile(samples.path(), QStringLiteral("Отчёт за май.pdf"), 182'000);
        const QString notes = writeSampleFile(samples.path(), QStringLiteral("notes.txt"), 2'400);
        transfer->chatLines().set(QStringList{
            QStringLiteral("Привет! Скинь, пожалуйста, фото с выходных"),
            QStringLiteral("Сейчас, минуту"),
            QStringLiteral("📥 sunset.jpg received"),
            QStringLiteral("Отличный закат!"),
            QStringLiteral("📤 Отчёт за май.pdf sent"),
            QStringLiteral("📥 notes.txt received"),
            QStringLiteral("Спасибо, всё дошло"),
        });
        transfer->files().set(FileList{
            std::make_shared<FileEntry>(FileEntry{QStringLiteral("sunset.jpg"), photo, false, true}),
            std::make_shared<FileEntry>(FileEntry{QStringLiteral("Отчёт за май.pdf"), report, true, false}),
            std::make_shared<FileEntry>(FileEntry{QStringLiteral("notes.txt"), notes, false, false}),
        });
        transfer->inputText().set(QStringLiteral("До встречи в понедельник"));
        settle(400);
        ok &= save(window, outDir + QStringLiteral("/transfer.png"));

        // top() may be null and the screen may have no tab widget; either way no tab pictures are
        // made and the run is marked failed.
        if (auto* tabs = window.top() ? window.top()->findChild<QTabWidget*>() : nullptr) {
            // Index 1 is the second tab, the files tab.
            tabs->setCurrentIndex(1);
            settle(300);
            ok &= save(window, outDir + QStringLiteral("/files.png"));

            // progress.png: a video on its way in; two reports, so that its row shows a rate.
            TransferProgress video{.direction = TransferProgress::Direction::Incoming,
                                   .name = QStringLiteral("Видео с выходных.mp4"),
                                   .size = 734'003'200,
                                   .done = 0,
                                   .elapsedMs = 0,
                                   .state = TransferProgress::State::InFlight};
            // Two reports of the same transfer: 0 bytes at 0 ms, then 301,000,000 of 734,003,200
            // bytes (about 41%) at 2,900 ms, roughly 104 million bytes per second.
            transfer->_handleProgress(video);
            video.done = 301'000'000;
            video.elapsedMs = 2'900;
            transfer->_handleProgress(video);
            settle(300);
            ok &= save(window, outDir + QStringLiteral("/progress.png"));
        } else {
            std::fprintf(stderr, "wayfern_screenshots: the transfer screen has no tabs\n");
            ok = false;
        }
        // Pops the transfer screen and lets its teardown run while the window still exists.
        window.pop();
        settle(100);
    }
    // Drops the registered services after every widget using them is gone.
    registry.clear();
    // 1 if any picture failed to save or the tabs were missing.
    return ok ? 0 : 1;
}
