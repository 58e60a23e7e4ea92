// `lumivue migrate` and `lumivue verify`: a collection into bags, checked again.

#include "migrate/Migrate.h"
#include "migrate/Bag.h"
#include "migrate/Probe.h"

#include "MigrateFixture.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>

#include <csignal>

namespace {

// Migrates a folder of shows into bags with the real program, then checks the bags from several
// sides: the program's JSON lines, its own verify, `sha256sum`, the media probe and decoded
// frames. The fixture makes the inputs and supplies the command line, the report reader and a
// search for leftovers. All runs of a test write to one output folder, so later runs meet what
// earlier ones left there. One test covers a mixed collection, reruns and changed bytes, another
// kills runs midway, and a last one checks input shares and bag names without running the program.
struct MigrateTest : MigrateFixture
{
    QString out() const { return root.filePath(QStringLiteral("bags")); }

    // The small picture size keeps recording cheap, and `--wait` bounds slides that would
    // otherwise wait for a viewer. The lossless master is left out unless a test asks for it.
    QStringList migrateArgs(const QStringList &paths, bool master = false) const
    {
        QStringList args = QStringList {QStringLiteral("migrate")} + paths
            + QStringList {QStringLiteral("-o"),
                           out(),
                           QStringLiteral("--size"),
                           QStringLiteral("160x120"),
                           QStringLiteral("--wait"),
                           QStringLiteral("500")};
        if (!master)
            args << QStringLiteral("--no-master");
        return args;
    }

    // Frame 'index' of a video as 24-bit RGB, decoded by FFmpeg's own program.
    QImage frameOf(const QString &video, int index)
    {
        // Each call reuses this name, hence `-y` to overwrite. The image is loaded before
        // returning, so a later call does not disturb it. In the filter the comma is escaped
        // because FFmpeg takes a bare one as the start of the next filter; frames count from 0.
        const QString png = root.filePath(QStringLiteral("frame.png"));
        QByteArray log;
        EXPECT_EQ(TestSupport::run(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"),
                                    QStringLiteral("error"),
                                    QStringLiteral("-y"),
                                    QStringLiteral("-i"),
                                    video,
                                    QStringLiteral("-vf"),
                                    QStringLiteral("select=eq(n\\,%1)").arg(index),
                                    QStringLiteral("-frames:v"),
                                    QStringLiteral("1"),
                                    QStringLiteral("-pix_fmt"),
                                    QStringLiteral("rgb24"),
                                    png},
                                   QString(),
                                   &log),
                  0)
            << log.constData();
        // The caller compares pixels with a rendered slide in the same format.
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }

    // If the report is not valid JSON this gives an empty object, so the lookups made on it fail
    // the test instead of stopping it.
    QJsonObject report(const QString &bag) const
    {
        return QJsonDocument::fromJson(
                   TestSupport::readFile(bag + QStringLiteral("/data/report.json")))
            .object();
    }

