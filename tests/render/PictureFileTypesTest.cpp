/*
 * Checks how a file name is matched against the picture type table, and which table entries count
 * as loadable or as AVI. The parameterised test runs one name per case and compares both the
 * answer and the index passed by reference, because the two can disagree: setup.exe is refused,
 * yet its index 49 is still reported. The remaining tests look at the table, the loadable set and
 * the AVI check directly.
 */
#include "render/PictureFileTypes.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

struct TypeCase
{
    const char *name;
    bool found;
    int index; // -1: Index left unchanged
};

// GoogleTest finds this by argument-dependent lookup and shows the quoted name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const TypeCase &c, std::ostream *os)
{
    *os << '"' << c.name << '"';
}

class GetPictureFileTypeTest : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(GetPictureFileTypeTest, AnswersAndIndex)
{
    const TypeCase &c = GetParam();
    // 200 is a marker outside the expected indexes, so a case with index -1 passes only if the
    // call left the variable alone.
    std::uint8_t index = 200;
    EXPECT_EQ(GetPictureFileType(QString::fromUtf8(c.name), index), c.found);
    EXPECT_EQ(int(index), c.index < 0 ? 200 : c.index);
}

// The extension is what follows the last dot, in either case, so a.jpeg.txt is no match. A bare
// "bmp" counts as an extension too, while the dot in the folder name My.Pictures does not.
INSTANTIATE_TEST_SUITE_P(Names,
                         GetPictureFileTypeTest,
                         ::testing::Values(TypeCase {"Photo.JPEG", true, 3},
                                           TypeCase {"scan.tiff", true, 29},
                                           TypeCase {"PHOTO.JPG", true, 3},
                                           TypeCase {"bmp", true, 0},
                                           TypeCase {".bmp", true, 0},
                                           TypeCase {"bw", true, 34},
                                           TypeCase {"b", false, -1},
                                           TypeCase {"bwx", false, -1},
                                           TypeCase {"setup.exe", false, 49},
                                           TypeCase {"x.dll", false, 50},
                                           TypeCase {"saver.scr", false, 51},
                                           TypeCase {"C:\\pictures\\readme", false, -1},
                                           TypeCase {"C:\\My.Pictures\\beach", false, -1},
                                           TypeCase {"C:\\Show\\clip.AVI", true, 30},
                                           TypeCase {"a.cel", true, 52},
                                           TypeCase {"a.jpeg.txt", false, -1},
                                           TypeCase {"", false, -1}));

TEST(PictureFileTypes, TableHasOneTwoLetterEntryAndTheLoadableSet)
{
    int twoLetters = 0;
    for (const char *ext : PictureFileTypes)
        twoLetters += std::strlen(ext) == 2 ? 1 : 0;
    EXPECT_EQ(twoLetters, 1);
    // Found and loadable differ: .avi is found at index 30 but is not loadable. These 33 and the
    // 20 listed below make 53, as many as the indexes 0 to 52.
    EXPECT_EQ(LoadablePictureTypes.count(), 33u);
    for (int notLoadable :
         {4, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 26, 28, 30, 31, 32, 49, 50, 51})
        EXPECT_FALSE(LoadablePictureTypes.test(std::size_t(notLoadable))) << notLoadable;
}

TEST(PictureFileTypes, IsAviFileOnlyForAvi)
{
    EXPECT_TRUE(IsAviFile(QStringLiteral("C:\\Show\\Clip.Avi")));
    EXPECT_FALSE(IsAviFile(QStringLiteral("clip.mov")));
    EXPECT_FALSE(IsAviFile(QStringLiteral("clip.xyz")));
    for (const char *name : {"a.exe", "a.dll", "a.scr"})
        EXPECT_FALSE(IsAviFile(QString::fromLatin1(name)));
}

} // namespace
