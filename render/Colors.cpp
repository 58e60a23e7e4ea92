/*
 * Turns a 0x00BBGGRR document colour into an opaque Qt colour, after looking system colours up in
 * a fixed table.
 */
#include "render/Colors.h"

#include <array>

QRgb colorToRgb(TColor color)
{
    // The default system colours, COLOR_SCROLLBAR (0) to COLOR_MENUBAR (30), as 0x00BBGGRR.
    static constexpr std::array<TColor, 31> System
        = {0xC8C8C8, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
           0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
           0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
           0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xD77800, 0xC8D0D4};
    if ((color & 0xFF000000u) == 0x80000000u) {
        const TColor index = color & 0xFFu;
        // 0x8000000F picks entry 15, 0xC8D0D4: red 212, green 208, blue 200. An index past 30
        // gives black.
        color = index < System.size() ? System[index] : 0;
    }
    return qRgb(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}
