/*
 * Reads the IPv4 address and netmask of the first wireless interface that is up and running,
 * scanning QNetworkInterface afresh on every call.
 */
#include "platform/network_info.h"

#include <QNetworkInterface>

namespace wayfern {

namespace {
std::optional<QNetworkAddressEntry> wifiEntry()
{
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.type() != QNetworkInterface::Wifi) {
            continue;
        }
        const auto flags = iface.flags();
        // An adapter must be both up and running; one that is up but not running is skipped.
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            // The first IPv4 entry wins, so an adapter with only IPv6 addresses yields nothing.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                return entry;
            }
        }
    }
    return std::nullopt;
}
}  // namespace

std::optional<QString> QtNetworkInfo::wifiIPv4()
{
    // Each call scans again, so the address and the mask come from separate scans.
    if (const auto entry = wifiEntry()) {
        return entry->ip().toString();
    }
    return std::nullopt;
}

std::optional<QString> QtNetworkInfo::wifiSubnetMask()
{
    if (const auto entry = wifiEntry()) {
        return entry->netmask().toString();
    }
    return std::nullopt;
}

std::shared_ptr<NetworkInfo> defaultNetworkInfo()
{
    return std::make_shared<QtNetworkInfo>();
}

}  // namespace wayfern
