#include "WorkFolder.h"

#include "LauncherFixture.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using WorkFolderTest = LauncherFixture;

TEST_F(WorkFolderTest, WorkFoldersArePrivateAndNeverShared)
{
    EXPECT_EQ(GetTempFolder(), tmp + u'/');
    const QString a = CreateWorkFolder(QStringLiteral("Holiday"));
    const QString b = CreateWorkFolder(QStringLiteral("Holiday"));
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

TEST_F(WorkFolderTest, DeleteFolderFilesDeletesReadOnlyFilesAndKeepsDotFilesAndFolders)
{
    const QString folder = CreateWorkFolder(QStringLiteral("w"));
    TestSupport::writeFile(folder + QStringLiteral("plain.jpg"), "a");
    TestSupport::writeFile(folder + QStringLiteral("locked.mp3"), "b");
    QFile::setPermissions(folder + QStringLiteral("locked.mp3"), QFile::ReadOwner);
    TestSupport::writeFile(folder + QStringLiteral(".keep"), "c");
    QDir().mkdir(folder + QStringLiteral("sub"));
    TestSupport::writeFile(folder + QStringLiteral("sub/inner"), "d");
    TestSupport::writeFile(input(QStringLiteral("outside")), "e");
    ASSERT_TRUE(QFile::link(input(QStringLiteral("outside")), folder + QStringLiteral("link")));

    DeleteFolderFiles(folder + QStringLiteral("ignored-name-part"));

    EXPECT_EQ(TestSupport::filesIn(folder), QStringList{QStringLiteral(".keep")});
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("sub/inner")));
    EXPECT_EQ(TestSupport::readFile(input(QStringLiteral("outside"))), QByteArray("e"));
    // The folder cannot go while a dot file is in it.
    EXPECT_FALSE(QDir().rmdir(folder));
}
