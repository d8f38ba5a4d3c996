/*
 * Announces this device on the local subnet and keeps a table of the peers it hears. start works
 * out the broadcast targets from the Wi-Fi address and mask and sets the device name and type
 * once. It then binds a shared listener on the beacon port and an ephemeral sender, and starts two
 * timers: one sends the JSON beacon to each target, the other drops silent peers. Each datagram
 * read by _onRead goes through readBeacon's validation and is stored under its sender's IP and
 * room, stamped by the injected clock. Every table change publishes a full snapshot on the stream.
 * stop halts the timers, closes both sockets and empties the table.
 */
#include "features/discovery_screen/application/discovery_service_udp.h"

#include "core/console.h"
#include "core/errors.h"
#include "core/uncaught_errors.h"

#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcUdp, "wayfern.udp")

namespace wayfern {

namespace {

// Name sent in beacons when the platform provider cannot give the computer name.
const QString kUnknownDeviceName = QStringLiteral("Неизвестное устройство");
// getDeviceType returns this unconditionally, so every beacon from this service carries this type.
const QString kDeviceTypePc = QStringLiteral("ПК");

// Binds the beacon listener with both address and port reuse, so that several instances on one
// machine all hear the beacons. Qt asks only for address reuse on Linux, hence the native bind.
void bindShared(QUdpSocket* socket, quint16 port)
{
#ifdef Q_OS_UNIX
    // SOCK_CLOEXEC keeps the descriptor from being inherited by child processes.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw Error(QStringLiteral("cannot create the beacon socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Both reuse options must be set before bind to take effect on it.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#ifdef SO_REUSEPORT
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
#endif
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // INADDR_ANY lets the socket hear beacons arriving on any IPv4 interface.
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved before close, because close may overwrite it.
        const int err = errno;
        ::close(fd);
        throw Error(QStringLiteral("cannot bind UDP port %1: %2").arg(port).arg(QString::fromLocal8Bit(std::strerror(err))));
    }
    // If Qt takes the descriptor, the QUdpSocket owns it from here on; otherwise it is closed here
    // so it does not leak.
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadWrite)) {
        ::close(fd);
        throw Error(QStringLiteral("cannot use the beacon socket: %1").arg(socket->errorString()));
    }
#else
    // The non-Unix path relies on Qt's own sharing flags.
    if (!socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        throw Error(QStringLiteral("cannot bind UDP port %1: %2").arg(port).arg(socket->errorString()));
    }
#endif
}

// Splits on '.' and parses the first four parts as base-10 64-bit integers; any parts after the
// fourth are ignored, so "192.168.1.10.5" gives [192, 168, 1, 10]. An empty or non-numeric part
// throws. Range is checked by the caller.
QList<qint64> decimalParts(const QString& text, const char* what)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 4) {
        throw Error(QStringLiteral("%1 \"%2\" has fewer than four parts").arg(QLatin1String(what), text));
    }
    QList<qint64> out;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const qint64 value = parts[i].toLongLong(&ok, 10);
        if (!ok) {
            throw Error(QStringLiteral("%1 \"%2\": \"%3\" is not a decimal integer").arg(QLatin1String(what), text, parts[i]));
        }
        out.append(value);
    }
    return out;
}

// The "port" of a beacon: any finite JSON number inside the 64-bit range, truncated toward zero.
std::optional<qint64> portFrom(const nlohmann::json& value)
{
    // Signed JSON integers are returned as they are.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<qint64>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Unsigned values above the signed maximum are refused; 2^63 gives nullopt.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(u);
    }
    if (value.is_number_float()) {
        // Floats are truncated toward zero first: 8080.9 becomes 8080 and -0.5 becomes 0.
        const double d = std::trunc(value.get<double>());
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            return std::nullopt;
        }
        return qint64(d);
    }
    // Strings, booleans, null, arrays and objects are not ports.
    return std::nullopt;
}

