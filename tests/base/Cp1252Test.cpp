/*
 * Converts between code page 1252 and Unicode in both directions, for all 256 bytes and for
 * characters that have no byte.
 */
#include "base/Cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252, EveryByteMapsAndRoundTrips)
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    const QString text = cp1252ToUnicode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(unicodeToCp1252(text), all);

    // Bytes without a character of their own, such as 0x81, become the code point of the same
    // number, so nothing is lost on the way back.
    const struct
    {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {
        {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x85, 0x2026}, {0x8A, 0x0160},
        {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x92, 0x2019}, {0x96, 0x2013},
        {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xAB, 0x00AB},
        {0xB6, 0x00B6}, {0xBB, 0x00BB}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text.at(c.byte).unicode(), c.unicode) << int(c.byte);
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    EXPECT_EQ(unicodeToCp1252(QStringLiteral("a€\u0100\u4e2d")), QByteArray("a\x80??"));
}
