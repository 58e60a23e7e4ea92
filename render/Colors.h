#pragma once

#include "document/TransitionUnit.h"

#include <QColor>
#include <QRgb>

// A document colour (0x00BBGGRR) as an opaque Qt colour. Colours with the high byte 0x80 name
// a system colour (clBtnFace ...): they take the colours of the default desktop scheme, so a
// show looks the same on every desktop.
QRgb colorToRgb(TColor color);
inline QColor colorToQColor(TColor color)
{
    return QColor::fromRgb(colorToRgb(color));
}
