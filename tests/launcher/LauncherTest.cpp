/*
 * Runs the launcher form end to end on show programs built for each test. A show is packed by
 * zipping small files and joining the archive to a dummy player, then played by a form whose
 * PlayShow is replaced with a lambda. What exists only during the show must be captured inside
 * that lambda, since the clean-up has run by the time the launch call returns. Afterwards the
 * tests compare the recorded prompts, the window state and the temporary folder, which has to end
 * up empty after success, failure and stop alike. The last two tests play nothing and check the
 * caption and the progress arithmetic.
 */
#include "base/Prompt.h"
#include "base/StopRequest.h"
#include "launcher/Container.h"
#include "launcher/PlayFreestanding.h"

#include "LauncherFixture.h"

#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>

#include <csignal>
#include <limits>

namespace {

// Expected by two failure cases: a player with no container, and one whose container offset points
// at the end of the file.
const QString NoShow = QStringLiteral("There's no slide show attached to this program!");

struct LauncherTest : LauncherFixture
{
    // Built before the test body and so before any form. The forms are never handed it, yet their
    // messages arrive here.
    RecordingPrompt prompt;

    // A show program at 'inputs'/'name' carrying 'zip' (a path to an archive).
    QString packShow(const QString &name, const QString &zip)
    {
        // Rewritten with the same bytes on each call, so one test can pack several shows from the
        // same player file.
        TestSupport::writeFile(input(QStringLiteral("player")), QByteArray(4096, '\x7f'));
        Container::write(input(name), input(QStringLiteral("player")), "unzip-library", zip);
        return input(name);
    }

    // Joins caption and text as "caption: text", so a failure case can check both with one string,
    // such as "Whoops!: Stream read error".
    QStringList messages() const
    {
        QStringList list;
        for (const auto &m : prompt.messages)
            list << m.caption + QStringLiteral(": ") + m.text;
        return list;
    }
};

} // namespace

