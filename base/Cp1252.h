#pragma once

#include <QByteArray>
#include <QString>

// Windows-1252 text, as every name and caption in a show file is stored. The five byte values
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same value, as the system's own conversion of this code page does, so every byte round-trips.
QString cp1252ToUnicode(const QByteArray &bytes);
QString cp1252ToUnicode(const char *data, qsizetype size);
QChar cp1252ToUnicode(unsigned char byte);

// The inverse; characters outside the code page become '?'.
QByteArray unicodeToCp1252(const QString &text);
