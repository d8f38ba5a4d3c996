#pragma once

#include "theme/app_theme.h"

#include <QColor>

namespace wayfern::look {

// The colour roles of the application theme.
inline const theme::ColorScheme& scheme()
{
    return theme::appTheme().scheme;
}

// The thin light-grey line of chat boxes, the input bar's top edge and the file dividers.
inline QColor hairline()
{
    return QColor(0xE0, 0xE0, 0xE0);
}

// The input field's fill: the application's screen background.
inline QColor fieldFill()
{
    return QColor::fromRgba(theme::AppTheme::kScreenBackground);
}

}  // namespace wayfern::look