QString targetsText(const QList<QHostAddress>& targets)
{
    QStringList parts;
    for (const auto& t : targets) {
        parts << t.toString();
    }
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

// Delegates with default Deps: the platform network and name providers, the system clock and the
// class constants.
DiscoveryServiceUdp::DiscoveryServiceUdp() : DiscoveryServiceUdp(Deps{}) {}

DiscoveryServiceUdp::DiscoveryServiceUdp(Deps deps) : _deps(std::move(deps)) {}

DiscoveryServiceUdp::~DiscoveryServiceUdp() = default;

QHostAddress DiscoveryServiceUdp::broadcastAddressFor(const QString& address, const QString& mask)
{
    const auto a = decimalParts(address, "address");
    const auto m = decimalParts(mask, "mask");
    QStringList octets;
    for (int i = 0; i < 4; ++i) {
        const qint64 octet = a[i] | (m[i] ^ 255);
        if (octet < 0 || octet > 255) {
            throw Error(QStringLiteral("broadcast address of %1/%2 is not a valid IPv4 address").arg(address, mask));
        }
        octets << QString::number(octet);
    }
    // Parsing the joined octets back checks that the result really is an IPv4 address.
    const QHostAddress result(octets.join(QLatin1Char('.')));
    if (result.protocol() != QAbstractSocket::IPv4Protocol) {
        throw Error(QStringLiteral("broadcast address %1 is not a valid IPv4 address").arg(octets.join(QLatin1Char('.'))));
    }
    return result;
}

// Always yields exactly one target. It is the limited broadcast when either the Wi-Fi address or
// the mask is missing, and the subnet broadcast otherwise. A malformed address or mask throws out
// to start.
QCoro::Task<QList<QHostAddress>> DiscoveryServiceUdp::_calcBroadcast()
{
    const auto address = _deps.network->wifiIPv4();
    const auto mask = _deps.network->wifiSubnetMask();
    if (!address || !mask) {
        co_return QList<QHostAddress>{QHostAddress(QHostAddress::Broadcast)};
    }
    co_return QList<QHostAddress>{broadcastAddressFor(*address, *mask)};
}

// Any exception from the provider is logged and replaced by the fallback name, so this step does
// not fail start.
QCoro::Task<QString> DiscoveryServiceUdp::getDeviceName()
{
    try {
        co_return _deps.deviceName->computerName();
    } catch (...) {
        qCWarning(lcUdp).noquote() << "device name unavailable, using the fallback:" << describeError(std::current_exception());
    }
    co_return kUnknownDeviceName;
}

QCoro::Task<QString> DiscoveryServiceUdp::getDeviceType()
{
    co_return kDeviceTypePc;
}

// Refuses a second assignment, so calling start again on the same object throws when it sets the
// name.
void DiscoveryServiceUdp::setOnce(std::optional<QString>& field, const char* name, QString value)
{
    if (field) {
        throw Error(QStringLiteral("field '%1' has already been set").arg(QLatin1String(name)));
    }
    field = std::move(value);
}

QCoro::Task<void> DiscoveryServiceUdp::start(QString roomCode, qint64 port)
{
    // Targets are computed first, so if this throws, no socket or timer exists yet.
    _targets = co_await _calcBroadcast();
    setOnce(_myName, "_myName", co_await getDeviceName());
    setOnce(_myType, "_myType", co_await getDeviceType());

    // Parented to this service, so Qt deletes the socket with it. The pointer is stored before
    // bind, so stop can still close it when bind throws.
    auto* listen = new QUdpSocket(this);
    _listenSocket = listen;
    bindShared(listen, _deps.beaconPort);
    connect(listen, &QUdpSocket::readyRead, this, [this] { _onRead(); });

    auto* send = new QUdpSocket(this);
    _sendSocket = send;
    // Port 0 gives the sender an ephemeral port, apart from the listener's beacon port.
    if (!send->bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress)) {
        throw Error(QStringLiteral("cannot bind the beacon sender: %1").arg(send->errorString()));
    }
    // Qt enables SO_BROADCAST on every UDP socket it creates; beacons rely on it.

    _beaconTimer = new QTimer(this);
    _beaconTimer->setInterval(_deps.beaconIntervalMs);
    // roomCode and port are captured by value, so every beacon repeats what start was given. The
    // first beacon leaves only after one full interval, not at start.
    connect(_beaconTimer, &QTimer::timeout, this, [this, roomCode, port] {
        guarded(QStringLiteral("beacon timer"), [&] { _broadcast(roomCode, port); });
    });
    _beaconTimer->start();

    _purgeTimer = new QTimer(this);
    _purgeTimer->setInterval(_deps.purgeIntervalMs);
    connect(_purgeTimer, &QTimer::timeout, this, [this] { guarded(QStringLiteral("UDP purge"), [&] { _purge(); }); });
    _purgeTimer->start();

    debugConsole(QStringLiteral("[UDP] started. Targets: ") + targetsText(_targets));
}

// ordered_json keeps the keys in insertion order, and dump() with default arguments is compact and
// writes non-ASCII as-is. Example output: {"room":"AB12","port":8080,"name":"PC-1","type":"x"}.
QByteArray DiscoveryServiceUdp::beaconPayload(const QString& roomCode, qint64 port, const QString& name,
                                              const QString& type)
{
    nlohmann::ordered_json beacon;
    beacon["room"] = roomCode.toStdString();
    beacon["port"] = port;
    beacon["name"] = name.toStdString();
    beacon["type"] = type.toStdString();
    return QByteArray::fromStdString(beacon.dump());
}

void DiscoveryServiceUdp::_broadcast(const QString& roomCode, qint64 port)
{
    // Does nothing until start has created the sender. start sets _myName and _myType before that
    // point, so on this path both are present.
    if (!_sendSocket) {
        return;
    }
    const QByteArray payload = beaconPayload(roomCode, port, _myName.value_or(QString()), _myType.value_or(QString()));
    for (const QHostAddress& target : std::as_const(_targets)) {
        // A beacon that cannot be sent is simply lost; the next one follows in a second.
        _sendSocket->writeDatagram(payload, target, _deps.beaconPort);
    }
}

