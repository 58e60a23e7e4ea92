// lumivue new, run as the program: a show from pictures, played under --simulate.

#include "tests/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Saves a small one-coloured picture. The format is passed to save() by name, so the suffix of the
// path doesn't decide it. The function returns void because ASSERT_TRUE needs that, and a failed
// save leaves only this helper: the calling test is marked as failed but runs on.
void writePicture(const QString &path, QRgb colour, const char *format = "PNG")
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, format));
}

// Reads the output line by line and keeps the lines that are a JSON object of their own. A blank
// line, such as the one after the last newline, or a line of plain text parses to a document that
// is no object and is skipped, so the result holds the events in the order they were printed.
QList<QJsonObject> events(const QByteArray &output)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : output.split('\n')) {
        const QJsonDocument d = QJsonDocument::fromJson(line);
        if (d.isObject())
            out.append(d.object());
    }
    return out;
}

} // namespace

TEST(AuthoringNew, ThreePicturesAndMusicPlayAsThreeSlidesWithTheMusicFadingOnTheLast)
{
    QTemporaryDir dir;
    // The pictures are created, and later named on the command line, in the order c, a, b. The
    // expected slides are a, b, c, so the test fails if the show merely keeps the order of the
    // arguments.
    writePicture(dir.filePath(QStringLiteral("c.png")), qRgb(0, 0, 255));
    writePicture(dir.filePath(QStringLiteral("a.png")), qRgb(255, 0, 0));
    writePicture(dir.filePath(QStringLiteral("b.jpg")), qRgb(0, 255, 0), "JPG");
    const QString music = TestSupport::dataDir() + QStringLiteral("/sound/beeps_vbr_noxing.mp3");
    // Whatever the transitions, the music starts with the first slide and its fade ends as the
    // show ends.
    struct Case
    {
        // Added to the end of the common arguments of "new".
        QStringList options;
        // One line per event in the form the loop below builds. With 2000 the slides start at 250,
        // 2250 and 4250, and the show closes at 6250. With 3000 and the transition the gaps are
        // 4000, 3000 and 2000, again three times the slide time in all. In both cases the fade of
        // 2000 starts with the last slide, so 4250 + 2000 = 6250 is the closing time too.
        QStringList events;
    } cases[] = {
        {{QStringLiteral("--time"), QStringLiteral("2000")},
         {QStringLiteral("slide@250 a.png"),
          QStringLiteral("sound-start@250 beeps_vbr_noxing.mp3"),
          QStringLiteral("slide@2250 b.jpg"),
          QStringLiteral("slide@4250 c.png"),
          QStringLiteral("sound-fade@4250 beeps_vbr_noxing.mp3 down to 0 in 2000"),
          QStringLiteral("sound-end@6245 "),
          QStringLiteral("close@6250")}},
        {{QStringLiteral("--time"),
          QStringLiteral("3000"),
          QStringLiteral("--transition"),
          QStringLiteral("151")},
         {QStringLiteral("slide@250 a.png"),
          QStringLiteral("sound-start@250 beeps_vbr_noxing.mp3"),
          QStringLiteral("slide@4250 b.jpg"),
          QStringLiteral("slide@7250 c.png"),
          QStringLiteral("sound-fade@7250 beeps_vbr_noxing.mp3 down to 0 in 2000"),
          QStringLiteral("sound-end@9245 "),
          QStringLiteral("close@9250")}},
    };
    // Both rounds work in the same folder and write the same Show.zip, so the second also needs
    // "new" to replace the show of the first: otherwise the old times would be played.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        QByteArray output;
        // Asserted, not just expected, because the play step has nothing to read without Show.zip.
        // The picture names are relative and depend on dir.path() being passed along.
        ASSERT_EQ(TestSupport::run(TestSupport::programPath(),
                                   QStringList {QStringLiteral("new"),
                                                QStringLiteral("c.png"),
                                                QStringLiteral("a.png"),
                                                QStringLiteral("b.jpg"),
                                                QStringLiteral("--music"),
                                                music,
                                                QStringLiteral("--caption"),
                                                QStringLiteral("«s» of «e»"),
                                                QStringLiteral("-o"),
                                                QStringLiteral("Show.zip")}
                                       + c.options,
                                   dir.path(),
                                   &output),
                  0)
            << output.toStdString();
        ASSERT_EQ(
            TestSupport::run(
                TestSupport::programPath(),
                {QStringLiteral("play"), QStringLiteral("Show.zip"), QStringLiteral("--simulate")},
                dir.path(),
                &output),
            0)
            << output.toStdString();

        QStringList seen;
        for (const QJsonObject &e : events(output)) {
            const QString kind = e[QStringLiteral("event")].toString();
            // toInteger() reads the time as a 64-bit whole number, so it prints as 4250 without
            // any fraction.
            QString line = kind + u'@' + QString::number(e[QStringLiteral("t")].toInteger());
            // The file follows for slides and for every kind that starts with "sound". A missing
            // or empty file still leaves the space, which is why the expected "sound-end@6245 "
            // ends in one, while "close" gets neither.
            if (kind == u"slide" || kind.startsWith(QStringLiteral("sound")))
                line += u' ' + e[QStringLiteral("file")].toString();
            // Gives, for example, " down to 0 in 2000" after the file name.
            if (kind == u"sound-fade")
                line += QStringLiteral(" %1 to %2 in %3")
                            .arg(e[QStringLiteral("fade")].toString())
                            .arg(e[QStringLiteral("volume")].toInt())
                            .arg(e[QStringLiteral("ms")].toInt());
            seen << line;
        }
        // Joined into one text, the lists are compared for content, order and length at once, so
        // an extra event fails the test as much as a missing one.
        EXPECT_EQ(seen.join(u'\n').toStdString(), c.events.join(u'\n').toStdString());
    }
}

