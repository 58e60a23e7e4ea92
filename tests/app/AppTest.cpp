// The program end to end: packed shows run as their own executables, headless.

#include "document/ShowWriter.h"
#include "launcher/Container.h"
#include "launcher/ProgramImage.h"

#include "../launcher/LauncherFixture.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <limits>

namespace {

// A finished run with its output decoded to text, so that tests can search it with QString. The
// code is the program's exit status, or -1 when the run did not start, crashed or passed its time
// limit.
struct Result
{
    int code;
    QString out;
    QString err;
};

// Adds the running of real processes to the launcher fixture. The helpers build on each other:
// writeShow() makes a show file, packLongShow() packs one that cannot end by itself during a test,
// and startPlaying() runs such a show and finds its work folder. The inherited leftInTmp() is what
// most tests end with, to see that a run removed what it unpacked.
struct AppTest : LauncherFixture
{
    // Headless, with the temporary folder of the test.
    QProcessEnvironment environment()
    {
        return TestSupport::headlessEnvironment(tmp, root.filePath(QStringLiteral("runtime")));
    }

    Result runProgram(const QString &program, const QStringList &args = {})
    {
        // The environment is built anew for each run, so a change one test makes to its own copy
        // does not reach another run. Output is read as UTF-8, whatever the locale; runHere() uses
        // the local encoding instead.
        const TestSupport::ProgramResult r = TestSupport::runProgram(program, args, environment());
        return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
    }

    QString lumivue() const { return TestSupport::programPath(); }

    // A show file in the inputs folder whose slides show 'pictures' (names only) for
    // 'milliseconds' each.
    QString writeShow(const QString &name, const QStringList &pictures, int milliseconds = 300)
    {
        ShowWriter::Show show;
        show.RelocateFiles = true;
        for (const QString &picture : pictures) {
            ShowWriter::ItemisedSlide slide;
            slide.PictureName = picture;
            slide.Additional_Time = milliseconds;
            show.Slides.push_back(slide);
        }
        // A function that returns a value cannot use ASSERT_TRUE, so a failed write is only
        // recorded here and the path is returned all the same. Callers that must not go on after a
        // failure check HasFailure() themselves.
        EXPECT_TRUE(ShowWriter::writeFile(input(name), show));
        return input(name);
    }

    // A free-standing show of one ten-minute slide, packed from Long.sho and Long.png.
    QString packLongShow(Qt::GlobalColor colour)
    {
        writeShow(QStringLiteral("Long.sho"), {QStringLiteral("Long.png")}, 600000);
        QImage picture(32, 24, QImage::Format_RGB32);
        // The fill colour is the only thing that differs between the tests' long shows; the size
        // is kept small so that packing and drawing take little time.
        picture.fill(colour);
        EXPECT_TRUE(picture.save(input(QStringLiteral("Long.png"))));
        const QString packed = input(QStringLiteral("Long"));
        // Packing is checked with EXPECT for the same reason as in writeShow(): the function
        // returns a path. Tests that start the result call ASSERT_FALSE(HasFailure()) right after,
        // or they would wait for a program that was never made.
        EXPECT_EQ(runProgram(lumivue(),
                             {QStringLiteral("pack"),
                              QStringLiteral("--show"),
                              input(QStringLiteral("Long.sho")),
                              input(QStringLiteral("Long.png")),
                              QStringLiteral("-o"),
                              packed})
                      .code,
                  0);
        return packed;
    }

    // Work folders in $TMPDIR that hold the packed show file: runs that are playing.
    QStringList playingFolders() const
    {
        // A work folder alone does not mean that a show plays, because commands such as info make
        // one as well. The folder counts once LMVUFSS.BLD is in it, the name under which pack
        // stores the show file as the first entry of the archive.
        QStringList folders;
        for (const QString &folder : leftInTmp()) {
            if (QFile::exists(tmp + u'/' + folder + QStringLiteral("/LMVUFSS.BLD")))
                folders << folder;
        }
        return folders;
    }

    // Starts 'program' and waits until one more run plays than before; returns its folder.
    QString startPlaying(QProcess &process, const QString &program)
    {
        // The snapshot has to be taken before the process starts. Taken later, it could already
        // hold the new run's folder, which would then never be recognised as new, and the wait
        // would run to its end.
        const QStringList before = playingFolders();
        process.setProcessEnvironment(environment());
        process.start(program, {});
        EXPECT_TRUE(process.waitForStarted(10000));
        // At most 400 rounds of 50 ms, about 20 seconds. waitForFinished() serves as the pause
        // between looks at the folder; it also returns at once if the program has ended, so a show
        // that dies early does not cost the whole wait.
        for (int i = 0; i < 400; ++i) {
            process.waitForFinished(50);
            for (const QString &folder : playingFolders()) {
                if (!before.contains(folder))
                    return folder;
            }
        }
        // The failure is recorded without leaving the test, and the null string tells the caller.
        // Tests therefore assert that the returned folder is not empty before they use it in a
        // path.
        ADD_FAILURE() << "the show did not start";
        return QString();
    }

    // Runs the bare program in the inputs folder, so that names can be given as a user would.
    Result runHere(const QStringList &args)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        // With the inputs folder as the working directory, a test can pass "Trip" or "./photo.jpg"
        // and check that messages repeat exactly that spelling, or pass a name that begins with a
        // dash. runProgram() sets no working directory, so its callers give full paths for files
        // that exist.
        process.setWorkingDirectory(inputs);
        process.start(lumivue(), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }
};

} // namespace

