#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace wayfern {

// What the program needs to know about the Wi-Fi adapter: its IPv4 address and subnet mask as
// dotted text, each absent when no wireless adapter is up and connected. A lookup that cannot be
// made at all throws.
class NetworkInfo {
public:
    virtual ~NetworkInfo() = default;
    virtual std::optional<QString> wifiIPv4() = 0;
    virtual std::optional<QString> wifiSubnetMask() = 0;
};

// Looks at wireless interfaces only: a wired-only machine has no Wi-Fi address.
class QtNetworkInfo final : public NetworkInfo {
public:
    std::optional<QString> wifiIPv4() override;
    std::optional<QString> wifiSubnetMask() override;
};

std::shared_ptr<NetworkInfo> defaultNetworkInfo();

}  // namespace wayfern