// Gives "new" a folder in place of file names and a .json output in place of a show, then reads
// the document back. The file in the subfolder, the text file and the damaged picture must all be
// left out without making the command fail.
TEST(AuthoringNew, AFolderGivesItsLoadablePicturesInNaturalOrderAsADocumentToEdit)
{
    QTemporaryDir dir;
    // Creates Pics and sub in one call. It has to come first, since saving a picture doesn't
    // create the folders in its path.
    QDir().mkpath(dir.filePath(QStringLiteral("Pics/sub")));
    // Natural order compares the digits as numbers and ignores case here: 1, 2, 10. A plain sort
    // by character would put img10 before img2.
    for (const char *name : {"img10.png", "img2.png", "IMG1.png", "sub/img0.png"})
        writePicture(dir.filePath(QStringLiteral("Pics/") + QLatin1String(name)), qRgb(9, 9, 9));
    TestSupport::writeFile(dir.filePath(QStringLiteral("Pics/notes.txt")), "not a picture");
    // The suffix says picture but the content can't be loaded, so a check of names alone would let
    // it through. The space after the last escape matters: "b" is a hex digit and would otherwise
    // be read as part of it.
    TestSupport::writeFile(dir.filePath(QStringLiteral("Pics/broken.jpg")), "\xFF\xD8\xFF broken");

    QByteArray output;
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(),
                               {QStringLiteral("new"),
                                QStringLiteral("Pics"),
                                QStringLiteral("--loop"),
                                QStringLiteral("--title"),
                                QStringLiteral("Summer"),
                                QStringLiteral("--transition"),
                                QStringLiteral("random"),
                                QStringLiteral("-o"),
                                QStringLiteral("show.json")},
                               dir.path(),
                               &output),
              0)
        << output.toStdString();
    // A missing or malformed file gives an empty object here, not an error, and then the
    // comparisons below fail.
    const QJsonObject doc
        = QJsonDocument::fromJson(TestSupport::readFile(dir.filePath(QStringLiteral("show.json"))))
              .object();
    QStringList files;
    // With no slides the loop body never runs and checks nothing; the comparison of the whole list
    // after it catches that case.
    for (const QJsonValue &slide : doc[QStringLiteral("Slides")].toArray()) {
        files << slide[QStringLiteral("FileName")].toString();
        EXPECT_EQ(slide[QStringLiteral("Transition")][QStringLiteral("Effect")].toString(),
                  QStringLiteral("Random"));
    }
    // The names keep the folder as it was given on the command line, so they are relative to the
    // place of show.json.
    EXPECT_EQ(files,
              (QStringList {QStringLiteral("Pics/IMG1.png"),
                            QStringLiteral("Pics/img2.png"),
                            QStringLiteral("Pics/img10.png")}));
    EXPECT_TRUE(doc[QStringLiteral("LoopShow")].toBool());
    // The title becomes the only line of the first fixed caption.
    EXPECT_EQ(doc[QStringLiteral("StyleSheet")][QStringLiteral("FixedCaptions")][0]
                 [QStringLiteral("Lines")],
              QJsonArray {QStringLiteral("Summer")});

    // The document builds as it is; a picture that is not one is refused by name.
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(),
                               {QStringLiteral("build"),
                                QStringLiteral("show.json"),
                                QStringLiteral("-o"),
                                QStringLiteral("Summer")},
                               dir.path(),
                               &output),
              0)
        << output.toStdString();
    // Inside the folder the same text file was passed over in silence; named outright, it has to
    // end the command with an error.
    EXPECT_NE(TestSupport::run(TestSupport::programPath(),
                               {QStringLiteral("new"),
                                QStringLiteral("Pics/notes.txt"),
                                QStringLiteral("-o"),
                                QStringLiteral("bad.sho")},
                               dir.path(),
                               &output),
              0);
    EXPECT_TRUE(output.contains("notes.txt")) << output.toStdString();
    // The refusal must not leave an output file behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("bad.sho"))));
}