TEST_F(AppTest, APackedShowRunsAsItsOwnProgramAndLeavesNothingBehind)
{
    // The show file is only a header: the byte 0x0e, which is 14, then the 14 characters of
    // "Brightfold 2.0", padded with zeros to 43 bytes. The literal is split after the escape
    // because B is a hexadecimal digit, and "\x0eB" would be read as one longer escape.
    const QString zip = makeZip(QStringLiteral("show.zip"),
                                {{QStringLiteral("Trip.sho"),
                                  QByteArray("\x0e"
                                             "Brightfold 2.0")
                                      .leftJustified(43, '\0')},
                                 {QStringLiteral("a.jpg"), QByteArray(100000, 'j')},
                                 {QStringLiteral("b.mp3"), "MP3"}});
    const QString packed = input(QStringLiteral("Trip"));
    Result r = runProgram(lumivue(),
                          {QStringLiteral("pack"),
                           QStringLiteral("--runtime"),
                           QStringLiteral("system"),
                           QStringLiteral("--archive"),
                           zip,
                           QStringLiteral("-o"),
                           packed});
    // The rest of the test reads and runs the packed file, so a failed pack ends it here, with the
    // program's own message.
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Bytes 48 to 51 of a packed file hold, in little-endian order, the offset at which the show
    // begins. With --runtime system the program part is the stripped player, so that offset equals
    // the stripped size.
    EXPECT_EQ(TestSupport::readFile(packed).mid(48, 4),
              le(static_cast<qint32>(ProgramImage::stripped(lumivue()).size())));

    // It reads no command line, and hands none to Qt.
    for (const QStringList &args :
         {QStringList {QStringLiteral("--help")},
          QStringList {QStringLiteral("-platform"), QStringLiteral("x")},
          QStringList {QStringLiteral("-style=nothing"), QStringLiteral("-reverse")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // Each of these arguments would show if it were read: --help would print a usage text, and
        // Qt would refuse to start on a platform named x. Exit status 0 with both channels empty
        // means that the show just played.
        r = runProgram(packed, args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(leftInTmp(), QStringList());
    }

    // The bare program plays the same file from the command line.
    r = runProgram(lumivue(), {QStringLiteral("play"), packed});
    // Here the arguments do count: the same packed file is opened as data by a separate player,
    // and its own program part is not what runs. The work folder has to be gone in this case as
    // well.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(leftInTmp(), QStringList());
}

// The program a free-standing show begins with: the portable runtime's head found beside the
// packing program (the default), or a stripped copy of the program itself, which is all a show
// needs of it (no symbols, no debugging information).
TEST_F(AppTest, PackPutsThePortableRuntimeOrAStrippedPlayerBeforeTheShow)
{
    // The picture's content is just the text JPEG, which no decoder accepts. That is enough here,
    // because the test is about the program bytes in front of the show and pack takes the file as
    // it is.
    const QString show = writeShow(QStringLiteral("Trip.sho"), {QStringLiteral("Beach.jpg")});
    TestSupport::writeFile(input(QStringLiteral("Beach.jpg")), "JPEG");
    const QByteArray stripped = ProgramImage::stripped(lumivue());
    // The size is asserted first because the next checks read the header at fixed places; mid() on
    // a shorter array would return fewer bytes and give a confusing comparison.
    ASSERT_GT(stripped.size(), 64);
    EXPECT_LT(stripped.size(), QFileInfo(lumivue()).size());
    // Bytes 60 and 61 are the section header count in a 64-bit ELF header, so two zero bytes mean
    // that the stripped image has no section table.
    EXPECT_EQ(stripped.mid(60, 2), QByteArray(2, '\0')); // no section headers

    // Two copies of the program: one with a runtime's head beside it, as a build or an install
    // has it, one without.
    QDir(root.path()).mkpath(QStringLiteral("with/bin"));
    QDir(root.path()).mkpath(QStringLiteral("with/runtime"));
    QDir(root.path()).mkpath(QStringLiteral("without/bin"));
    // Both copies sit in a bin folder, and the runtime's head goes into a runtime folder next to
    // bin. Where the program lies therefore decides what pack finds, and running lumivue() itself
    // would make the result depend on the build tree.
    const QString with = root.filePath(QStringLiteral("with/bin/lumivue"));
    const QString without = root.filePath(QStringLiteral("without/bin/lumivue"));
    ASSERT_TRUE(QFile::copy(lumivue(), with));
    ASSERT_TRUE(QFile::copy(lumivue(), without));
    // The head is the stripped player with 26 more bytes at its end. It still begins with a valid
    // program header, while its size differs from that of the stripped player, so the offset word
    // at byte 48 tells which of the two pack has used.
    const QByteArray head = stripped + QByteArray("a stand-in for the runtime");
    TestSupport::writeFile(root.filePath(QStringLiteral("with/runtime/lumivue-portable")), head);

    const QString out = input(QStringLiteral("Out"));
    // One row of the table: which copy of the program packs, the runtime option it gets, and what
    // has to come out. A null message demands an empty standard error, which is why the test below
    // asks isNull() and not isEmpty().
    struct Case
    {
        QString program;
        QStringList runtime;
        int code;
        QByteArray programPart; // empty when nothing is written
        QString message; // null when nothing is said
    } cases[] = {
        {with, {}, 0, head, QString()},
        {with, {QStringLiteral("--runtime"), QStringLiteral("portable")}, 0, head, QString()},
        {with, {QStringLiteral("--runtime"), QStringLiteral("system")}, 0, stripped, QString()},
        {without,
         {},
         0,
         stripped,
         QStringLiteral("warning: no portable runtime beside \"") + without
             + QStringLiteral(
                 "\" (made by make portable): the show plays only where Lumivue is installed")},
        {without,
         {QStringLiteral("--runtime"), QStringLiteral("portable")},
         1,
         {},
         QStringLiteral("There is no portable runtime beside")},
        {without, {QStringLiteral("--runtime"), QStringLiteral("system")}, 0, stripped, QString()},
        {with,
         {QStringLiteral("--runtime"), QStringLiteral("static")},
         2,
         {},
         QStringLiteral("portable or system")},
    };
    // The rows separate a request from a default. Without a runtime beside it, the default falls
    // back to the stripped player with a warning and status 0, while an explicit --runtime
    // portable fails with status 1. An unknown value such as static is a usage error with status
    // 2, even where a runtime exists.
    for (const Case &c : cases) {
        const QStringList args
            = QStringList {QStringLiteral("pack"), QStringLiteral("--show"), show} + c.runtime
            + QStringList {input(QStringLiteral("Beach.jpg")), QStringLiteral("-o"), out};
        SCOPED_TRACE((c.program + u' ' + args.join(u' ')).toStdString());
        // All rows write to the same path. A file left by the row before would make the check that
        // a refused pack writes nothing fail, and could pass for the output of a pack that wrote
        // none.
        QFile::remove(out);
        const Result r = runProgram(c.program, args);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (!c.message.isNull())
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        else
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        if (c.programPart.isEmpty()) {
            EXPECT_FALSE(QFile::exists(out));
            continue;
        }
        const QByteArray packed = TestSupport::readFile(out);
        // The offset word must match the part that was chosen. For the rows that use the runtime's
        // head it is 26 larger than for those that use the stripped player.
        EXPECT_EQ(packed.mid(48, 4), le(static_cast<qint32>(c.programPart.size())));
        // Pack copies the program part unchanged except for the four bytes of the offset word. The
        // comparison therefore takes bytes 0 to 47 and then everything from 52 to the end of the
        // part. A plain truth check keeps a failure from printing the whole binary.
        EXPECT_TRUE(packed.left(48) == c.programPart.left(48)
                    && packed.mid(52, c.programPart.size() - 52) == c.programPart.mid(52));
        EXPECT_EQ(leftInTmp(), QStringList());
    }

    // The stripped player plays the show it carries.
    const Result r = runProgram(lumivue(),
                                {QStringLiteral("pack"),
                                 QStringLiteral("--runtime"),
                                 QStringLiteral("system"),
                                 QStringLiteral("--show"),
                                 show,
                                 input(QStringLiteral("Beach.jpg")),
                                 QStringLiteral("-o"),
                                 out});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The output is started by itself, with no player named. This shows that an image without
    // symbols and section headers still loads and finds the show behind it.
    const Result played = runProgram(out);
    EXPECT_EQ(played.code, 0) << played.err.toStdString();
    EXPECT_EQ(leftInTmp(), QStringList());
}

// What a desktop's Exec line and a double click give: the file alone plays it; a free-standing
// show given a file still plays its own show.
TEST_F(AppTest, AFileWithoutACommandIsPlayed)
{
    // The smallest content accepted as a show file here: a length byte of 14, the 14 characters it
    // counts, and zeros up to 43 bytes. The same bytes serve as a loose file and as the entry of
    // an archive.
    const QByteArray header = QByteArray("\x0e"
                                         "Brightfold 2.0")
                                  .leftJustified(43, '\0');
    const QString show = input(QStringLiteral("Trip.sho"));
    TestSupport::writeFile(show, header);
    const QString zip = makeZip(QStringLiteral("show.zip"), {{QStringLiteral("Trip.sho"), header}});
    const QString packed = input(QStringLiteral("Trip"));
    // No --runtime is given, so pack takes whichever runtime it finds beside the program, and may
    // warn if there is none. Only the status is checked, which holds in both cases.
    ASSERT_EQ(runProgram(lumivue(),
                         {QStringLiteral("pack"),
                          QStringLiteral("--archive"),
                          zip,
                          QStringLiteral("-o"),
                          packed})
                  .code,
              0);

    // The three forms a show can have: a loose show file, an archive, and a packed program. Each
    // must be recognised by the same command line without the word play.
    for (const QString &file : {show, zip, packed}) {
        SCOPED_TRACE(file.toStdString());
        Result r = runProgram(lumivue(), {file});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Options are still read when the command is left out, even after the file. The close
        // event on standard output proves that --simulate took effect, since a normal run would
        // print no events.
        r = runProgram(lumivue(), {file, QStringLiteral("--simulate")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("\"close\""))) << r.out.toStdString();
        EXPECT_EQ(leftInTmp(), QStringList());
    }

    // Started as a desktop starts it (a display, standard error read by no terminal), the
    // refusal is a message box.
    Result r = runProgram(lumivue(), {input(QStringLiteral("Missing.sho"))});
    // The text begins with "Whoops!: ", as a message box does, and not with "lumivue: " as for a
    // named command. It can be read here because the headless environment sets LUMIVUE_PROMPT to
    // stderr, which sends boxes to standard error.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("Whoops!: no such file"))) << r.err.toStdString();

    // The bare program as the argument would say "no slide show attached" if it were read.
    r = runProgram(packed, {lumivue()});
    // The argument is a file that exists but carries no show, so reading it would end in an error.
    // Status 0 and no message mean that the packed program kept to its own show.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(AppTest, PackBuildsTheArchiveWithTheShowFileFirst)
{
    writeShow(QStringLiteral("Demo.sho"), {QStringLiteral("one.jpg")});
    TestSupport::writeFile(input(QStringLiteral("one.jpg")), "1");
    // On a file system that tells case apart this is a second file beside one.jpg. The first pack
    // is given just one of them; the refusal at the end needs both.
    TestSupport::writeFile(input(QStringLiteral("ONE.JPG")), "2");
    const QString packed = input(QStringLiteral("Demo"));
    Result r = runProgram(lumivue(),
                          {QStringLiteral("pack"),
                           QStringLiteral("--show"),
                           input(QStringLiteral("Demo.sho")),
                           input(QStringLiteral("one.jpg")),
                           QStringLiteral("-o"),
                           packed});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    // The archive inside is an ordinary zip whose first entry is the show file, stored under the
    // format's name for it.
    const QByteArray bytes = TestSupport::readFile(packed);
    // The container is walked by hand. The word at byte 48 gives the start of the block; l1 stands
    // 8 bytes into it, followed by l1 bytes, then l2, then l2 bytes of zip. With l1 = 5, l2 is at
    // offset + 17 and the zip at offset + 21.
    const qint64 offset = qFromLittleEndian<qint32>(bytes.constData() + 48);
    const qint32 l1 = qFromLittleEndian<qint32>(bytes.constData() + offset + 8);
    const qint32 l2 = qFromLittleEndian<qint32>(bytes.constData() + offset + 12 + l1);
    TestSupport::writeFile(input(QStringLiteral("inner.zip")), bytes.mid(offset + 16 + l1, l2));
    QByteArray listing;
    // An outside tool reads the extracted archive, so the check does not rely on the program's own
    // zip code. The option -Z1 prints bare entry names, one to a line, in the order of the
    // archive's directory.
    ASSERT_EQ(TestSupport::run(QStringLiteral("unzip"),
                               {QStringLiteral("-Z1"), input(QStringLiteral("inner.zip"))},
                               QString(),
                               &listing),
              0);
    // The order matters, not just the contents: the first entry is the one that is taken as the
    // show. Demo.sho has lost its own name, while the picture keeps the name by which the slide
    // finds it.
    EXPECT_EQ(listing, QByteArray("LMVUFSS.BLD\none.jpg\n"));
    EXPECT_EQ(runProgram(packed).code, 0);

    // Two media files whose names differ only in case are refused.
    r = runProgram(lumivue(),
                   {QStringLiteral("pack"),
                    QStringLiteral("--show"),
                    input(QStringLiteral("Demo.sho")),
                    input(QStringLiteral("one.jpg")),
                    input(QStringLiteral("ONE.JPG")),
                    QStringLiteral("-o"),
                    input(QStringLiteral("Dup"))});
    // Slides find their files by name without regard to case, as the lower-case names in the
    // simulated events elsewhere suggest, so two such entries would be ambiguous. Nothing may be
    // written when pack refuses them.
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Two files are named"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(input(QStringLiteral("Dup"))));
}

TEST_F(AppTest, MessagesAndExitStatusOfTheCommandLine)
{
    TestSupport::writeFile(input(QStringLiteral("notzip")), "not a zip");
    const QString damaged = input(QStringLiteral("Damaged"));
    // The container is written directly, with a file that is no zip as its archive, because pack
    // would refuse to make it. The damage then first shows when the packed program starts.
    Container::write(damaged, lumivue(), "unzip", input(QStringLiteral("notzip")));
    // Shows whose show file is refused, as an archive and packed.
    const QString refused
        = makeZip(QStringLiteral("refused.zip"), {{QStringLiteral("text.sho"), "a text file"}});
    const QString refusedPacked = input(QStringLiteral("Refused"));
    // This archive is a proper zip, but its first entry is plain text. Opening it succeeds and
    // reading the show file fails, which is a later step than the one Damaged stops at.
    Container::write(refusedPacked, lumivue(), "unzip", refused);
    TestSupport::writeFile(input(QStringLiteral("empty.zip")), emptyZip());
    // The leading space is a mark for the comparison below: the text stands after a file name, so
    // it is looked for anywhere in the message and not at its start.
    const QString notAShow = QStringLiteral(" is not a slide show file");
    const QString threeSlides
        = writeShow(QStringLiteral("Three.sho"),
                    {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png")});
    // One command line with its status and the message it must give. Status 2 stands for a command
    // line that cannot be carried out as written, including a --start past the last slide, and 1
    // for a file that is missing or refused. A cancelled file chooser is no error and gives 0.
    const struct
    {
        QString program;
        QStringList args;
        int code;
        QString err;
    } cases[] = {
        // Without a file, from a desktop: a file chooser (answered at once, cancelled).
        {lumivue(), {}, 0, QStringLiteral("Open Slide Show: (file chooser, cancelled)\n")},
        // A file the desktop gives that is no show: a message box naming it.
        {lumivue(),
         {input(QStringLiteral("notzip"))},
         1,
         QStringLiteral("Whoops!: ") + input(QStringLiteral("notzip"))
             + QStringLiteral(" is not a free-standing show, a show archive or a show file\n")},
        {lumivue(),
         {QStringLiteral("play"), lumivue()},
         1,
         QStringLiteral("lumivue: ") + lumivue()
             + QStringLiteral(" is not a free-standing show, a show archive or a show file\n")},
        {damaged, {}, 1, QStringLiteral("Whoops!: Cannot open archive")},
        {lumivue(), {QStringLiteral("play")}, 2, QStringLiteral("lumivue: play needs")},
        {lumivue(),
         {QStringLiteral("play"), input(QStringLiteral("nothing"))},
         1,
         QStringLiteral("lumivue: no such file")},
        {lumivue(), {QStringLiteral("frobnicate")}, 2, QStringLiteral("lumivue: unknown command")},
        // A name that looks like a file's is one that is missing.
        {lumivue(),
         {QStringLiteral("nosuch.sho")},
         1,
         QStringLiteral("Whoops!: no such file: nosuch.sho\n")},
        // A start past the last slide is refused with the slide count, played or simulated.
        {lumivue(),
         {QStringLiteral("play"), threeSlides, QStringLiteral("--start"), QStringLiteral("99")},
         2,
         QStringLiteral("lumivue: --start 99: the show has 3 slides\n")},
        {lumivue(),
         {QStringLiteral("play"),
          threeSlides,
          QStringLiteral("--simulate"),
          QStringLiteral("--start"),
          QStringLiteral("4")},
         2,
         QStringLiteral("lumivue: --start 4: the show has 3 slides\n")},
        // Every message that ends a run without playing gives a non-zero status.
        {lumivue(), {QStringLiteral("play"), refused}, 1, notAShow},
        {refusedPacked, {}, 1, notAShow},
        {lumivue(),
         {QStringLiteral("play"), input(QStringLiteral("empty.zip"))},
         1,
         QStringLiteral("Whoops!: The slide show archive holds no files.\n")},
        {lumivue(),
         {QStringLiteral("pack"), QStringLiteral("-o"), input(QStringLiteral("x"))},
         2,
         QStringLiteral("lumivue: pack needs")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.program + u' ' + c.args.join(u' ')).toStdString());
        const Result r = runProgram(c.program, c.args);
        EXPECT_EQ(r.code, c.code);
        // Most rows fix how the message begins, which also settles whether it is a box ("Whoops!:
        // ") or a command-line message ("lumivue: "). A row whose text begins with a space is
        // satisfied by finding it anywhere.
        EXPECT_TRUE(r.err.startsWith(c.err) || (c.err.startsWith(u' ') && r.err.contains(c.err)))
            << r.err.toStdString();
        // A refusal must clean up as well: some rows fail only after the archive has been opened,
        // when a work folder may already exist.
        EXPECT_EQ(leftInTmp(), QStringList());
    }

    // From a terminal, the bare program says there is no show attached.
    Result r = runProgram(QStringLiteral("script"),
                          {QStringLiteral("-qec"), lumivue(), QStringLiteral("/dev/null")});
    // The script tool gives the program a terminal, which is what changes its answer from a file
    // chooser to this message. With -e, script passes on the program's exit status, so the 1 is
    // the program's own. Both of its channels go through the terminal, so the text arrives in
    // r.out.
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(
        r.out.contains(QStringLiteral("Whoops!: There's no slide show attached to this program!")))
        << r.out.toStdString();

    r = runProgram(lumivue(), {QStringLiteral("--version")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("lumivue "))) << r.out.toStdString();
    r = runProgram(lumivue(), {QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("lumivue play FILE")));
}

TEST_F(AppTest, APackedShowPlaysFromStartToCleanUp)
{
    // A show of two pictures and a sound, written by the show writer.
    QImage picture(64, 48, QImage::Format_RGB32);
    // The same image object is filled twice and saved under two names; filling replaces all the
    // pixels, so One.png and Two.png are plain pictures of different colours.
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(input(QStringLiteral("One.png"))));
    picture.fill(Qt::darkMagenta);
    ASSERT_TRUE(picture.save(input(QStringLiteral("Two.png"))));
    // A tone of 0.3 seconds. Its length enters the expected times below, because the second slide
    // lasts until this sound has ended.
    ASSERT_EQ(TestSupport::run(QStringLiteral("sox"),
                               {QStringLiteral("-n"),
                                QStringLiteral("-r"),
                                QStringLiteral("22050"),
                                input(QStringLiteral("Bell.wav")),
                                QStringLiteral("synth"),
                                QStringLiteral("0.3"),
                                QStringLiteral("sine"),
                                QStringLiteral("880")}),
              0);
    ShowWriter::Show show;
    show.RelocateFiles = true;
    for (const char *name : {"One.png", "Two.png"}) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QString::fromLatin1(name);
        slide.PictureWidth = 640;
        slide.PictureHeight = 480;
        slide.Additional_Time = 300;
        show.Slides.push_back(slide);
    }
    show.Slides[1].ForeSound.Play_Sound = true;
    // The path names a Windows folder that does not exist here. The sound must be found by its
    // last part, Bell.wav, among the packed files, and the expected event gives it by that name
    // alone.
    show.Slides[1].ForeSound.FileName = QStringLiteral("C:\\Elsewhere\\Bell.wav");
    // The slide's end hangs on the sound and not on a fixed time: the 100 ms are counted from the
    // moment the sound ends.
    show.Slides[1].Duration = sdForeSoundEnded;
    show.Slides[1].Additional_Time = 100;
    ASSERT_TRUE(ShowWriter::writeFile(input(QStringLiteral("Tiny.sho")), show));

    const QString packed = input(QStringLiteral("Tiny"));
    Result r = runProgram(lumivue(),
                          {QStringLiteral("pack"),
                           QStringLiteral("--show"),
                           input(QStringLiteral("Tiny.sho")),
                           input(QStringLiteral("One.png")),
                           input(QStringLiteral("Two.png")),
                           input(QStringLiteral("Bell.wav")),
                           QStringLiteral("-o"),
                           packed});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    // Simulated: the whole life of the launcher, with the show's events on standard output.
    r = runProgram(lumivue(), {QStringLiteral("play"), packed, QStringLiteral("--simulate")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Each output line is one JSON object. It is reduced to "event file@time", so that a single
    // list comparison checks the kinds, the files, the times and the order together.
    QStringList kinds;
    for (const QString &line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
        // A line that is not valid JSON gives an empty object, and so the entry " @0", which
        // matches nothing expected. An event without a file, such as sound-end, leaves just the
        // space before the @.
        const QJsonObject e = QJsonDocument::fromJson(line.toUtf8()).object();
        kinds << e.value(QStringLiteral("event")).toString() + u' '
                + e.value(QStringLiteral("file")).toString() + u'@'
                + QString::number(e.value(QStringLiteral("t")).toInteger());
    }
    // The first slide appears at 250 and stays 300 ms, so the second comes at 550 and starts its
    // sound at once. The 300 ms tone ends at 850, and the 100 ms of additional time lead to the
    // close at 950. Picture names appear in lower case, while the sound keeps its spelling.
    EXPECT_EQ(kinds,
              (QStringList {QStringLiteral("slide one.png@250"),
                            QStringLiteral("slide two.png@550"),
                            QStringLiteral("sound-start Bell.wav@550"),
                            QStringLiteral("sound-end @850"),
                            QStringLiteral("close @950")}))
        << r.out.toStdString();
    EXPECT_EQ(leftInTmp(), QStringList());

    // The free-standing show itself, on the real clock: it plays and leaves nothing behind.
    r = runProgram(packed);
    // The same show now runs in real time through the packed program. Only its status and its
    // clean-up are checked, since real times vary from run to run.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(AppTest, ATerminatedShowStillCleansUp)
{
    const QString packed = packLongShow(Qt::darkCyan);
    // The helper can only record a failure, not stop the test. Without this line a failed pack
    // would show up as a program that does not start.
    ASSERT_FALSE(HasFailure());

    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(packed, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The show is playing once its work folder holds the extracted show file.
    bool playing = false;
    // Polls for at most 200 rounds of 50 ms, about ten seconds. A signal sent earlier could arrive
    // before there is anything to clean up, and the test would then prove nothing.
    for (int i = 0; i < 200 && !playing; ++i) {
        process.waitForFinished(50);
        for (const QString &folder : leftInTmp())
            playing
                = playing || QFile::exists(tmp + u'/' + folder + QStringLiteral("/LMVUFSS.BLD"));
    }
    ASSERT_TRUE(playing);
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(20000));
    // A process killed by a signal it does not handle is reported as CrashExit. NormalExit thus
    // shows that the program caught SIGTERM and went through its own ending, which is what removes
    // the work folder.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(AppTest, AStopSignalEndsASimulationInTheMiddleOfAnEndlessTransition)
{
    // The second slide comes with a blend of 2^31 - 1 ms: its frames would run for weeks of
    // show time. SIGTERM in the middle of it ends the run, as a close request.
    ShowWriter::Show show;
    show.RelocateFiles = true;
    // Two slides are made from the two blend values. The first has no blend and keeps the default
    // transition; the second gets 2147483647 ms, close to 25 days. The additional time of 1 ms
    // brings the second slide on almost at once.
    for (const std::int32_t blend : {0, std::numeric_limits<std::int32_t>::max()}) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QStringLiteral("Long.png");
        slide.Additional_Time = 1;
        if (blend > 0) {
            slide.Transition.TransitionNumber = 0;
            slide.Transition.Milliseconds = blend;
        }
        show.Slides.push_back(slide);
    }
    // The show stays a loose file and is not packed: the test is about how a simulation stops, and
    // a simulation does not wait for the real clock. It could otherwise spend a very long time
    // producing frames.
    ASSERT_TRUE(ShowWriter::writeFile(input(QStringLiteral("Endless.sho")), show));
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(lumivue(),
                  {QStringLiteral("play"),
                   input(QStringLiteral("Endless.sho")),
                   QStringLiteral("--simulate"),
                   QStringLiteral("--size"),
                   QStringLiteral("64x48")});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The first slide's event: the second one's change starts 1 ms of show time later.
    QByteArray out;
    // Output arrives in pieces, so it is gathered until the first slide event is in it.
    // waitForReadyRead() returns false after 20 seconds without data or when the program ends,
    // which leaves the loop for the assertion to judge.
    while (!out.contains("\"slide\"") && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("\"slide\"")) << process.readAllStandardError().toStdString();
    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // A simulation stopped by a signal reports it in the way of a shell: 128 plus the signal
    // number, so 143 for SIGTERM. The NormalExit above shows that the program returned this value
    // itself.
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM);
    out += process.readAllStandardOutput();
    // The output must end with a closing brace, so the last line was not cut off in the middle,
    // and the close event must be there although the show never reached its end.
    EXPECT_TRUE(out.trimmed().endsWith("}") && out.contains("\"event\":\"close\""))
        << out.toStdString();
}

TEST_F(AppTest, PackRefusesWhatCannotPlayAndNeverOverwritesAnInput)
{
    // The show names two pictures, but only Beach.jpg is ever written. The missing Hill.jpg is
    // what the warnings in the second half of the test are about.
    const QString show = writeShow(QStringLiteral("Trip.sho"),
                                   {QStringLiteral("Beach.jpg"), QStringLiteral("Hill.jpg")});
    TestSupport::writeFile(input(QStringLiteral("Beach.jpg")), "JPEG");
    TestSupport::writeFile(input(QStringLiteral("text.sho")), "just text");
    TestSupport::writeFile(input(QStringLiteral("empty")), "");
    TestSupport::writeFile(input(QStringLiteral("empty.zip")), emptyZip());
    // The folder has two uses: it is given as media and must be refused, and it makes the path
    // "/Pictures/../good.zip" resolvable, so that the archive can be named by a second route.
    QDir().mkpath(input(QStringLiteral("Pictures")));
    const QString notShowZip
        = makeZip(QStringLiteral("notshow.zip"), {{QStringLiteral("readme.txt"), "hello"}});
    const QString good = makeZip(QStringLiteral("good.zip"),
                                 {{QStringLiteral("Trip.sho"), TestSupport::readFile(show)},
                                  {QStringLiteral("Beach.jpg"), "JPEG"}});
    // The contents are kept before any command runs. After each refusal the files are compared
    // with these bytes, because an output opened for writing too early would already have emptied
    // an input.
    const QByteArray showBytes = TestSupport::readFile(show);
    const QByteArray goodBytes = TestSupport::readFile(good);
    const QString out = input(QStringLiteral("Out"));
    const QString pack = QStringLiteral("pack");
    const QString o = QStringLiteral("-o");

    // The rows fall into two groups: inputs that hold no playable show or are not files, and
    // outputs that are also inputs. In the last row the program is the output; it counts as an
    // input because pack takes the player from it.
    const struct
    {
        const char *what;
        QStringList args;
        QString message;
    } refusals[] = {
        {"not a zip",
         {pack, QStringLiteral("--archive"), input(QStringLiteral("text.sho")), o, out},
         QStringLiteral("is not a zip archive")},
        {"an empty file",
         {pack, QStringLiteral("--archive"), input(QStringLiteral("empty")), o, out},
         QStringLiteral("is not a zip archive")},
        {"an archive without entries",
         {pack, QStringLiteral("--archive"), input(QStringLiteral("empty.zip")), o, out},
         QStringLiteral("The slide show archive holds no files.")},
        {"an archive whose first entry is no show",
         {pack, QStringLiteral("--archive"), notShowZip, o, out},
         QStringLiteral("is not a slide show file")},
        {"a text file as the show",
         {pack, QStringLiteral("--show"), input(QStringLiteral("text.sho")), o, out},
         QStringLiteral("is not a slide show file")},
        {"a folder as media",
         {pack, QStringLiteral("--show"), show, input(QStringLiteral("Pictures")), o, out},
         QStringLiteral("is a folder; give the media files in it instead")},
        {"the show as the output",
         {pack, QStringLiteral("--show"), show, o, show},
         QStringLiteral("is one of the inputs")},
        {"a media file as the output",
         {pack,
          QStringLiteral("--show"),
          show,
          input(QStringLiteral("Beach.jpg")),
          o,
          input(QStringLiteral("Beach.jpg"))},
         QStringLiteral("is one of the inputs")},
        {"the archive as the output, by another path",
         {pack,
          QStringLiteral("--archive"),
          good,
          o,
          inputs + QStringLiteral("/Pictures/../good.zip")},
         QStringLiteral("is one of the inputs")},
        {"the program as the output",
         {pack, QStringLiteral("--archive"), good, o, lumivue()},
         QStringLiteral("is one of the inputs")},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.what);
        const Result r = runProgram(lumivue(), c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        // Rows whose output is an input leave Out absent in any case; for the others this shows
        // that the check came before the output was made.
        EXPECT_FALSE(QFile::exists(out));
        // Inputs are compared after every row, not just after those that name them as the output,
        // so the row that did the harm is the one reported.
        EXPECT_EQ(TestSupport::readFile(show), showBytes);
        EXPECT_EQ(TestSupport::readFile(good), goodBytes);
        EXPECT_EQ(TestSupport::readFile(input(QStringLiteral("Beach.jpg"))), QByteArray("JPEG"));
        EXPECT_EQ(leftInTmp(), QStringList());
    }

    // A pack that lacks a picture the show names is made, with a warning for each one missing.
    for (const QStringList &args :
         {QStringList {
              pack, QStringLiteral("--show"), show, input(QStringLiteral("Beach.jpg")), o, out},
          QStringList {pack, QStringLiteral("--archive"), good, o, out}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // Both rounds write the same path, and the first succeeds. Without the removal, the later
        // check that the file exists would pass on the first round's output.
        QFile::remove(out);
        const Result r = runProgram(lumivue(), args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        // Exactly one warning is expected: Beach.jpg is in the pack and must not be mentioned, and
        // Hill.jpg must be named once. A missing picture does not make the pack fail, so the
        // status stays 0.
        EXPECT_EQ(r.err.count(QStringLiteral("which the pack does not hold")), 1)
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("\"Hill.jpg\""))) << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(out));
        EXPECT_EQ(leftInTmp(), QStringList());
    }
}

TEST_F(AppTest, AKilledRunsWorkFolderIsRemovedByTheNextRunWhileALiveOnesIsKept)
{
    const QString packed = packLongShow(Qt::darkGreen);
    ASSERT_FALSE(HasFailure());

    QProcess live;
    // Two runs of the same program overlap. Because startPlaying() returns only a folder that was
    // not there before, the second call cannot hand back the first run's folder. The second start
    // must also leave the live folder alone.
    const QString liveFolder = startPlaying(live, packed);
    QProcess killed;
    const QString killedFolder = startPlaying(killed, packed);
    ASSERT_FALSE(liveFolder.isEmpty());
    ASSERT_FALSE(killedFolder.isEmpty());
    killed.kill(); // SIGKILL: no clean-up
    ASSERT_TRUE(killed.waitForFinished(10000));
    // Folder names follow no order of starting, so both lists are sorted before they are compared.
    // Equality means that the killed run has left its folder behind and that nothing else is
    // there.
    QStringList both {liveFolder, killedFolder};
    QStringList left = leftInTmp();
    both.sort();
    left.sort();
    EXPECT_EQ(left, both);

    // The next run that makes a work folder removes the killed run's folder, not the live one.
    const Result r = runProgram(lumivue(), {QStringLiteral("info"), packed});
    // The info command is used because it unpacks the show into a work folder of its own, which is
    // when old folders are cleared, and then ends by itself.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // What remains is exactly the live folder: the killed run's folder is gone, and so is the one
    // info made. The next line looks for the show file too, as an emptied folder would still have
    // the right name.
    EXPECT_EQ(leftInTmp(), QStringList {liveFolder});
    EXPECT_TRUE(QFile::exists(tmp + u'/' + liveFolder + QStringLiteral("/LMVUFSS.BLD")));

    // The live run still has to end properly after another run has cleared folders around it, and
    // it removes its own.
    live.terminate();
    ASSERT_TRUE(live.waitForFinished(20000));
    EXPECT_EQ(leftInTmp(), QStringList());
}

// Every command the program's usage lists answers --help with its own usage (and exit 0),
// wherever the option stands; --version is the program's.
TEST_F(AppTest, EveryCommandAnswersHelpWithItsOwnUsage)
{
    const Result all = runProgram(lumivue(), {QStringLiteral("--help")});
    ASSERT_EQ(all.code, 0);
    QStringList commands;
    for (const QString &line : all.out.split(u'\n')) {
        // Usage lines begin with two spaces and "lumivue ", ten characters in all, so mid(10)
        // starts at the command. From "  lumivue play FILE" it gives "play FILE", and the first
        // section is "play".
        if (!line.startsWith(QStringLiteral("  lumivue ")))
            continue;
        const QString command = line.mid(10).section(u' ', 0, 0);
        // Lines for options such as --version are not commands and are passed over. A command with
        // several usage lines is kept once.
        if (!command.startsWith(u'-') && !commands.contains(command))
            commands.append(command);
    }
    // The names are read from the help text, so a change in its layout could leave the list empty
    // and the loop below without work. These five guard against a test that passes because it
    // checks nothing.
    for (const char *expected : {"play", "pack", "info", "render", "transitions"})
        EXPECT_TRUE(commands.contains(QLatin1String(expected))) << expected;

    for (const QString &command : commands) {
        // Help is asked for alone, after a file that need not exist, and after an unknown option.
        // In the last two the request has to win over the error that would otherwise be reported.
        for (const QStringList &args :
             {QStringList {command, QStringLiteral("--help")},
              QStringList {command, QStringLiteral("x.sho"), QStringLiteral("-h")},
              QStringList {command, QStringLiteral("--bogus"), QStringLiteral("--help")}}) {
            SCOPED_TRACE(args.join(u' ').toStdString());
            const Result r = runProgram(lumivue(), args);
            EXPECT_EQ(r.code, 0);
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
            EXPECT_TRUE(r.out.startsWith(QStringLiteral("Usage:\n  lumivue ") + command + u' '))
                << r.out.toStdString();
            // The usage shown must be the command's own, not the whole program's. The space after
            // the name keeps a command from matching a longer one that begins with the same
            // letters.
            for (const QString &other : commands) {
                if (other == command)
                    continue;
                EXPECT_FALSE(r.out.contains(QStringLiteral("lumivue ") + other + u' '))
                    << other.toStdString();
            }
        }
        const Result version = runProgram(lumivue(), {command, QStringLiteral("--version")});
        EXPECT_EQ(version.code, 0) << command.toStdString();
        EXPECT_TRUE(version.out.startsWith(QStringLiteral("lumivue "))) << command.toStdString();
    }
}

// play says what a file is not, by the name the user gave; info says the same of a folder.
// Messages about the files of an archive or a packed show name them by it, never by the private
// folder they were unpacked into.
TEST_F(AppTest, MessagesSayWhatAFileIsNotAndNameFilesAsTheUserKnowsThem)
{
    TestSupport::writeFile(input(QStringLiteral("notes.txt")), "just some text\n");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The picture is a real JPEG, so the refusal comes from its not being a show and not from
    // damaged content. The format is given explicitly and does not depend on the file name.
    ASSERT_TRUE(picture.save(input(QStringLiteral("photo.jpg")), "JPEG"));
    TestSupport::writeFile(input(QStringLiteral("empty.sho")), QByteArray());
    QDir().mkpath(input(QStringLiteral("Pictures")));
    // A packed show whose offset word was damaged.
    const QString zip
        = makeZip(QStringLiteral("show.zip"),
                  {{QStringLiteral("Trip.sho"), ShowWriter::write(ShowWriter::Show {})}});
    ASSERT_EQ(runProgram(lumivue(),
                         {QStringLiteral("pack"),
                          QStringLiteral("--archive"),
                          zip,
                          QStringLiteral("-o"),
                          input(QStringLiteral("Trip"))})
                  .code,
              0);
    QByteArray packed = TestSupport::readFile(input(QStringLiteral("Trip")));
    // The offset word now points ten bytes past the end of the file. The file is still a program,
    // but no show can be read from it, so it must be refused like any other file that is none.
    packed.replace(48, 4, le(static_cast<qint32>(packed.size() + 10)));
    TestSupport::writeFile(input(QStringLiteral("Trip")), packed);

    // The common end of the messages. It begins with a space and lacks the verb, so that "is" or
    // "is a folder," can be put before it.
    const QString notA
        = QStringLiteral(" not a free-standing show, a show archive or a show file\n");
    const struct
    {
        QString given;
        QString err;
    } cases[] = {
        {QStringLiteral("notes.txt"), QStringLiteral("notes.txt is") + notA},
        {QStringLiteral("./photo.jpg"), QStringLiteral("./photo.jpg is") + notA},
        {QStringLiteral("empty.sho"), QStringLiteral("empty.sho is") + notA},
        {QStringLiteral("Trip"), QStringLiteral("Trip is") + notA},
        {QStringLiteral("Pictures"), QStringLiteral("Pictures is a folder,") + notA},
    };
    // play and info say it in the same line.
    for (const auto &c : cases) {
        for (const QString &command : {QStringLiteral("play"), QStringLiteral("info")}) {
            SCOPED_TRACE((command + u' ' + c.given).toStdString());
            // The names are given relative to the inputs folder, and the message has to repeat
            // them as typed: "./photo.jpg" keeps its dot and slash. The whole of standard error is
            // compared, so a second line would fail.
            const Result r = runHere({command, c.given});
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, QStringLiteral("lumivue: ") + c.err);
            EXPECT_EQ(leftInTmp(), QStringList());
        }
    }
    const Result folder = runHere({QStringLiteral("info"), QStringLiteral("Pictures")});
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.err, QStringLiteral("lumivue: Pictures is a folder,") + notA);

    // The files inside: an archive whose first entry is no show, a packed show whose archive is
    // no zip.
    makeZip(QStringLiteral("bad.zip"), {{QStringLiteral("notes.txt"), "text"}});
    TestSupport::writeFile(input(QStringLiteral("notzip")), "not a zip");
    // pack refuses such an archive, so the container is written directly.
    Container::write(
        input(QStringLiteral("Damaged")), lumivue(), "unzip", input(QStringLiteral("notzip")));
    // Here the fault lies inside the file given. Such a part is named by the outer file, a colon
    // and the inner name, as in "bad.zip:notes.txt".
    const struct
    {
        QString given;
        QString named;
    } inside[] = {
        {QStringLiteral("bad.zip"), QStringLiteral("File bad.zip:notes.txt is not a slide show")},
        {QStringLiteral("Damaged"), QStringLiteral("\"Damaged:LMVUARC.ZIP\"")},
    };
    for (const auto &c : inside) {
        for (const QString &command : {QStringLiteral("play"), QStringLiteral("info")}) {
            SCOPED_TRACE((command + u' ' + c.given).toStdString());
            const Result r = runHere({command, c.given});
            EXPECT_TRUE(r.err.contains(c.named)) << r.err.toStdString();
            // The inner files are unpacked below tmp before they are read, so a message built from
            // the real path would contain it. Its absence shows that the user's name for the file
            // was used.
            EXPECT_FALSE(r.err.contains(tmp)) << r.err.toStdString();
            EXPECT_EQ(leftInTmp(), QStringList());
        }
    }
}

namespace {

// Inputs for the command tables below: a picture, a show archive of three slides made by new,
// its document, and a show file with the picture beside it.
struct CommandTables : AppTest
{
    // Full paths, set in SetUp() and read by the tests. Tests may change the files themselves, as
    // the one that replaces the picture with a FIFO does.
    QString picture, zip, json, showFile;

    void SetUp() override
    {
        // The base set-up comes first, since input() needs the folders it prepares. If an
        // assertion here fails, the test body is not run.
        AppTest::SetUp();
        picture = input(QStringLiteral("P.png"));
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        ASSERT_TRUE(image.save(picture));
        zip = input(QStringLiteral("show.zip"));
        json = input(QStringLiteral("doc.json"));
        // The same command makes both forms, and the suffix of the output decides which: .zip
        // gives an archive, .json the document. The picture is given three times for three slides
        // of 200 ms each.
        for (const QString &out : {zip, json})
            ASSERT_EQ(runProgram(lumivue(),
                                 {QStringLiteral("new"),
                                  picture,
                                  picture,
                                  picture,
                                  QStringLiteral("--time"),
                                  QStringLiteral("200"),
                                  QStringLiteral("-o"),
                                  out})
                          .code,
                      0);
        showFile = writeShow(QStringLiteral("Bare.sho"), {QStringLiteral("P.png")});
    }

    // Files in the inputs folder whose names begin with '.' (temporary files left behind).
    QStringList hiddenInputs() const
    {
        // Hidden files have to be asked for, and "." and ".." left out, because both would match
        // the pattern and the list would never be empty.
        return QDir(inputs)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^\\.")));
    }
};

} // namespace

TEST_F(CommandTables, AnOutputThatIsALinkIsReplacedAndItsTargetNeverTouched)
{
    // One row for each command that writes a single file, with a link waiting where the output
    // goes. The pack row has no -o of its own, which the loop adds.
    const struct
    {
        QString output;
        QStringList args; // the output is appended
    } cases[] = {
        {QStringLiteral("slide.png"),
         {QStringLiteral("render"),
          zip,
          QStringLiteral("--slide"),
          QStringLiteral("1"),
          QStringLiteral("--size"),
          QStringLiteral("32x24"),
          QStringLiteral("-o")}},
        {QStringLiteral("Packed"), {QStringLiteral("pack"), QStringLiteral("--archive"), zip}},
        {QStringLiteral("built.sho"), {QStringLiteral("build"), json, QStringLiteral("-o")}},
        {QStringLiteral("made.zip"), {QStringLiteral("new"), picture, QStringLiteral("-o")}},
        {QStringLiteral("movie.mp4"),
         {QStringLiteral("export"),
          zip,
          QStringLiteral("--size"),
          QStringLiteral("16x16"),
          QStringLiteral("--fps"),
          QStringLiteral("5"),
          QStringLiteral("-o")}},
    };
    const QString target = root.filePath(QStringLiteral("target"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.first().toStdString());
        // Content and mode are set again for every row, so a row that damages the target does not
        // make the following ones fail too. The mode is 0600, which a newly made file would be
        // unlikely to have by default.
        TestSupport::writeFile(target, "mine");
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        const QString output = input(c.output);
        QFile::remove(output);
        // QFile::link() does not replace an existing name, so the output path is cleared first.
        // The link points out of the inputs folder to the target.
        ASSERT_TRUE(QFile::link(target, output));
        QStringList args = c.args;
        if (c.args.first() == u"pack")
            args << QStringLiteral("-o");
        const Result r = runProgram(lumivue(), args << output);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(TestSupport::readFile(target), "mine");
        // Qt reports the rights of the owner and of the current user separately. The test owns the
        // file, so the two bits set before come back as four.
        EXPECT_EQ(QFile::permissions(target),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // The link itself must have given way to a regular file. A size above 4 bytes shows that
        // it holds a real result and not the word "mine".
        EXPECT_FALSE(QFileInfo(output).isSymLink());
        EXPECT_GT(QFileInfo(output).size(), 4);
        EXPECT_EQ(hiddenInputs(), QStringList());
    }

    // extract --force into a folder where links were planted at the names it writes.
    const QString dir = root.filePath(QStringLiteral("out"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(dir);
    QDir().mkpath(elsewhere);
    TestSupport::writeFile(target, "mine");
    ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/show.json")));
    ASSERT_TRUE(QFile::link(target, dir + QStringLiteral("/P.png")));
    // This link stands for a folder. If extract wrote through it, 000.png would land in elsewhere,
    // which is checked to be empty below, and the link would still be a link.
    ASSERT_TRUE(QFile::link(elsewhere, dir + QStringLiteral("/thumbnails")));
    const Result r
        = runProgram(lumivue(), {QStringLiteral("extract"), zip, dir, QStringLiteral("--force")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(TestSupport::readFile(target), "mine");
    EXPECT_EQ(TestSupport::filesIn(elsewhere), QStringList());
    for (const char *name : {"show.json", "P.png", "thumbnails"})
        EXPECT_FALSE(QFileInfo(dir + u'/' + QLatin1String(name)).isSymLink()) << name;
    // The last check makes sure that the thumbnails were written at all; an extract that skipped
    // them would pass the checks on elsewhere and on the links.
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/thumbnails/000.png")));
}

TEST_F(CommandTables, SpecialFilesAreRefusedByNameAtOnce)
{
    const QString fifo = input(QStringLiteral("pipe.png"));
    // Opening a FIFO for reading blocks until something opens the other end, and nothing here
    // does. A command that opened it before looking at its type would hang until the time limit
    // and come back with -1.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The kernel presents entries under /proc as regular files of size zero, so asking for the
    // file type is not enough to refuse this one.
    const QString proc = QStringLiteral("/proc/self/pagemap");
    // A document whose slide names the FIFO, and one whose sound is a /proc file.
    QByteArray doc = TestSupport::readFile(json);
    const QString fifoJson = input(QStringLiteral("fifo.json"));
    // The replacement works on a copy, because replace() changes the array in place and the
    // original text is needed again below. Every slide now names the FIFO, and the message is
    // about the first, Slides[0].
    TestSupport::writeFile(fifoJson, QByteArray(doc).replace("\"P.png\"", "\"pipe.png\""));
    const QString procJson = input(QStringLiteral("proc.json"));
    {
        // Qt's JSON values are copies, not references into the document. The changed sound must
        // therefore be put back into the slide, the slide into the array and the array into the
        // document, or the edit would be lost.
        QJsonObject document = QJsonDocument::fromJson(doc).object();
        QJsonArray slides = document[QStringLiteral("Slides")].toArray();
        QJsonObject slide = slides.at(0).toObject();
        QJsonObject sound = slide[QStringLiteral("BackSound")].toObject();
        sound[QStringLiteral("FileName")] = proc;
        slide[QStringLiteral("BackSound")] = sound;
        slides[0] = slide;
        document[QStringLiteral("Slides")] = slides;
        TestSupport::writeFile(procJson, QJsonDocument(document).toJson());
    }
    ASSERT_NE(TestSupport::readFile(procJson), doc);
    const QString out = input(QStringLiteral("out.zip"));
    // The two ways of naming a bad file give two forms of message: a file from the command line
    // stands in quotation marks, while one named in a document is given by the document's path and
    // the member, such as Slides[0].BackSound.FileName.
    const struct
    {
        QStringList args;
        QString err;
    } cases[] = {
        {{QStringLiteral("new"), fifo, QStringLiteral("-o"), out},
         QStringLiteral("lumivue: \"") + fifo + QStringLiteral("\" is not a regular file\n")},
        {{QStringLiteral("new"),
          picture,
          QStringLiteral("--music"),
          proc,
          QStringLiteral("-o"),
          out},
         QStringLiteral("lumivue: \"") + proc + QStringLiteral("\" is not a regular file\n")},
        {{QStringLiteral("build"), fifoJson, QStringLiteral("-o"), out},
         QStringLiteral("lumivue: ") + fifoJson
             + QStringLiteral(": Slides[0].FileName: not a regular file: pipe.png\n")},
        {{QStringLiteral("build"), procJson, QStringLiteral("-o"), out},
         QStringLiteral("lumivue: ") + procJson
             + QStringLiteral(": Slides[0].BackSound.FileName: not a regular file: ") + proc
             + u'\n'},
        {{QStringLiteral("play"), fifo},
         QStringLiteral("lumivue: ") + fifo
             + QStringLiteral(" is a special file, not a free-standing show, a show archive or a "
                              "show file\n")},
        {{QStringLiteral("export"), fifo, QStringLiteral("-o"), input(QStringLiteral("x.mp4"))},
         QStringLiteral("lumivue: ") + fifo
             + QStringLiteral(" is a special file, not a free-standing show, a show archive or a "
                              "show file\n")},
        {{QStringLiteral("pack"),
          QStringLiteral("--show"),
          showFile,
          fifo,
          QStringLiteral("-o"),
          out},
         QStringLiteral("lumivue: \"") + fifo + QStringLiteral("\" is not a regular file\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = runProgram(lumivue(), c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(QFileInfo::exists(out));
        // Dot files in the inputs folder would be unfinished outputs, so a refusal may not leave
        // one there either.
        EXPECT_EQ(hiddenInputs(), QStringList());
    }
    // A show file whose picture is a FIFO plays, the picture left out.
    QFile::remove(picture);
    // This comes after the table because it destroys the picture the rows use. A show file is
    // treated more mildly than a command line: the slide's picture is dropped and the show goes on
    // to its close event.
    ASSERT_EQ(::mkfifo(QFile::encodeName(picture).constData(), 0600), 0);
    const Result r
        = runProgram(lumivue(), {QStringLiteral("play"), showFile, QStringLiteral("--simulate")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"close\""))) << r.out.toStdString();
}

TEST_F(CommandTables, OptionValuesAfterAnEqualsSignAndFileNamesAfterADoubleDash)
{
    // A name that begins with a dash looks like an option. The rows pass it after "--", from which
    // point arguments are taken as file names.
    const QString dashed = input(QStringLiteral("-dash.png"));
    ASSERT_TRUE(QFile::copy(picture, dashed));
    const QString dashedShow = input(QStringLiteral("-dash.sho"));
    ASSERT_TRUE(QFile::copy(showFile, dashedShow));
    const struct
    {
        QStringList args;
        QString made; // a file the command writes
        QString out; // a text standard output holds
    } cases[] = {
        {{QStringLiteral("render"),
          zip,
          QStringLiteral("--slide=2"),
          QStringLiteral("--size=32x24"),
          QStringLiteral("--output=") + input(QStringLiteral("r.png"))},
         input(QStringLiteral("r.png")),
         {}},
        {{QStringLiteral("new"),
          QStringLiteral("--time=500"),
          QStringLiteral("--output=") + input(QStringLiteral("n.zip")),
          QStringLiteral("--"),
          QStringLiteral("-dash.png")},
         input(QStringLiteral("n.zip")),
         {}},
        {{QStringLiteral("play"),
          QStringLiteral("--simulate"),
          QStringLiteral("--start=3"),
          QStringLiteral("--size=320x240"),
          zip},
         {},
         QStringLiteral("\"index\":2,")},
        {{QStringLiteral("export"),
          zip,
          QStringLiteral("--size=16x16"),
          QStringLiteral("--fps=5"),
          QStringLiteral("--output=") + input(QStringLiteral("e.mp4"))},
         input(QStringLiteral("e.mp4")),
         {}},
        {{QStringLiteral("info"),
          QStringLiteral("--json"),
          QStringLiteral("--"),
          QStringLiteral("-dash.sho")},
         {},
         QStringLiteral("\"Slides\": [")},
    };
    // The commands run in the inputs folder because only a relative name can begin with the dash;
    // a full path would begin with a slash and test nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Result r = runHere(c.args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        if (!c.made.isEmpty()) {
            EXPECT_GT(QFileInfo(c.made).size(), 0);
        }
        // The --start=3 row expects index 2, as slides are counted from one on the command line
        // and from zero in the events. Rows without an expected text pass here, since an empty
        // string is contained in any other.
        EXPECT_TRUE(r.out.contains(c.out)) << r.out.toStdString();
    }
}

TEST_F(CommandTables, StopSignalsEndEveryCommandWith128AndTheSignal)
{
    const QString longShow = input(QStringLiteral("long.zip"));
    // A slide of 80000000 ms lasts more than 22 hours, so neither playing nor exporting this show
    // can finish before the signal comes.
    ASSERT_EQ(runProgram(lumivue(),
                         {QStringLiteral("new"),
                          picture,
                          QStringLiteral("--time"),
                          QStringLiteral("80000000"),
                          QStringLiteral("-o"),
                          longShow})
                  .code,
              0);
    const QString fifo = input(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString movie = input(QStringLiteral("movie.mp4"));
    // How a case tells that the command is under way: it reads the FIFO, or it plays (its work
    // folder holds the show file).
    enum Ready { ReadsFifo, Plays };
    const struct
    {
        QStringList args;
        Ready ready;
    } cases[] = {
        {{QStringLiteral("build"), fifo, QStringLiteral("-o"), input(QStringLiteral("b.zip"))},
         ReadsFifo},
        {{QStringLiteral("play"),
          zip,
          QStringLiteral("--simulate"),
          QStringLiteral("--input"),
          fifo},
         ReadsFifo},
        {{QStringLiteral("export"),
          longShow,
          QStringLiteral("--size"),
          QStringLiteral("16x16"),
          QStringLiteral("-o"),
          movie},
         Plays},
        {{QStringLiteral("play"), longShow}, Plays},
    };
    for (const auto &c : cases) {
        // SIGINT is 2 and SIGTERM is 15, so the expected statuses are 130 and 143.
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE((c.args.join(u' ') + QStringLiteral(" signal ") + QString::number(signal))
                             .toStdString());
            QProcess process;
            process.setProcessEnvironment(environment());
            process.start(lumivue(), c.args);
            ASSERT_TRUE(process.waitForStarted(10000));
            int writer = -1;
            bool ready = false;
            // Up to 400 rounds of 25 ms, about ten seconds, each with one look at the sign the row
            // has chosen.
            for (int i = 0; i < 400 && !ready; ++i) {
                process.waitForFinished(25);
                if (c.ready == ReadsFifo) {
                    // Opening the write end succeeds once the command has opened the read end.
                    writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                    // Without a reader, a non-blocking open for writing fails and gives -1, so the
                    // loop tries again. A valid descriptor means that the command has opened its
                    // end and is waiting for data.
                    ready = writer >= 0;
                } else {
                    // Any playing folder will do, since each round ends with none left.
                    ready = !playingFolders().isEmpty();
                }
            }
            ASSERT_TRUE(ready);
            ::kill(pid_t(process.processId()), signal);
            EXPECT_TRUE(process.waitForFinished(20000));
            // The write end stays open until the process has ended. Closed earlier, it would give
            // the reader an end of file, and the command could end by itself and not by the
            // signal.
            if (writer >= 0)
                ::close(writer);
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 128 + signal)
                << process.readAllStandardError().constData();
            EXPECT_EQ(hiddenInputs(), QStringList());
            // An export that is stopped leaves neither a partial movie under the final name nor a
            // hidden temporary file.
            EXPECT_FALSE(QFileInfo::exists(movie));
            EXPECT_EQ(leftInTmp(), QStringList());
        }
    }
}

TEST_F(CommandTables, AStopSignalDuringABuildLeavesNoFolderTheNextRunCannotRemove)
{
    // A large sound keeps the free-standing build busy in its scratch folder for a while.
    QByteArray noise(24 << 20, '\0');
    // A simple generator with a fixed seed fills 24 MiB with the same bytes in every run. Zeros
    // would compress to almost nothing, and the build would be over too soon to be caught.
    quint32 x = 12345;
    for (char &c : noise) {
        // The unsigned product wraps at 32 bits, which the generator relies on. The top byte is
        // taken because the low bits of such a sequence repeat after short periods.
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    TestSupport::writeFile(input(QStringLiteral("big.wav")), noise);
    const QString doc = input(QStringLiteral("big.json"));
    // The sound is put into the document by replacing text, which relies on the compact form in
    // which the document was written. The name is relative and refers to big.wav beside it.
    TestSupport::writeFile(doc,
                           QByteArray(TestSupport::readFile(json))
                               .replace("\"BackSound\":{\"FileName\":\"\"",
                                        "\"BackSound\":{\"FileName\":\"big.wav\""));
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(
        lumivue(),
        {QStringLiteral("build"), doc, QStringLiteral("-o"), input(QStringLiteral("Big"))});
    ASSERT_TRUE(process.waitForStarted(10000));
    // Looks every 10 ms, for about four seconds at most, and gives up when the build ends. The
    // signal has to fall into the time when the scratch folder exists.
    for (int i = 0; i < 400 && leftInTmp().isEmpty() && process.state() == QProcess::Running; ++i)
        process.waitForFinished(10);
    ASSERT_FALSE(leftInTmp().isEmpty()) << "the build ended before its folder was seen";
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(20000));
    // 143 is 128 plus 15, the number of SIGTERM: the build noticed the signal and ended by its own
    // path.
    EXPECT_EQ(process.exitCode(), 143);
    EXPECT_FALSE(QFileInfo::exists(input(QStringLiteral("Big"))));
    // Whatever is left is marked as ours, so the next run that makes a work folder removes it.
    for (const QString &folder : leftInTmp())
        EXPECT_TRUE(QFileInfo::exists(tmp + u'/' + folder + u'/' + QStringLiteral(".lumivue-work")))
            << folder.toStdString();
    // Unlike the tests above, this one allows a folder to be left by the stopped build. The marker
    // file is what permits a later run to delete it, and info is that run.
    EXPECT_EQ(runProgram(lumivue(), {QStringLiteral("info"), zip}).code, 0);
    EXPECT_EQ(leftInTmp(), QStringList());
}

TEST_F(CommandTables, WithoutASoundDeviceOneLineSaysSoAndNothingElseIsPrinted)
{
    const QString sound = input(QStringLiteral("tone.wav"));
    // Half a second of tone gives the show real music, so the player has a reason to open a sound
    // device.
    ASSERT_EQ(TestSupport::run(QStringLiteral("sox"),
                               {QStringLiteral("-n"),
                                sound,
                                QStringLiteral("synth"),
                                QStringLiteral("0.5"),
                                QStringLiteral("sine"),
                                QStringLiteral("440")}),
              0);
    const QString show = input(QStringLiteral("sound.zip"));
    ASSERT_EQ(runProgram(lumivue(),
                         {QStringLiteral("new"),
                          picture,
                          picture,
                          QStringLiteral("--music"),
                          sound,
                          QStringLiteral("--time"),
                          QStringLiteral("300"),
                          QStringLiteral("-o"),
                          show})
                  .code,
              0);
    // A sound library asked for a device that is not there, and no runtime folder.
    QProcessEnvironment env = environment();
    // Without this variable Qt by default prints a warning about the runtime folder, which would
    // be a second line on standard error. The headless environment sets it, so it has to be taken
    // out again.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // This replaces the dummy driver, which always opens, with a real one; the device named next
    // does not exist, so opening it fails.
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("alsa"));
    env.insert(QStringLiteral("AUDIODEV"), QStringLiteral("lumivue-no-such-device"));
    // The namespace function is called by its full name because the fixture's own runProgram()
    // always uses the standard environment and hides this one.
    const TestSupport::ProgramResult r = TestSupport::runProgram(
        lumivue(), {QStringLiteral("play"), show, QStringLiteral("--no-loop")}, env);
    EXPECT_EQ(r.code, 0);
    // The whole of standard error is compared, so complaints from Qt or the sound library would
    // fail the test as much as a missing message. The status is still 0: a show without sound
    // plays on.
    EXPECT_EQ(r.err, "lumivue: no sound device: playing silently\n");
}
