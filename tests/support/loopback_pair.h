#pragma once

#include "features/discovery_screen/application/ws_client.h"
#include "features/discovery_screen/application/ws_server.h"
#include "platform/connection.h"
#include "support/test_support.h"

#include <stdexcept>
#include <utility>

namespace wayfern::test {

// Two real WebSocket connections joined over loopback TCP by the program's own listener and
// client: `first` is the accepted side, `second` the connecting side.
inline std::pair<ConnectionPtr, ConnectionPtr> loopbackPair()
{
    // The accepted connection owns its socket, so the listener may go once it has handed it out.
    WsServer server;
    const int port = await(server.start());
    ConnectionPtr accepted;
    auto subscription = server.stream().listen([&](const ConnectionPtr& c) { accepted = c; });
    ConnectionPtr connecting = await(WsClient().connect(QStringLiteral("127.0.0.1"), port));
    if (!waitUntil([&] { return accepted != nullptr; })) {
        throw std::runtime_error("loopback WebSocket was not accepted");
    }
    return {accepted, connecting};
}

}  // namespace wayfern::test
