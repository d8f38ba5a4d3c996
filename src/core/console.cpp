/*
 * Logs one unquoted line at info level through Qt's logger.
 */
#include "core/console.h"

#include <QDebug>

namespace wayfern {

void debugConsole(const QString& line)
{
    QMessageLogger().info().noquote() << line;
}

}  // namespace wayfern
