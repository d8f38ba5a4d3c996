#pragma once

#include <QString>

namespace wayfern {

// Writes one plain diagnostic line to the debug console (standard error). Uses the info level
// so the line also shows in Release builds and where distributions switch debug output off.
void debugConsole(const QString& line);

}  // namespace wayfern
