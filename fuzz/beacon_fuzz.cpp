// libFuzzer target: the beacon handler's reading of one datagram, fed arbitrary payloads.
//
// Besides what the sanitizers catch, a failure here is an accepted beacon that does not survive
// being written again the way this program writes beacons and read back, or a refusal without a
// reason: what is accepted must be exactly what a sender could have meant.
#include "features/discovery_screen/application/discovery_service_udp.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

using namespace wayfern;

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& payload)
{
    std::fprintf(stderr, "beacon_fuzz: %s\npayload: %s\n", what, payload.toHex().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Wrapped, not copied: the payload is only read.
    const QByteArray payload = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = DiscoveryServiceUdp::readBeacon(payload);
    if (const auto* refusal = std::get_if<QString>(&read)) {
        if (refusal->isEmpty()) {
            fail("a refusal without a reason", payload);
        }
        return 0;
    }
    const auto& beacon = std::get<DiscoveryServiceUdp::Beacon>(read);
    const QByteArray again = DiscoveryServiceUdp::beaconPayload(beacon.room, beacon.port, beacon.name, beacon.type);
    const auto reread = DiscoveryServiceUdp::readBeacon(again);
    const auto* same = std::get_if<DiscoveryServiceUdp::Beacon>(&reread);
    if (!same || !(*same == beacon)) {
        fail("an accepted beacon does not read back the same once written again", payload);
    }
    return 0;
}
