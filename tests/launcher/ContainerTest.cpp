/*
 * Checks how a library and an archive are attached behind a player program and taken out again.
 * The offset of the attached part is kept in a word inside the player's header; readOffset returns
 * it and leaves the file positioned there, and extractBlocks reads on from that position, so the
 * two have to be called in that order. Each block is a length followed by its bytes, the library
 * first. Failures arrive as a LauncherError, and what was written before one stays on disk.
 */
#include "launcher/Container.h"

#include "LauncherFixture.h"

using ContainerTest = LauncherFixture;

// The files already there are 1000 bytes long and the new blocks only 13 and 26, so the comparison
// fails unless the old contents are truncated. The bytes appended after the archive show that its
// length, not the end of the file, decides where reading stops.
TEST_F(ContainerTest, BlocksAreWrittenByteForByteOverExistingFiles)
{
    const QByteArray lib("library-bytes");
    const QByteArray zip("zip-archive-bytes-and-more");
    QByteArray bytes = container(QByteArray(100, 'p'), lib.size(), lib, zip.size(), zip);
    bytes.append("trailing data is not read");
    TestSupport::writeFile(input(QStringLiteral("show.exe")), bytes);

    const QString out = input(QStringLiteral("out/"));
    QDir().mkpath(out);
    TestSupport::writeFile(out + Container::UnzipLibraryName, QByteArray(1000, 'o'));
    TestSupport::writeFile(out + Container::ArchiveName, QByteArray(1000, 'o'));

    QFile file(input(QStringLiteral("show.exe")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 offset = Container::readOffset(file);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(file.pos(), 100);
    Container::extractBlocks(file, out);
    EXPECT_EQ(TestSupport::readFile(out + Container::UnzipLibraryName), lib);
    EXPECT_EQ(TestSupport::readFile(out + Container::ArchiveName), zip);
}

// An offset counts if it is at least 64 and less than the file size, so 999 of 1000 passes and
// 1000 does not.
TEST_F(ContainerTest, OffsetsOutsideTheFileOrBelowAHeaderHoldNoContainer)
{
    const struct
    {
        qint64 offset, size;
        bool holds;
    } cases[] = {
        {0, 1000, false}, // a bare player
        {-5, 1000, false}, // negative
        {63, 1000, false}, // inside the header
        {64, 1000, true}, // smallest possible
        {999, 1000, true}, // last byte
        {1000, 1000, false}, // at the end
        {1001, 1000, false}, // past the end
    };
    for (const auto &c : cases)
        EXPECT_EQ(Container::holdsContainer(c.offset, c.size), c.holds) << c.offset;

    // A file too short to carry the word at all.
    TestSupport::writeFile(input(QStringLiteral("tiny")), "MZ");
    EXPECT_FALSE(Container::hasAttachedShow(input(QStringLiteral("tiny"))));
}

// The lengths stored here are independent of the data that follows. With 3 and 50 the library is
// complete and the archive has only ten bytes left to read, so the error comes after the library
// was written.
TEST_F(ContainerTest, ShortOrNegativeBlocksAreReadErrorsAfterWhatWasWritten)
{
    const QByteArray lib("LIB");
    const struct
    {
        const char *name;
        qint32 l1;
        qint32 l2;
        QByteArray zip;
        bool libWritten;
    } cases[] = {
        {"archive longer than the rest", 3, 50, QByteArray("only-ten!!"), true},
        {"archive length negative", 3, -1, QByteArray("x"), true},
        {"library longer than the rest", 500, 1, QByteArray("x"), false},
        {"library length negative", -3, 1, QByteArray("x"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::writeFile(input(QStringLiteral("bad.exe")),
                               container(QByteArray(64, 'p'), c.l1, lib, c.l2, c.zip));
        // Named after both lengths, so each case has its own folder and a library from an earlier
        // case cannot satisfy the existence check.
        const QString out = input(QStringLiteral("bad-") + QString::number(c.l1) + u'_'
                                  + QString::number(c.l2) + u'/');
        QDir().mkpath(out);
        QFile file(input(QStringLiteral("bad.exe")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Container::readOffset(file);
        try {
            Container::extractBlocks(file, out);
            ADD_FAILURE() << "no error";
        } catch (const LauncherError &e) {
            EXPECT_EQ(e.text(), Container::ReadErrorText);
        }
        // A length of 500 still leaves a library file behind, though an incomplete one, because
        // the file is created before the data runs out. A length of -3 is refused before any file
        // is created.
        EXPECT_EQ(QFile::exists(out + Container::UnzipLibraryName), c.libWritten || c.l1 > 0);
        if (c.libWritten) {
            EXPECT_EQ(TestSupport::readFile(out + Container::UnzipLibraryName), lib);
        }
    }
}

// The target folder is not created on demand, so callers have to make it first.
TEST_F(ContainerTest, AFolderThatCannotTakeTheFilesIsACreateError)
{
    TestSupport::writeFile(input(QStringLiteral("ok.exe")),
                           container(QByteArray(64, 'p'), 1, "L", 1, "Z"));
    QFile file(input(QStringLiteral("ok.exe")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Container::readOffset(file);
    try {
        Container::extractBlocks(file, input(QStringLiteral("missing-folder/")));
        ADD_FAILURE() << "no error";
    } catch (const LauncherError &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Cannot create file \""))) << e.what();
    }
}

TEST_F(ContainerTest, WriterAppendsTheContainerAndRecordsItsOffset)
{
    QByteArray player(5000, '\0');
    // The values wrap and repeat only every 256 bytes, so shifted or altered player bytes would
    // show up in the comparison.
    for (int i = 0; i < player.size(); ++i)
        player[i] = static_cast<char>(i * 7);
    TestSupport::writeFile(input(QStringLiteral("player")), player);
    TestSupport::writeFile(input(QStringLiteral("a.zip")), "PK-archive");

    Container::write(input(QStringLiteral("show")),
                     input(QStringLiteral("player")),
                     "UNZ",
                     input(QStringLiteral("a.zip")));
    const QByteArray out = TestSupport::readFile(input(QStringLiteral("show")));
    ASSERT_EQ(out.size(), 5000 + 8 + 4 + 3 + 4 + 10);
    // The player is copied unchanged except for the four bytes at 48, which receive its own
    // length, 5000, as the offset of what follows.
    QByteArray expectedPlayer = player;
    expectedPlayer.replace(48, 4, le(5000));
    EXPECT_EQ(out.left(5000), expectedPlayer);
    // Eight bytes at 5000 come before the first length, so the library starts at 5012 and the
    // archive's length at 5012 + 3 = 5015.
    EXPECT_EQ(out.mid(5008, 4), le(3));
    EXPECT_EQ(out.mid(5012, 3), QByteArray("UNZ"));
    EXPECT_EQ(out.mid(5015, 4), le(10));
    EXPECT_EQ(out.mid(5019), QByteArray("PK-archive"));
    EXPECT_TRUE(QFileInfo(input(QStringLiteral("show"))).isExecutable());
    EXPECT_TRUE(Container::hasAttachedShow(input(QStringLiteral("show"))));
}