// Covers the whole run through Launch, which takes no path and plays the program named in the
// constructor.
TEST_F(LauncherTest, ExtractsTheStartUpFilesPlaysAndLeavesNothingBehind)
{
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    // The mix decides what the passes must pick out: Beach.jpg and clip.au have to stay in the
    // archive, while the capitals in Song.MP3 and Show.TTF must not keep those two from being
    // extracted.
    const QString zip = makeZip(QStringLiteral("show.zip"),
                                {{QStringLiteral("Holiday.sho"), "SHOW"},
                                 {QStringLiteral("Beach.jpg"), "JPEG"},
                                 {QStringLiteral("Song.MP3"), "MP3"},
                                 {QStringLiteral("bell.wav"), "WAV"},
                                 {QStringLiteral("clip.au"), "AU"},
                                 {QStringLiteral("fmod.dll"), "DLL"},
                                 {QStringLiteral("Show.TTF"), TestSupport::readFile(font)}});
    const QString program = packShow(QStringLiteral("Holiday.exe"), zip);

    TPlayFreeStandingForm form(program);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Holiday"));
    QStringList duringShow;
    QString showFileSeen;
    bool minimized = false;
    bool fontRegistered = false;
    // Locals are captured by reference and checked after Launch returns, which works because the
    // show runs inside that call.
    form.PlayShow = [&](const QString &showFile, TZipMaster &archive) {
        showFileSeen = showFile;
        duringShow = TestSupport::filesIn(form.WorkFolder);
        minimized = form.isMinimized();
        fontRegistered = QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"));
        // The player gets the copy of the archive in the work folder, not the program file. The
        // plain concatenation also relies on WorkFolder ending with a slash.
        EXPECT_EQ(archive.ZipFileName(), form.WorkFolder + Container::ArchiveName);
        // Qt's permission flags use one hexadecimal digit per class, so 0x0077 covers group and
        // others; the octal 0077 would test different bits.
        EXPECT_EQ(QFileInfo(form.WorkFolder).permissions() & 0x0077, 0) << "group/other access";
    };
    form.Launch();

    EXPECT_TRUE(prompt.messages.isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_EQ(form.EntryNames, QStringList()); // freed by the clean-up
    // Besides the start-up files the folder holds the marker, the archive copy and the unzip
    // library. The list is in character code order: the dot file, then capitals, then small
    // letters.
    EXPECT_EQ(duringShow,
              (QStringList {QStringLiteral(".lumivue-work"),
                            QStringLiteral("Holiday.sho"),
                            QStringLiteral("LMVUARC.ZIP"),
                            QStringLiteral("Show.TTF"),
                            QStringLiteral("Song.MP3"),
                            QStringLiteral("UnzDLL.dll"),
                            QStringLiteral("bell.wav"),
                            QStringLiteral("fmod.dll")}));
    EXPECT_TRUE(showFileSeen.endsWith(QStringLiteral("/Holiday.sho")));
    // The work folder takes its name from the program, followed by a dot and a suffix.
    EXPECT_TRUE(showFileSeen.startsWith(tmp + QStringLiteral("/Holiday.")));
    EXPECT_TRUE(minimized);
    EXPECT_TRUE(fontRegistered);
    // Minimized for the length of the show only; the window is back before Launch returns.
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Cleaning up..."));
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_EQ(leftInTmp(), QStringList());
}

// The player's extractions during the show leave the launcher window as the passes left it, so
// that no stale "Extracting ..." shows when the show window closes; then "Cleaning up...".
TEST_F(LauncherTest, ExtractionsDuringTheShowLeaveTheLauncherWindowAlone)
{
    const QString zip = makeZip(QStringLiteral("show.zip"),
                                {{QStringLiteral("Trip.sho"), "SHOW"},
                                 {QStringLiteral("Beach.jpg"), QByteArray(50000, 'j')}});
    TPlayFreeStandingForm form(packShow(QStringLiteral("Trip"), zip));
    QString labelAfterExtraction;
    // A bar with a minimum of 0 cannot report -1, so the check below fails if the lambda never
    // ran.
    int barAfterExtraction = -1;
    bool extracted = false;
    form.PlayShow = [&](const QString &, TZipMaster &archive) {
        // The same archive object that served the passes is reused: FSpecArgs selects the entries
        // and Extract() then writes them to the work folder. The passes left Beach.jpg out, so its
        // presence afterwards proves this call worked.
        archive.FSpecArgs = QStringList {QStringLiteral("Beach.jpg")};
        archive.Extract();
        extracted = QFile::exists(form.WorkFolder + QStringLiteral("Beach.jpg"));
        // Read here because the clean-up later changes both the label and the bar.
        labelAfterExtraction = form.Label1->text();
        barAfterExtraction = form.ProgressBar1->value();
    };
    form.Launch();
    EXPECT_TRUE(prompt.messages.isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_TRUE(extracted);
    EXPECT_EQ(labelAfterExtraction, QString());
    EXPECT_EQ(barAfterExtraction, TPlayFreeStandingForm::ProgressMaximum);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Cleaning up..."));
    EXPECT_EQ(leftInTmp(), QStringList());
}

// Holds no sound, font or library, so the first pass matches nothing. That must not count as an
// error or keep the second pass from fetching only.sho; a.png stays in the archive.
TEST_F(LauncherTest, AnArchiveWithNothingForTheFirstPassStillGivesTheShowFile)
{
    const QString zip
        = makeZip(QStringLiteral("plain.zip"),
                  {{QStringLiteral("only.sho"), "S"}, {QStringLiteral("a.png"), "P"}});
    TPlayFreeStandingForm form(packShow(QStringLiteral("plain.exe"), zip));
    QStringList duringShow;
    form.PlayShow = [&](const QString &, TZipMaster &) {
        duringShow = TestSupport::filesIn(form.WorkFolder);
    };
    form.PlayAttachedShow(input(QStringLiteral("plain.exe")));
    EXPECT_TRUE(prompt.messages.isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_EQ(duringShow,
              (QStringList {QStringLiteral(".lumivue-work"),
                            QStringLiteral("LMVUARC.ZIP"),
                            QStringLiteral("UnzDLL.dll"),
                            QStringLiteral("only.sho")}));
    EXPECT_EQ(leftInTmp(), QStringList());
}

// Each way a program can be unusable must give exactly one error prompt, no show and an empty
// temporary folder.
TEST_F(LauncherTest, FailuresShowTheirMessageAndLeaveNothingOnDisk)
{
    TestSupport::writeFile(input(QStringLiteral("notzip")), "this is not a zip archive");
    const QString corrupt = makeZip(QStringLiteral("corrupt.zip"),
                                    {{QStringLiteral("s.sho"), QByteArray(4000, 'a')}});
    // Only compressed data changes, so the archive still opens and the error comes up during
    // extraction.
    damageFirstEntry(corrupt);
    TestSupport::writeFile(input(QStringLiteral("bare")), QByteArray(4096, '\0'));
    // The container is 64 + 8 + 4 + 1 + 4 + 1 = 82 bytes long. The offset is then overwritten with
    // 82, the first position past the end, where no container can start.
    QByteArray pastEnd = container(QByteArray(64, 'p'), 1, "L", 1, "Z");
    pastEnd.replace(48, 4, le(static_cast<qint32>(pastEnd.size())));
    TestSupport::writeFile(input(QStringLiteral("pastend")), pastEnd);
    // The library length of 4 is true, but the archive length claims 1000 bytes where only the 2
    // of "PK" follow, so the read fails in the archive block.
    TestSupport::writeFile(input(QStringLiteral("short")),
                           container(QByteArray(64, 'p'), 4, "LIBR", 1000, "PK"));
    const QString one = makeZip(QStringLiteral("one.zip"),
                                {{QStringLiteral("Song.mp3"), QByteArray(1 << 20, '\0')}});
    // 200 directory entries share one stream of 1 MiB, so the archive claims 200 MiB of output
    // from a tiny file.
    TestSupport::writeFile(input(QStringLiteral("overlap.zip")),
                           overlapping(TestSupport::readFile(one), 200));
    // Used twice: packed into a program, and as the program itself. The second shows that a bare
    // archive is taken as a show, since the complaint is about missing files, not a missing show.
    TestSupport::writeFile(input(QStringLiteral("empty.zip")), emptyZip());

    const struct
    {
        QString name;
        QString program;
        // Only the start of the message. The damaged entry's text goes on with the error and its
        // code.
        QString message;
    } cases[] = {
        {QStringLiteral("missing file"),
         input(QStringLiteral("missing.exe")),
         QStringLiteral("Error: Unable to open the program file for input.")},
        {QStringLiteral("bare player"),
         input(QStringLiteral("bare")),
         QStringLiteral("Whoops!: ") + NoShow},
        {QStringLiteral("offset at the end"),
         input(QStringLiteral("pastend")),
         QStringLiteral("Whoops!: ") + NoShow},
        {QStringLiteral("archive block short"),
         input(QStringLiteral("short")),
         QStringLiteral("Whoops!: Stream read error")},
        {QStringLiteral("not an archive"),
         packShow(QStringLiteral("nz.exe"), input(QStringLiteral("notzip"))),
         QStringLiteral("Whoops!: Cannot open archive")},
        // Refused before anything is extracted.
        {QStringLiteral("overlapping entries"),
         packShow(QStringLiteral("ov.exe"), input(QStringLiteral("overlap.zip"))),
         QStringLiteral("Whoops!: Cannot open archive")},
        {QStringLiteral("archive without entries"),
         packShow(QStringLiteral("em.exe"), input(QStringLiteral("empty.zip"))),
         QStringLiteral("Whoops!: The slide show archive holds no files.")},
        {QStringLiteral("bare archive without entries"),
         input(QStringLiteral("empty.zip")),
         QStringLiteral("Whoops!: The slide show archive holds no files.")},
        {QStringLiteral("damaged entry"),
         packShow(QStringLiteral("dm.exe"), corrupt),
         QStringLiteral("Sorry: The following error occurred while attempting to extract your "
                        "slide show files:\r")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The prompt outlives the loop's forms, so without this the count of one would fail from
        // the second case on.
        prompt.messages.clear();
        TPlayFreeStandingForm form(c.program);
        bool played = false;
        form.PlayShow = [&](const QString &, TZipMaster &) { played = true; };
        form.PlayAttachedShow(c.program);
        EXPECT_FALSE(played);
        // Must be an ASSERT: first() below needs a non-empty list.
        ASSERT_EQ(prompt.messages.size(), 1) << messages().join(u'\n').toStdString();
        EXPECT_TRUE(messages().first().startsWith(c.message)) << messages().first().toStdString();
        EXPECT_EQ(prompt.messages.first().icon, Prompt::Error);
        EXPECT_EQ(leftInTmp(), QStringList());
    }
}

// Sends each signal in the middle of an extraction, then tries a stop that is already pending when
// the launcher starts.
TEST_F(LauncherTest, AStopSignalEndsTheExtractionBetweenBlocksAndCleansUp)
{
    // 48 MiB of sound, a few KiB in the archive: many blocks to extract.
    const QString zip = makeZip(QStringLiteral("slow.zip"),
                                {{QStringLiteral("Show.sho"), "SHOW"},
                                 {QStringLiteral("Long.wav"), QByteArray(48 << 20, '\0')}});
    const QString program = packShow(QStringLiteral("slow.exe"), zip);
    // Without the handlers, the default action of these signals would end the test process at
    // raise().
    StopRequest::install();

    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The request stays set until cleared. Left over from the previous signal, it would end
        // this round while the container is copied, before any block is extracted.
        StopRequest::clear();
        prompt.messages.clear();
        TPlayFreeStandingForm form(program);
        int blocks = 0;
        int blocksAfterSignal = 0;
        form.ZipMaster1.OnProgress = [&](int type, std::int64_t size, const QString &name) {
            // Blocks are counted only for type 1, as the && skips the increment for other types.
            // The signal goes out during the second block's report, so any later block lands in
            // the else branch.
            if (type == 1 && ++blocks == 2)
                ::raise(signal); // delivered to the handler before raise() returns
            else if (type == 1 && blocks > 2)
                ++blocksAfterSignal;
            // The lambda takes the place of the progress handler, so it passes the report on to
            // the form's own method.
            form.ZipMaster1Progress(type, size, name);
        };
        bool played = false;
        form.PlayShow = [&](const QString &, TZipMaster &) { played = true; };
        form.PlayAttachedShow(program);

        EXPECT_TRUE(StopRequest::raised());
        EXPECT_EQ(blocks, 2);
        EXPECT_EQ(blocksAfterSignal, 0);
        // A stop has its own error code and, unlike a failed extraction, brings up no prompt.
        EXPECT_EQ(form.ZipMaster1.ErrCode, TZipMaster::ErrStopped);
        EXPECT_FALSE(played);
        EXPECT_TRUE(prompt.messages.isEmpty()) << messages().join(u'\n').toStdString();
        EXPECT_EQ(leftInTmp(), QStringList()); // the clean-up ran
    }

    // A stop that arrives while the container is copied ends the copy: nothing stays either.
    StopRequest::raise(SIGTERM);
    prompt.messages.clear();
    TPlayFreeStandingForm form(program);
    form.PlayAttachedShow(program);
    // With no prompt shown, failed() is what tells this run from a completed one.
    EXPECT_TRUE(form.failed());
    EXPECT_TRUE(prompt.messages.isEmpty()) << messages().join(u'\n').toStdString();
    EXPECT_EQ(leftInTmp(), QStringList());
    // The request is not tied to a form, so it would also stop the copy in a later test of the
    // same process.
    StopRequest::clear();
}

TEST_F(LauncherTest, TheExtractionMessageNamesTheErrorAndItsCode)
{
    const QString zip
        = makeZip(QStringLiteral("big.zip"), {{QStringLiteral("s.sho"), QByteArray(5000, 'z')}});
    damageFirstEntry(zip);
    TPlayFreeStandingForm form(packShow(QStringLiteral("x.exe"), zip));
    form.PlayAttachedShow(input(QStringLiteral("x.exe")));
    ASSERT_EQ(prompt.messages.size(), 1);
    const QString text = prompt.messages.first().text;
    const QString head = QStringLiteral(
        "The following error occurred while attempting to extract your slide show files:\r");
    // An ASSERT because the mid() below cuts at the length of this head. The head ends with a
    // carriage return, and the error follows it directly.
    ASSERT_TRUE(text.startsWith(head));
    // The archive object keeps its message and code after the clean-up, so they can still be
    // compared here.
    EXPECT_EQ(text.mid(head.size()),
              form.ZipMaster1.Message + QStringLiteral(" error code = ")
                  + QString::number(form.ZipMaster1.ErrCode));
    // Without these two checks, an empty message with code 0 on both sides would pass the
    // comparison.
    EXPECT_NE(form.ZipMaster1.ErrCode, 0);
    EXPECT_FALSE(form.ZipMaster1.Message.isEmpty());
}

TEST_F(LauncherTest, CaptionIsTheFileNameWithoutItsLastFourCharacters)
{
    // Four characters go whatever the extension's length: "Show.jpeg" keeps its dot, and "a.b",
    // with just three, becomes empty. "Trip" has no dot and stays whole, although cutting four
    // would leave nothing. None of the paths needs to exist, as the constructor is all that runs.
    const struct
    {
        const char *file, *caption;
    } cases[] = {
        {"/x/Holiday.exe", "Holiday"},
        {"/x/Saver.scr", "Saver"},
        {"/x/Show.jpeg", "Show."},
        {"/x/a.b", ""},
        {"/x/Trip", "Trip"}, // a Linux program name without an extension
    };
    for (const auto &c : cases) {
        TPlayFreeStandingForm form(QString::fromUtf8(c.file));
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.caption)) << c.file;
        EXPECT_EQ(form.size(),
                  QSize(TPlayFreeStandingForm::ClientWidth, TPlayFreeStandingForm::ClientHeight));
    }
}

TEST_F(LauncherTest, ProgressBarRunsFromOneToItsEndForTotalsUpTo2GiB)
{
    TPlayFreeStandingForm form(QStringLiteral("/x/p.exe"));
    QProgressBar *bar = form.ProgressBar1;
    // At this total, a sum scaled by 1000 reaches about 2.1e12, far beyond 32 bits, so these cases
    // catch arithmetic that is too narrow.
    constexpr std::int64_t max32 = std::numeric_limits<qint32>::max();
    const struct
    {
        std::int64_t total;
        std::vector<std::int64_t> reports;
        // One plus the reported sum scaled to 1000 and rounded. For a total of 3 and a report of
        // 2, 2 * 1000 / 3 = 666.67 gives 667, and so 668.
        int position;
    } cases[] = {
        {1000, {}, 1},
        {1000, {500}, 501},
        {1000, {999, 1}, 1001},
        {3, {1}, 334}, // 333.33 rounds down
        {3, {2}, 668}, // 666.67 rounds up
        {2000, {1}, 2}, // 0.5 rounds up
        {max32, {max32 / 2}, 501},
        {max32, {max32 - 1}, 1001}, // 999.9999995 rounds to 1000
        {max32, {max32 / 3, max32 / 3, max32 - 2 * (max32 / 3)}, 1001},
        {0, {100, 200}, 1}, // a total of 0 never moves the bar
    };
    for (const auto &c : cases) {
        // Type 4 announces a new total, puts the bar back to 1 and clears the sum. The cases share
        // one form and depend on that reset.
        form.ZipMaster1Progress(4, c.total, QString());
        // 1000 steps on top of the starting position of 1.
        EXPECT_EQ(bar->maximum(), 1001);
        EXPECT_EQ(bar->minimum(), 0);
        for (const auto r : c.reports)
            form.ZipMaster1Progress(1, r, QStringLiteral("f"));
        EXPECT_EQ(bar->value(), c.position) << c.total;
    }
    // Type 0 announces an entry and puts its name in the label; its size is not added to the bar.
    form.ZipMaster1Progress(0, 10, QStringLiteral("Song.mp3"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Extracting Song.mp3"));
    const int before = bar->value();
    // Types 2 and 3 must leave the bar where it is.
    form.ZipMaster1Progress(2, 10, QStringLiteral("x"));
    form.ZipMaster1Progress(3, 10, QStringLiteral("x"));
    EXPECT_EQ(bar->value(), before);
}
