#pragma once

#include <QStringList>

// lumivue render FILE --slide N --size WxH -o OUT
// lumivue render FILE --all DIR [--size WxH]
// Loads a show (show file, show archive or free-standing show), makes the effective slide N
// (1-based) or every slide, extracts the files it needs, composes it on a new white bitmap of
// the size (the show's design size by default) and writes it: OUT in the format its extension
// names (png, bmp, jpg, ppm, tif, webp where Qt writes it; any other is refused before any
// work), DIR/slide-001.png, ... as PNG.
// Exit status 0; 1 when something could not be loaded, composed or written; 2 for a usage
// error.
int runRender(const QStringList &args);
