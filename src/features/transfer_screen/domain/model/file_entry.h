#pragma once

#include <QString>

namespace wayfern {

// One sent or received file. Entries are shared (std::shared_ptr) between the service, the
// controller and the files tab; `path` and `isSaved` are changed in place on that one object by
// the download button and by auto-save, and nothing announces the change.
struct FileEntry final {
    QString name;  // for a received file always a bare file name
    QString path;
    bool isOutgoing = false;
    bool isSaved = false;

    // Shown as a picture rather than a file row: the name ends in .png, .jpg, .jpeg, .gif or
    // .webp, in any letter case.
    bool isImage() const;
};

}  // namespace wayfern
