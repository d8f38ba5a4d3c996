#pragma once

#include "core/timestamp.h"
#include "features/discovery_screen/domain/models/device_info.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace wayfern {

// An address a person typed to reach a peer that discovery does not list (client isolation,
// firewalls and VPNs drop beacons, but a direct connection may still get through).
struct PeerAddress final {
    // An IPv4 address in plain dotted decimal, or a host name as typed.
    QString host;
    quint16 port = 0;

    // "host:port", the name under which the connection is shown.
    QString label() const;
    // The record the transfer screen gets: named by the label, room "unknown", type "Неизвестно".
    DeviceInfo toDevice(const Timestamp& seen) const;
};

// Why typed text is not an address; each has a sentence for the person who typed it.
enum class AddressProblem {
    EmptyHost,
    HasScheme,
    HasSpace,
    HasColon,
    BadIPv4,
    BadHostName,
    EmptyPort,
    BadPort,
};

struct PeerAddressParse final {
    std::optional<PeerAddress> address;
    // Set exactly when address is not.
    std::optional<AddressProblem> problem;
    QString message;
};

// Reads a host field and a port field. Surrounding blanks are ignored. The host is an IPv4
// address (four decimal parts, each 0..255; leading zeros read as decimal) or a host name
// (dot-separated labels of letters, digits, "-" and "_", not starting or ending with "-"); a
// host made of digits and dots alone is taken as an IPv4 attempt, since no host name is all
// numeric. The port is decimal, 1..65535. Nothing is resolved or contacted.
PeerAddressParse parsePeerAddress(const QString& hostText, const QString& portText);

}  // namespace wayfern