    // What the folder holds that is not a bag or the skipped list.
    QStringList strays() const
    {
        // A name starting with a dot counts even when it is a folder, and for that hidden entries
        // have to be listed. Ordinary folders are not questioned here; whether they are real bags
        // is for verify to say.
        QStringList found;
        for (const QString &name :
             QDir(out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (name.startsWith(u'.')
                || !(QFileInfo(QDir(out()).filePath(name)).isDir() || name == u"skipped.jsonl"))
                found << name;
        return found;
    }
};

TEST_F(MigrateTest, ACollectionBecomesOneVerifiedBagPerShowWithWhatCouldNotBeCarriedOver)
{
    picture(QStringLiteral("a.png"));
    picture(QStringLiteral("b.png"), Qt::darkRed);
    const QString sho
        = show(QStringLiteral("Two.sho"), {QStringLiteral("a.png"), QStringLiteral("b.png")});
    const QString zip = archive(
        QStringLiteral("Two.zip"), sho, {QStringLiteral("a.png"), QStringLiteral("b.png")});
    const QString packed
        = pack(QStringLiteral("Packed"), sho, {QStringLiteral("a.png"), QStringLiteral("b.png")});
    const QString waiting
        = show(QStringLiteral("Wait.sho"), {QStringLiteral("a.png")}, 0, sdEnterPressed);
    const QString missing = show(QStringLiteral("Missing.sho"),
                                 {QStringLiteral("a.png"), QStringLiteral("gone.png")});
    ASSERT_TRUE(
        TestSupport::writeTestVideo(input(QStringLiteral("clip.avi")), 1, QSize(64, 48), 10));
    // The slide has 0 ms of its own; the video is expected in the report as something not carried
    // over.
    const QString video = show(QStringLiteral("Video.sho"), {QStringLiteral("clip.avi")}, 0);
    // The 5.2 show is built from LegacySlides, with the delay in whole seconds, unlike the 7.0
    // shows made by the fixture.
    ShowWriter::Show old;
    old.version = ShowWriter::Version::Lumivue52;
    old.RelocateFiles = true;
    ShowWriter::LegacySlide legacy;
    legacy.PictureName = QStringLiteral("b.png");
    legacy.DelaySeconds = 1;
    old.LegacySlides.push_back(legacy);
    ASSERT_TRUE(ShowWriter::writeFile(input(QStringLiteral("Old.sho")), old));
    const QString damaged = input(QStringLiteral("Damaged.sho"));
    TestSupport::writeFile(damaged, TestSupport::readFile(sho).left(60));
    const QString copy = input(QStringLiteral("sub/CopyOfTwo.zip"));
    // The folder has to exist before the copy, since QFile::copy does not create it. The copy has
    // the same bytes as Two.zip under another name and one level down, so it tests both the
    // descent into folders and the recognition of equal content.
    QDir().mkpath(input(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::copy(zip, copy));

    // The whole input folder is given, pictures included, and the master is asked for because its
    // frames are compared further down.
    const TestSupport::ProgramResult r = lumivue(migrateArgs({inputs}, true));
    EXPECT_EQ(r.code, 1) << r.err.constData(); // the damaged show failed for good
    // Keyed by bare file name, so inputs in different folders need different names; two alike
    // would overwrite each other here.
    QHash<QString, QJsonObject> byInput;
    for (const QJsonObject &line : lines(r.out))
        byInput.insert(QFileInfo(line.value("input").toString()).fileName(), line);

    struct Case
    {
        QString file;
        QString status;
        QStringList notCarried; // what entries report.json's list names
    };
    // Has one row for each way an input can end: done with nothing lost, done with a named loss,
    // failed, or skipped. a.png stands for the files that are no show.
    const Case cases[] = {
        {QStringLiteral("Two.sho"), "done", {}},
        {QStringLiteral("Two.zip"), "done", {}},
        {QStringLiteral("Packed"), "done", {}},
        {QStringLiteral("Old.sho"), "done", {}},
        {QStringLiteral("Wait.sho"), "done", {QStringLiteral("slides that wait for the viewer")}},
        {QStringLiteral("Missing.sho"), "done", {QStringLiteral("missing media")}},
        {QStringLiteral("Video.sho"), "done", {QStringLiteral("video slides")}},
        {QStringLiteral("Damaged.sho"), "failed", {}},
        {QStringLiteral("CopyOfTwo.zip"), "skipped", {}},
        {QStringLiteral("a.png"), "skipped", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(byInput.contains(c.file)) << r.out.constData();
        const QJsonObject line = byInput.value(c.file);
        EXPECT_EQ(line.value("status").toString(), c.status)
            << line.value("message").toString().toStdString();
        // A failed or skipped input has no bag of its own to look into.
        if (c.status != u"done")
            continue;
        const QString bag = line.value("bag").toString();
        // A bag's name ends in a hyphen and the first 12 hex digits of the SHA-256 of its input,
        // so the name follows from the content.
        EXPECT_TRUE(QFileInfo(bag).fileName().endsWith(
            u'-' + Bag::sha256Of(input(c.file == u"Packed" ? c.file : c.file)).left(12)));
        EXPECT_TRUE(Migrate::verify(bag).isEmpty())
            << Migrate::verify(bag).join(u'\n').toStdString();
        // The original byte for byte, the access copy, the media and the document.
        EXPECT_EQ(TestSupport::readFile(bag + QStringLiteral("/data/original/") + c.file),
                  TestSupport::readFile(input(c.file)));
        EXPECT_TRUE(QFile::exists(bag + QStringLiteral("/data/media/show.json")));
        // The width must be the 160 of `--size`. The master is probed next and must have as many
        // frames as the access copy, which shows that both hold the same recording.
        const MediaProbe access = MediaProbe::read(bag + QStringLiteral("/data/access.mp4"));
        EXPECT_TRUE(access.error.isEmpty());
        EXPECT_EQ(access.width, 160);
        const MediaProbe master = MediaProbe::read(bag + QStringLiteral("/data/master.mkv"));
        EXPECT_EQ(master.videoCodec, QStringLiteral("ffv1"));
        EXPECT_EQ(master.audioCodec, QStringLiteral("flac"));
        EXPECT_EQ(master.frames, access.frames);
        const QJsonObject rep = report(bag);
        QStringList named;
        for (const QJsonValue &entry : rep.value("not_carried_over").toArray())
            named << entry.toObject().value("what").toString();
        // The lists are compared whole and in order, so an unexpected extra entry fails too. For
        // the rows with an empty list this proves that no loss was reported.
        EXPECT_EQ(named, c.notCarried);
        QStringList events;
        for (const QJsonValue &e : rep.value("events").toArray())
            events << e.toObject().value("type").toString();
        // Tests that each type occurs at least once, not the order or number of the events.
        for (const char *type : {"format identification",
                                 "replication",
                                 "fixity check",
                                 "unpacking",
                                 "migration",
                                 "validation",
                                 "message digest calculation"})
            EXPECT_TRUE(events.contains(QLatin1String(type))) << type;
        // Every output measured against the engine's timeline of its recording (a waiting slide
        // included: the recording goes on after --wait).
        EXPECT_GE(rep.value("checks").toArray().size(), 4);
        EXPECT_FALSE(rep.value("timelines")
                         .toObject()
                         .value("access.mp4")
                         .toObject()
                         .value("slides")
                         .toArray()
                         .isEmpty());
        // An empty list would pass this loop unnoticed; the minimum of four checks above rules
        // that out.
        for (const QJsonValue &check : rep.value("checks").toArray())
            EXPECT_TRUE(check.toObject().value("ok").toBool());
        // The tag files anyone can check with standard tools.
        QByteArray checked;
        // Run with the bag as working directory, because the manifest names its files relative to
        // it.
        EXPECT_EQ(TestSupport::run(QStringLiteral("sha256sum"),
                                   {QStringLiteral("--quiet"),
                                    QStringLiteral("-c"),
                                    QStringLiteral("manifest-sha256.txt")},
                                   bag,
                                   &checked),
                  0)
            << checked.constData();
        // The tag file must keep the absolute path of the source, as the bag's own name holds only
        // part of it.
        const QString info
            = QString::fromUtf8(TestSupport::readFile(bag + QStringLiteral("/bag-info.txt")));
        EXPECT_TRUE(info.contains(QStringLiteral("Payload-Oxum: ")));
        EXPECT_TRUE(info.contains(QStringLiteral("External-Identifier: ")
                                  + QFileInfo(input(c.file)).absoluteFilePath()));
    }
    // The master holds the player's frames without loss: the middle of each slide is the
    // slide as composed.
    {
        const QString bag = byInput.value("Two.sho").value("bag").toString();
        const QJsonObject rep = report(bag);
        const qint64 length = rep.value("properties").toObject().value("length_ms").toInteger();
        ASSERT_EQ(length, 250 + 2 * 400); // black, then two slides of 400 ms
        for (int slide : {1, 2}) {
            const QString rendered = root.filePath(QStringLiteral("slide.png"));
            ASSERT_EQ(lumivue({QStringLiteral("render"),
                               sho,
                               QStringLiteral("--slide"),
                               QString::number(slide),
                               QStringLiteral("--size"),
                               QStringLiteral("160x120"),
                               QStringLiteral("-o"),
                               rendered})
                          .code,
                      0);
            // Takes the frame at the middle of the slide, at 30 frames a second. Slide 1: (250 + 0
            // + 200) * 30 / 1000 = 13.5, so frame 13, at about 433 ms of its span 250 to 650.
            // Slide 2: 850 * 30 / 1000 = 25.5, so frame 25, at about 833 ms of 650 to 1050.
            // Rounding down stays well inside the slide.
            const int middle = int((250 + (slide - 1) * 400 + 200) * 30 / 1000);
            const QImage frame = frameOf(bag + QStringLiteral("/data/master.mkv"), middle);
            const QImage expected = QImage(rendered).convertToFormat(QImage::Format_RGB32);
            // Fatal, because the loop reads both images at the same coordinates and would run
            // outside a smaller one.
            ASSERT_EQ(frame.size(), expected.size());
            // Each pixel is rebuilt from red, green and blue, which gives both sides the same
            // alpha, so just the visible colour counts.
            int differing = 0;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    differing += qRgb(qRed(frame.pixel(x, y)),
                                      qGreen(frame.pixel(x, y)),
                                      qBlue(frame.pixel(x, y)))
                        != qRgb(qRed(expected.pixel(x, y)),
                                qGreen(expected.pixel(x, y)),
                                qBlue(expected.pixel(x, y)));
            EXPECT_EQ(differing, 0) << "slide " << slide;
            // Two black pictures would be equal as well. The centre of the 160 x 120 slide must
            // therefore not be black, or the comparison proves nothing.
            EXPECT_NE(expected.pixel(80, 60), qRgb(0, 0, 0)) << "the slide shows its picture";
        }
    }

    // The same content twice is one bag; what is no show is listed with its reason.
    EXPECT_TRUE(byInput.value("CopyOfTwo.zip")
                    .value("message")
                    .toString()
                    .contains(QStringLiteral("same show")));
    EXPECT_TRUE(TestSupport::readFile(out() + QStringLiteral("/skipped.jsonl")).contains("a.png"));
    EXPECT_TRUE(strays().isEmpty()) << strays().join(u' ').toStdString();

    // A second run skips every complete bag; a changed byte in any payload file fails verify.
    const TestSupport::ProgramResult again = lumivue(migrateArgs({sho, zip}));
    // This run leaves the master out, unlike the first, and the bags still count as complete: both
    // inputs are recognised as already migrated, and that is a success.
    EXPECT_EQ(again.code, 0);
    for (const QJsonObject &line : lines(again.out))
        EXPECT_TRUE(line.value("message").toString().contains(QStringLiteral("already migrated")));
    const QString bag = byInput.value("Two.zip").value("bag").toString();
    // Takes one file from each part of the payload: access copy, media, report, original and show
    // document.
    for (const QString &file : {QStringLiteral("data/access.mp4"),
                                QStringLiteral("data/media/a.png"),
                                QStringLiteral("data/report.json"),
                                QStringLiteral("data/original/Two.zip"),
                                QStringLiteral("data/media/show.json")}) {
        SCOPED_TRACE(file.toStdString());
        const QString path = bag + u'/' + file;
        QByteArray bytes = TestSupport::readFile(path);
        // The byte to change is taken at size / 2, which exists only in a file that is not empty.
        ASSERT_FALSE(bytes.isEmpty());
        // Flips one bit and keeps the length, so a comparison of sizes cannot notice it; the
        // digest has to.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        TestSupport::writeFile(path, bytes);
        const TestSupport::ProgramResult v = lumivue({QStringLiteral("verify"), bag});
        EXPECT_EQ(v.code, 1) << v.out.constData();
        EXPECT_TRUE(v.out.contains(file.toUtf8())) << v.out.constData();
        // The same flip again restores the byte. The passing verify that follows shows that the
        // failure came from this byte alone, and the next file starts from an intact bag.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        TestSupport::writeFile(path, bytes);
        EXPECT_EQ(lumivue({QStringLiteral("verify"), bag}).code, 0);
    }
}

// Whatever the moment of the kill, a folder with an ordinary name in the output must be a complete
// bag, and a final run must finish the rest and clear the leftovers.
TEST_F(MigrateTest, AKilledRunLeavesNothingTheNextRunMistakesForABag)
{
    picture(QStringLiteral("a.png"));
    QStringList shows;
    for (int i = 0; i < 20; ++i) {
        // Each show its own content, so each gets a bag.
        shows << show(QStringLiteral("Show%1.sho").arg(i, 2, 10, QChar(u'0')),
                      {QStringLiteral("a.png")},
                      100 + i);
    }
    // Killed at several moments, then run to the end.
    for (int killAfterMs : {150, 600, 1500, 3000}) {
        // Started directly and not through the fixture's helper, which returns only a finished
        // result; here the process has to be stopped midway. It gets the same environment as the
        // helper's runs.
        QProcess run;
        run.setProcessEnvironment(
            TestSupport::headlessEnvironment(tmp, root.filePath(QStringLiteral("runtime"))));
        run.start(TestSupport::programPath(),
                  migrateArgs({inputs})
                      + QStringList {QStringLiteral("--jobs"), QStringLiteral("4")});
        ASSERT_TRUE(run.waitForStarted());
        // Used as a timed wait: it returns early if the run is done before the moment of the kill.
        run.waitForFinished(killAfterMs);
        // The state is checked because the run may already have ended. A process id of 0 must not
        // reach kill(), which would then signal the test's own process group.
        if (run.state() == QProcess::Running && run.processId() > 0)
            ::kill(pid_t(run.processId()), SIGKILL);
        // Waits for the end of the killed process, so that the folder is not inspected while it is
        // still running. It returns at once if the run had already finished.
        run.waitForFinished();
        // The steps it started are killed with it or end on their own; none is taken for a bag.
        for (const QString &name : QDir(out()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            SCOPED_TRACE(name.toStdString());
            // Hidden folders are not listed here, so unfinished work under a dot name is allowed
            // at this point. If the kill came before the output folder existed, the list is empty
            // and there is nothing to check.
            EXPECT_TRUE(Migrate::verify(QDir(out()).filePath(name)).isEmpty());
        }
    }
    const TestSupport::ProgramResult last = lumivue(migrateArgs({inputs}));
    // The folder also holds a.png, which is no show; skipping it must not turn the exit code into
    // a failure.
    EXPECT_EQ(last.code, 0) << last.err.constData();
    const QStringList bags = QDir(out()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // One bag per show and no more: interrupted runs have neither lost a show nor left a second
    // bag for it.
    EXPECT_EQ(bags.size(), 20);
    for (const QString &name : bags)
        EXPECT_TRUE(Migrate::verify(QDir(out()).filePath(name)).isEmpty()) << name.toStdString();
    // Leftovers were tolerated after each kill, but after a run that ends normally none may
    // remain.
    EXPECT_TRUE(strays().isEmpty()) << strays().join(u' ').toStdString();
}

TEST(MigrateShares, SharesCoverTheInputsOnceAndBagNamesAreSafe)
{
    // Three digits with leading zeros, /c/000 to /c/040, make text order equal to number order. 41
    // does not divide by 4, so the shares cannot all be of one size.
    QStringList sorted;
    for (int i = 0; i < 41; ++i)
        sorted << QStringLiteral("/c/%1").arg(i, 3, 10, QChar(u'0'));
    QStringList all;
    for (int k = 0; k < 4; ++k)
        all += Migrate::shareOf(sorted, k, 4);
    // Sorted again because this tests coverage, not which share gets which input: a lost or
    // repeated path would still show up as a difference.
    all.sort();
    EXPECT_EQ(all, sorted);
    // A single share must be the whole list in its original order, so this one is compared without
    // sorting.
    EXPECT_EQ(Migrate::shareOf(sorted, 0, 1), sorted);

    // Longer than the 12 digits a bag name takes, so the cut is tested too.
    const QString sum = QStringLiteral("0123456789abcdef0123");
    // Folder and extension are dropped, and so are leading dots, which would hide the bag. Other
    // characters become one underscore each: in "2003 (Sylt)" the space and the bracket give two
    // in a row, and the two characters of 日本 give "__".
    const std::pair<QString, QString> names[] = {
        {QStringLiteral("/x/Holiday.exe"), QStringLiteral("Holiday-0123456789ab")},
        {QStringLiteral("/x/../..hidden.sho"), QStringLiteral("hidden-0123456789ab")},
        {QStringLiteral("/x/Ferien 2003 (Sylt).zip"),
         QStringLiteral("Ferien_2003__Sylt_-0123456789ab")},
        {QStringLiteral("/x/日本.sho"), QStringLiteral("__-0123456789ab")},
    };
    for (const auto &[input, name] : names)
        EXPECT_EQ(Migrate::bagName(input, sum), name);
}

} // namespace
