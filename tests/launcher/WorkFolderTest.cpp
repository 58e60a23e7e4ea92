#include "launcher/WorkFolder.h"

#include "base/Paths.h"

#include "LauncherFixture.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using WorkFolderTest = LauncherFixture;

TEST_F(WorkFolderTest, WorkFoldersArePrivateAndNeverShared)
{
    EXPECT_EQ(GetTempFolder(), tmp + u'/');
    const QString a = createWorkFolder(QStringLiteral("Holiday"));
    const QString b = createWorkFolder(QStringLiteral("Holiday"));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(tmp + QStringLiteral("/Holiday.")));
    EXPECT_TRUE(a.endsWith(u'/'));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A $TMPDIR that cannot be used falls back to /tmp.
    qputenv("TMPDIR", (tmp + QStringLiteral("/does-not-exist")).toLocal8Bit());
    EXPECT_EQ(GetTempFolder(), QStringLiteral("/tmp/"));
}

TEST_F(WorkFolderTest, DeleteFolderFilesDeletesReadOnlyAndDotFilesAndKeepsFolders)
{
    const QString folder = createWorkFolder(QStringLiteral("w"));
    TestSupport::writeFile(folder + QStringLiteral("plain.jpg"), "a");
    TestSupport::writeFile(folder + QStringLiteral("locked.mp3"), "b");
    QFile::setPermissions(folder + QStringLiteral("locked.mp3"), QFile::ReadOwner);
    TestSupport::writeFile(folder + QStringLiteral(".keep"), "c");
    QDir().mkdir(folder + QStringLiteral("sub"));
    TestSupport::writeFile(folder + QStringLiteral("sub/inner"), "d");
    TestSupport::writeFile(input(QStringLiteral("outside")), "e");
    ASSERT_TRUE(QFile::link(input(QStringLiteral("outside")), folder + QStringLiteral("link")));

    DeleteFolderFiles(folder + QStringLiteral("ignored-name-part"));

    // Every file the run made goes, dot files (the marker among them) included.
    EXPECT_EQ(TestSupport::filesIn(folder), QStringList());
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("sub/inner")));
    EXPECT_EQ(TestSupport::readFile(input(QStringLiteral("outside"))), QByteArray("e"));
    QDir(folder + QStringLiteral("sub")).removeRecursively();
    RemoveWorkFolder(folder);
    EXPECT_EQ(leftInTmp(), QStringList());
}

namespace {

// What a run killed before its clean-up leaves: a folder named like a work folder, with the
// marker and some files, whose lock nobody holds.
QString leaveStaleFolder(const QString &tmp, const QString &name)
{
    const QString folder = tmp + u'/' + name + u'/';
    QDir().mkpath(folder);
    TestSupport::writeFile(folder + WorkFolderMarker, "x");
    TestSupport::writeFile(folder + QStringLiteral("Show.sho"), "show");
    TestSupport::writeFile(folder + QStringLiteral(".hidden"), "dot");
    return folder;
}

} // namespace

TEST_F(WorkFolderTest, StaleWorkFoldersOfKilledRunsGoAndNothingElseIsTouched)
{
    // A live run's folder and a killed run's folder (lock free). The live folder's lock is held
    // through another open file, so it stops this process's sweep as it stops another's.
    const QString live = createWorkFolder(QStringLiteral("Live"));
    ASSERT_FALSE(live.isEmpty());
    EXPECT_TRUE(QFile::exists(live + WorkFolderMarker));
    TestSupport::writeFile(live + QStringLiteral("Show.sho"), "live");
    leaveStaleFolder(tmp, QStringLiteral("Holiday.a1B2c3"));

    // Look-alikes that are not ours in every respect stay.
    const QString noMarker = tmp + QStringLiteral("/Other.q1w2e3/");
    QDir().mkpath(noMarker);
    TestSupport::writeFile(noMarker + QStringLiteral("keep"), "k");
    leaveStaleFolder(tmp, QStringLiteral("Holiday.toolong7")); // not six characters
    leaveStaleFolder(tmp, QStringLiteral("Holiday.a-b_c3")); // not letters and digits
    const QString markerLink = tmp + QStringLiteral("/Link.z9y8x7/");
    QDir().mkpath(markerLink);
    TestSupport::writeFile(input(QStringLiteral("marker")), "m");
    ASSERT_TRUE(QFile::link(input(QStringLiteral("marker")), markerLink + WorkFolderMarker));
    const QString target = leaveStaleFolder(inputs, QStringLiteral("Target.a1a1a1"));
    ASSERT_TRUE(QFile::link(target.chopped(1), tmp + QStringLiteral("/Linked.b2b2b2")));
    const QString withFolder = leaveStaleFolder(tmp, QStringLiteral("Nested.c3c3c3"));
    QDir().mkpath(withFolder + QStringLiteral("sub"));
    TestSupport::writeFile(withFolder + QStringLiteral("sub/inner"), "i");

    // The next run sweeps as it creates its own folder.
    const QString next = createWorkFolder(QStringLiteral("Next"));
    ASSERT_FALSE(next.isEmpty());

    QStringList expected {Paths::namePart(live.chopped(1)),
                          Paths::namePart(next.chopped(1)),
                          QStringLiteral("Holiday.a-b_c3"),
                          QStringLiteral("Holiday.toolong7"),
                          QStringLiteral("Link.z9y8x7"),
                          QStringLiteral("Linked.b2b2b2"),
                          QStringLiteral("Nested.c3c3c3"),
                          QStringLiteral("Other.q1w2e3")};
    QStringList left = leftInTmp();
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(TestSupport::readFile(live + QStringLiteral("Show.sho")), QByteArray("live"));
    EXPECT_TRUE(QFile::exists(noMarker + QStringLiteral("keep")));
    EXPECT_TRUE(QFile::exists(input(QStringLiteral("marker"))));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("Show.sho")));
    // Only the files of a stale folder go, never what lies in its sub-folders.
    EXPECT_EQ(TestSupport::filesIn(withFolder), QStringList());
    EXPECT_TRUE(QFile::exists(withFolder + QStringLiteral("sub/inner")));

    // Once the live run has cleaned up, nothing of it is left.
    RemoveWorkFolder(live);
    RemoveWorkFolder(next);
    EXPECT_FALSE(QFile::exists(live));
}
