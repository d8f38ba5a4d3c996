#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcIcons)

namespace wayfern::theme {

// Icons come from the Material Icons font, addressed by ligature name ("computer", "send",
// "content_copy", ...): the font's shaping turns the name into the glyph, so no code points
// have to be kept in step with the font.

// The family name of the icon font, loading it on first use; empty when it cannot be found (a
// warning is logged once and icons are then drawn empty rather than as their ligature text).
QString materialIconFamily();

// The icon font at a pixel size; the default font when the icon font is missing.
QFont materialIconFont(int px);

// The glyph drawn at the requested size for every size a widget asks for (sharp on high-DPI
// screens); the disabled mode is drawn at 38 % opacity as Material does.
QIcon materialIcon(const QString& ligature, const QColor& color, int px = 24);

// One rendering, for labels: `px` logical pixels square at `devicePixelRatio`.
QPixmap materialIconPixmap(const QString& ligature, const QColor& color, int px, qreal devicePixelRatio = 1.0);

}  // namespace wayfern::theme
