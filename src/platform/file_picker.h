#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace wayfern {

// The native file-open dialog with multiple selection. Injected, because a real dialog blocks
// an offscreen test and cannot be driven from one.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen files in the order the dialog gives them, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QStringList>> pickFiles() = 0;
};

}  // namespace wayfern
