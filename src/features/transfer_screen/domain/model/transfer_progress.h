#pragma once

#include <QString>

namespace wayfern {

// How far the file in flight in one direction has got. Reports for one file come in order, with
// `done` never decreasing; the last one is Completed (done == size) or Interrupted.
struct TransferProgress final {
    enum class Direction { Incoming, Outgoing };
    enum class State { InFlight, Completed, Interrupted };

    Direction direction = Direction::Incoming;
    QString name;  // as sent for an outgoing file, as stored for an incoming one
    qint64 size = 0;
    // Incoming: bytes written to disk; outgoing: bytes handed to the socket.
    qint64 done = 0;
    // Since the file's header, on a monotonic clock; gives the rate between two reports.
    qint64 elapsedMs = 0;
    State state = State::InFlight;

    bool operator==(const TransferProgress&) const = default;
};

}  // namespace wayfern