// Drains every pending datagram in one call. A refused beacon is logged and the loop continues.
void DiscoveryServiceUdp::_onRead()
{
    if (!_listenSocket) {
        return;
    }
    while (_listenSocket->hasPendingDatagrams()) {
        // pendingDatagramSize gives -1 when nothing is pending. The buffer size is clamped to
        // 0..kMaxDatagramBytes.
        QByteArray payload(qMin<qint64>(qMax<qint64>(_listenSocket->pendingDatagramSize(), 0), kMaxDatagramBytes), Qt::Uninitialized);
        QHostAddress sender;
        const qint64 read = _listenSocket->readDatagram(payload.data(), payload.size(), &sender);
        if (read < 0) {
            qCWarning(lcUdp) << "reading a beacon failed:" << _listenSocket->errorString();
            // After a read error, the datagrams left over wait for the next readyRead.
            return;
        }
        // Shrinks the buffer to the bytes actually received, so no uninitialized tail reaches the
        // parser.
        payload.truncate(read);
        if (const auto refusal = acceptBeacon(payload, sender)) {
            qCWarning(lcUdp).noquote() << "beacon from" << sender.toString() << "dropped:" << *refusal;
        }
    }
}

std::variant<DiscoveryServiceUdp::Beacon, QString> DiscoveryServiceUdp::readBeacon(const QByteArray& payload)
{
    if (payload.size() > kMaxDatagramBytes) {
        return QStringLiteral("%1 bytes, longer than any UDP datagram").arg(payload.size());
    }
    // A stateless decoder decodes each payload on its own, and any invalid UTF-8 sequence sets
    // hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        return QStringLiteral("not UTF-8");
    }
    // With exceptions disabled, a parse error yields a discarded value instead of throwing.
    const auto json = nlohmann::json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return QStringLiteral("not JSON");
    }
    if (!json.is_object()) {
        return QStringLiteral("not a JSON object");
    }
    // The first missing key, in this order, is the one reported.
    for (const char* key : {"room", "port", "name", "type"}) {
        if (!json.contains(key)) {
            return QStringLiteral("no \"%1\"").arg(QLatin1String(key));
        }
    }
    const auto& room = json["room"];
    const auto& name = json["name"];
    const auto& type = json["type"];
    if (!room.is_string() || !name.is_string() || !type.is_string()) {
        return QStringLiteral("\"room\", \"name\" and \"type\" must be strings");
    }
    const auto port = portFrom(json["port"]);
    if (!port) {
        return QStringLiteral("\"port\" is not a finite number within the 64-bit range");
    }
    return Beacon{QString::fromStdString(room.get<std::string>()), *port, QString::fromStdString(name.get<std::string>()),
                  QString::fromStdString(type.get<std::string>())};
}

std::optional<QString> DiscoveryServiceUdp::acceptBeacon(const QByteArray& payload, const QHostAddress& sender)
{
    const auto read = readBeacon(payload);
    if (const auto* refusal = std::get_if<QString>(&read)) {
        return *refusal;
    }
    const auto& beacon = std::get<Beacon>(read);
    const QString ip = sender.toString();
    _peers.insert(ip + QLatin1Char(':') + beacon.room, DeviceInfo({
                                                           .roomCode = beacon.room,
                                                           .ip = ip,
                                                           .name = beacon.name,
                                                           .tcpPort = beacon.port,
                                                           .lastSeen = _deps.clock->now(),
                                                           .deviceType = beacon.type,
                                                       }));
    // A snapshot is published for every accepted beacon, even one that changes only lastSeen.
    emitSnapshot();
    return std::nullopt;
}

void DiscoveryServiceUdp::_purge()
{
    const Timestamp now = _deps.clock->now();
    const QList<QString> removed = _peers.removeIf([&now](const QString&, const DeviceInfo& peer) {
        // The comparison is strict, so a peer silent for exactly kPeerTimeoutUs stays and is
        // dropped one microsecond later.
        return peer.lastSeen().microsecondsUntil(now) > kPeerTimeoutUs;
    });
    // When nothing expired, no snapshot is published.
    if (removed.isEmpty()) {
        return;
    }
    for (const QString& key : removed) {
        debugConsole(QStringLiteral("[UDP] purged → ") + key);
    }
    emitSnapshot();
}

void DiscoveryServiceUdp::emitSnapshot()
{
    // Subscribers receive the whole current table, never a delta.
    _snapshots.add(_peers.values());
}

// Each step checks its pointer, so calling stop before start only clears the table. The timers and
// sockets are stopped or closed, but remain children of this service.
QCoro::Task<void> DiscoveryServiceUdp::stop()
{
    if (_beaconTimer) {
        _beaconTimer->stop();
    }
    if (_purgeTimer) {
        _purgeTimer->stop();
    }
    if (_sendSocket) {
        _sendSocket->close();
    }
    if (_listenSocket) {
        _listenSocket->close();
    }
    _peers.clear();
    co_return;
}

}  // namespace wayfern

namespace wayfern {
bool DiscoveryServiceUdp::isRunning() const
{
    // True only while the beacon timer runs, that is, after start reached it and before stop.
    return _beaconTimer && _beaconTimer->isActive();
}
}  // namespace wayfern
