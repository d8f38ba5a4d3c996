#pragma once

#include "features/transfer_screen/domain/model/file_entry.h"

#include <QString>

#include <memory>
#include <variant>

namespace wayfern {

// One chat text received from the peer. A sent text produces no event.
struct TextEvent final {
    QString text;
};

// One file received (isOutgoing false, path in the receive directory) or sent (isOutgoing true,
// path where the sent file lies). The entry is shared and may later be changed in place.
struct FileEvent final {
    std::shared_ptr<FileEntry> entry;
};

using TransferEvent = std::variant<TextEvent, FileEvent>;

}  // namespace wayfern
