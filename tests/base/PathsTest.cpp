/*
 * Checks the helpers that cut Windows and Unix paths into parts, fold ASCII case and find a file
 * whose name is spelled differently on disk. The search tests create real files in a temporary
 * folder, ask for them in other spellings and compare the answer with the spelling on disk; an
 * empty answer means not found. The known folder stays set between calls, so the test that sets it
 * also clears it. The files rely on a file system that tells upper and lower case apart.
 */
#include "base/Paths.h"

#include "tests/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Paths, ViewsSplitAfterTheLastBackslashSlashOrColon)
{
    const struct
    {
        // The folder keeps its last separator and the extension its dot, so folder + name gives
        // the path again and base + ext the name. Only the last dot counts: x.tar.gz splits into
        // x.tar and .gz.
        const char *path, *folder, *name, *base, *ext;
    } cases[] = {
        {"C:\\Shows\\Trip\\Beach.JPG", "C:\\Shows\\Trip\\", "Beach.JPG", "Beach", ".JPG"},
        {"C:Beach.jpg", "C:", "Beach.jpg", "Beach", ".jpg"},
        {"/tmp/a/Holiday.exe", "/tmp/a/", "Holiday.exe", "Holiday", ".exe"},
        {"mixed\\dir/x.tar.gz", "mixed\\dir/", "x.tar.gz", "x.tar", ".gz"},
        {"noext", "", "noext", "noext", ""},
        {"folder\\", "folder\\", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const auto &c : cases) {
        const QString p = QString::fromUtf8(c.path);
        EXPECT_EQ(Paths::pathPart(p), QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(Paths::namePart(p), QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(Paths::baseNameWithoutExtension(p), QString::fromUtf8(c.base)) << c.path;
        EXPECT_EQ(Paths::extension(p), QString::fromUtf8(c.ext)) << c.path;
    }
}

TEST(Paths, LowerCaseIsAsciiOnly)
{
    // Ä and É stay as they are while the T between them is lowered, so two names that differ only
    // in the case of such a letter are not equal.
    EXPECT_EQ(Paths::asciiLower(QStringLiteral("ÄBC.JPG ÉTÉ")), QStringLiteral("Äbc.jpg ÉtÉ"));
    EXPECT_TRUE(
        Paths::equalsIgnoringAsciiCase(QStringLiteral("Beach.JPG"), QStringLiteral("bEACH.jpg")));
    EXPECT_FALSE(Paths::equalsIgnoringAsciiCase(QStringLiteral("Ä.jpg"), QStringLiteral("ä.jpg")));
}

TEST(Paths, FindsWindowsNamesOnDiskWithoutRegardToCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Trip/Pics")));
    TestSupport::writeFile(dir.filePath(QStringLiteral("Trip/Pics/Beach.jpg")), "x");
    // Differs from the file before it only in case, so a search that ignores case has two
    // candidates.
    TestSupport::writeFile(dir.filePath(QStringLiteral("Trip/Pics/beach.JPG")), "y");
    TestSupport::writeFile(dir.filePath(QStringLiteral("Trip/Song.MP3")), "z");
    const QString base = dir.path();

    EXPECT_EQ(Paths::findCaseInsensitive(QStringLiteral("trip\\SONG.mp3"), base),
              base + QStringLiteral("/Trip/Song.MP3"));
    // An exact match wins over a case-insensitive one.
    EXPECT_EQ(Paths::findCaseInsensitive(QStringLiteral("TRIP\\PICS\\beach.JPG"), base),
              base + QStringLiteral("/Trip/Pics/beach.JPG"));
    // The drive is dropped and the rest is looked up under base like any relative name.
    EXPECT_EQ(Paths::findCaseInsensitive(QStringLiteral("D:trip\\song.mp3"), base),
              base + QStringLiteral("/Trip/Song.MP3"));
    const QString absolute = base + QStringLiteral("/TRIP/song.mp3");
    EXPECT_EQ(Paths::findCaseInsensitive(absolute), base + QStringLiteral("/Trip/Song.MP3"));
    EXPECT_TRUE(Paths::findCaseInsensitive(QStringLiteral("trip\\missing.mp3"), base).isEmpty());
    EXPECT_TRUE(Paths::findCaseInsensitive(QString(), base).isEmpty());
}

// Names re-based onto the lower-cased show folder resolve inside the real show folder only,
// never in a look-alike folder beside it that differs only in case (another user may create
// one in a shared temporary folder); below the real folder, case is ignored as everywhere.
TEST(Paths, NamesUnderTheKnownFolderResolveInsideItOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("Holiday.9ssqAF"));
    // Spelled just like the lower-cased name of the real folder, so an ordinary exact match would
    // prefer it.
    const QString alike = dir.filePath(QStringLiteral("holiday.9ssqaf"));
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Sub")));
    ASSERT_TRUE(QDir().mkpath(alike));
    TestSupport::writeFile(real + QStringLiteral("/beach.jpg"), "real");
    TestSupport::writeFile(real + QStringLiteral("/Sub/Deep.JPG"), "real");
    TestSupport::writeFile(alike + QStringLiteral("/beach.jpg"), "swapped");
    TestSupport::writeFile(alike + QStringLiteral("/extra.jpg"), "swapped");
    // Set with a slash at the end; the case that asks for the folder itself has none and still has
    // to find it.
    Paths::setKnownFolder(real + u'/');

    // Lowers the whole path, including the folders above the show, which may not exist in that
    // spelling.
    const QString lower = Paths::asciiLower(real);
    const struct
    {
        QString name;
        QString found; // empty: not found
    } cases[] = {
        {lower + QStringLiteral("/beach.jpg"), real + QStringLiteral("/beach.jpg")},
        {lower + QStringLiteral("/BEACH.JPG"), real + QStringLiteral("/beach.jpg")},
        {real + QStringLiteral("/beach.jpg"), real + QStringLiteral("/beach.jpg")},
        {lower + QStringLiteral("/sub/deep.jpg"), real + QStringLiteral("/Sub/Deep.JPG")},
        {QStringLiteral("C:") + QString(lower).replace(u'/', u'\\') + QStringLiteral("\\beach.jpg"),
         real + QStringLiteral("/beach.jpg")},
        {lower, real},
        {lower + QStringLiteral("/extra.jpg"), QString()}, // only in the look-alike
        // Outside the known folder nothing changes.
        {dir.filePath(QStringLiteral("HOLIDAY.9SSQAF-other")), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // An expectation that doesn't stop the test, so the known folder is cleared below even
        // after a mismatch.
        EXPECT_EQ(Paths::findCaseInsensitive(c.name), c.found);
    }
    // With no known folder the file in the look-alike is found again, which shows that the setting
    // alone kept it out.
    Paths::setKnownFolder(QString());
    EXPECT_EQ(Paths::findCaseInsensitive(alike + QStringLiteral("/extra.jpg")),
              alike + QStringLiteral("/extra.jpg"));
}
