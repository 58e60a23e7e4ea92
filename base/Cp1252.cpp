/*
 * Converts Windows-1252 bytes to QString and back, one byte to one UTF-16 unit, so both directions
 * keep the length. Decoding indexes the table of the 0x80..0x9F block and encoding searches that
 * same table, which makes encoding the inverse of decoding for every byte.
 */
#include "base/Cp1252.h"

#include <array>

namespace {

// 0x80..0x9F; everything else is Latin-1.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QChar cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return QChar(high[byte - 0x80]);
    return QChar(char16_t(byte));
}

QString cp1252ToUnicode(const char *data, qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = cp1252ToUnicode(static_cast<unsigned char>(data[i]));
    return text;
}

QString cp1252ToUnicode(const QByteArray &bytes)
{
    return cp1252ToUnicode(bytes.constData(), bytes.size());
}

QByteArray unicodeToCp1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(static_cast<char>(u));
            continue;
        }
        // The index found is turned back into a byte: U+20AC sits at index 0 and becomes 0x80.
        // U+0080 is not in the table and stays '?'; a character above U+FFFF is two units and
        // gives two of them.
        char found = '?';
        for (std::size_t i = 0; i < high.size(); ++i) {
            if (high[i] == u) {
                found = static_cast<char>(0x80 + i);
                break;
            }
        }
        bytes.append(found);
    }
    return bytes;
}
