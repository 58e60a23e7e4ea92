// lumivue info end to end: a show file, a show archive and a free-standing show.

#include "document/ShowWriter.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The members of a JSON object's text in their written order, with the text of each value.
QList<std::pair<QString, QByteArray>> members(const QByteArray &object)
{
    // The text is scanned by hand because QJsonObject keeps its keys sorted and would lose the
    // written order. The scan expects well-formed JSON and does no checking of its own.
    QList<std::pair<QString, QByteArray>> out;
    // Depth 1 is the inside of the outer object; anything deeper is carried along as part of a
    // value. From {"a": {"b": 1}, "c": 2} only a and c come out, and the value of a is the whole
    // text of the inner object.
    int depth = 0;
    bool inString = false;
    // Both are -1 while unset. valueStart is set from a member's colon to the comma or bracket
    // that ends its value, and so tells keys from string values.
    qsizetype keyStart = -1, valueStart = -1;
    QString key;
    for (qsizetype i = 0; i < object.size(); ++i) {
        const char c = object.at(i);
        if (inString) {
            // An escaped character is stepped over, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"') {
                inString = false;
                // A string closed while no value is open is a key. A string value has valueStart
                // set and is left for the comma or bracket after it.
                if (depth == 1 && keyStart >= 0 && valueStart < 0) {
                    key = QString::fromUtf8(object.mid(keyStart, i - keyStart));
                    keyStart = -1;
                }
            }
            // Brackets, colons and commas inside a string are text, not structure.
            continue;
        }
        if (c == '"') {
            inString = true;
            if (depth == 1 && valueStart < 0)
                keyStart = i + 1;
        } else if (c == ':' && depth == 1) {
            valueStart = i + 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']' || (c == ',' && depth == 1)) {
            // The depth is lowered only after this test, so the outer closing brace still finds
            // depth 1 and records the last member, which no comma follows. The bracket that closes
            // a nested value arrives at depth 2 and leaves the member open. An empty object has no
            // open value and adds nothing.
            if (depth == 1 && valueStart >= 0) {
                // White space around the value is still in this text; member() trims it.
                out.append({key, object.mid(valueStart, i - valueStart)});
                valueStart = -1;
            }
            if (c != ',')
                --depth;
        }
    }
    return out;
}

// Keeps the written order and any duplicates, so comparing the result with split() checks the
// presence and the order of the fields at once.
QStringList keysOf(const QByteArray &object)
{
    QStringList keys;
    for (const auto &m : members(object))
        keys.append(m.first);
    return keys;
}

// The raw text of the first member with this key, trimmed so that it can be passed to keysOf(),
// member() or firstElement() again. A missing key gives an empty text, for which keysOf() returns
// an empty list, so a comparison fails without a crash.
QByteArray member(const QByteArray &object, const QString &key)
{
    for (const auto &m : members(object))
        if (m.first == key)
            return m.second.trimmed();
    return {};
}

// The first element of a JSON array's text.
QByteArray firstElement(const QByteArray &array)
{
    // Depth 1 is the inside of the array. The result is cut from index 1, so the text has to begin
    // with its bracket, as the trimmed text from member() does.
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const char c = array.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']' || c == ',') {
            // Only a comma gets through here. In [{"a": 1, "b": 2}, 3] the first comma is at depth
            // 2 and is passed over; the second, at depth 1, ends the element.
            if (depth == 1 && c != '}' && c != ']')
                return array.mid(1, i - 1).trimmed();
            // The comma test comes first so that only closing brackets lower the depth. Reaching 0
            // means the array held one element or none; for [] the cut has length 0 and the result
            // is empty.
            if (c != ',' && --depth == 0)
                return array.mid(1, i - 1).trimmed();
        }
    }
    return {};
}

// Turns a space-separated literal into the list that keysOf() is compared with. Where the literal
// is written in several pieces, each joint needs its space, or two names run together.
QStringList split(const char *keys)
{
    return QString::fromLatin1(keys).split(u' ');
}

// The outcome of one run. Standard output stays as raw bytes because the order and layout of the
// JSON are tested; standard error is decoded for text searches.
struct Result
{
    int code;
    QByteArray out;
    QString err;
};

// Runs the real program as a separate process on files written below a temporary root. The folder
// tmp goes into the program's environment and is kept apart from the inputs in the folder in, so
// that whatever a run leaves behind can be listed by itself.
struct InfoCommand : ::testing::Test
{
    // Has to be declared before tmp and in: members are initialised in declaration order, and both
    // paths are built from it.
    QTemporaryDir root;
    QString tmp = root.filePath(QStringLiteral("tmp"));
    QString in = root.filePath(QStringLiteral("in"));

    // QTemporaryDir creates only the root, so the two subfolders are made here before a test
    // writes to them.
    InfoCommand()
    {
        QDir().mkpath(tmp);
        QDir().mkpath(in);
    }

    Result lumivue(const QStringList &args)
    {
        const TestSupport::ProgramResult r = TestSupport::runProgram(
            TestSupport::programPath(),
            args,
            TestSupport::headlessEnvironment(tmp, root.filePath(QStringLiteral("runtime"))));
        return {r.code, r.out, QString::fromUtf8(r.err)};
    }

    // Hidden entries count as leftovers too. The dot entries are filtered out, so a cleaned folder
    // gives an empty list.
    QStringList leftInTmp() const
    {
        return QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString writeShow(const QString &name, const ShowWriter::Show &show)
    {
        const QString path = in + u'/' + name;
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // the path, hence EXPECT.
        EXPECT_TRUE(ShowWriter::writeFile(path, show));
        return path;
    }

    // Two slides whose values checkSample() expects to find again, so the two functions have to be
    // changed together. Fields not set here are printed with the defaults of ShowWriter.
    static ShowWriter::Show sample()
    {
        ShowWriter::Show d;
        // With this set, the tests expect the files beside the show rather than under their stored
        // folders: C:\Sounds\Voice.wav is reported as Voice.wav in the folder of the show file.
        d.RelocateFiles = true;
        d.StyleSheet.RandomPool = {3, 4};
        for (int i = 0; i < 2; ++i) {
            ShowWriter::ItemisedSlide s;
            s.PictureFolder = QStringLiteral("C:\\Pics\\");
            s.PictureName = QStringLiteral("Pic%1.JPG").arg(i);
            s.Caption.Lines = {QStringLiteral("Café € %1").arg(i)};
            s.Style_Sheet_Options = ssOption(ssTransition) | ssOption(ssDuration);
            s.Schedule.DayMask = (1 << Sun) | (1 << Sat);
            // The lambda is called on the spot. Its colour is looked for again in the exported
            // thumbnail.
            s.Thumbnail = [] {
                QImage image(60, 60, QImage::Format_RGB32);
                image.fill(qRgb(0, 128, 255));
                return ShowWriter::bitmapFile(image);
            }();
            d.Slides.push_back(s);
        }
        d.Slides[0].ForeSound.FileName = QStringLiteral("C:\\Sounds\\Voice.wav");
        d.Slides[0].ForeSound.Play_Sound = true;
        d.Slides[0].BackSound.FileName = QStringLiteral("C:\\Sounds\\Music.mp3");
        d.Slides[0].BackSound.Play_Sound = true;
        d.Slides[1].Transition.TransitionNumber = 255;
        d.Slides[1].Duration = 17; // no such duration rule
        d.StyleSheet.Transition.TransitionNumber = 200; // no such row
        return d;
    }

    // Checks the JSON of sample() as info prints it.
    void checkSample(const QByteArray &json)
    {
        // Parsing comes first because the scanners used below rely on valid JSON. A failed ASSERT
        // leaves only this function; the test that called it goes on.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.left(200).constData();
        const QByteArray show = json.trimmed();
        EXPECT_EQ(keysOf(show),
                  split("LoopShow DesignWidth DesignHeight StyleSheet ShowMouseCursor Slides"));
        const QByteArray sheet = member(show, QStringLiteral("StyleSheet"));
        EXPECT_EQ(keysOf(sheet),
                  split("Background Caption FixedCaptions Transition Duration "
                        "Additional_Time RandomPool"));
        const QByteArray slide = firstElement(member(show, QStringLiteral("Slides")));
        EXPECT_EQ(keysOf(slide),
                  split("FileName Center Show_Caption Duration "
                        "Additional_Time Rotation Style_Sheet_Options Animate Overlay Background "
                        "PictureHeight PictureWidth PictureTop PictureLeft Caption Transition "
                        "ForeSound BackSound Schedule ThumbnailIndex"));
        EXPECT_EQ(keysOf(member(slide, QStringLiteral("Caption"))),
                  split("Lines Font BackColor Transparent Top Left Width BorderWidth BorderColor "
                        "Alignment HorzPosition VertPosition FontOptions"));
        EXPECT_EQ(keysOf(member(member(slide, QStringLiteral("Caption")), QStringLiteral("Font"))),
                  split("Name Size Color Style"));
        EXPECT_EQ(keysOf(member(slide, QStringLiteral("Background"))),
                  split("Color Brush_Style Texture Use_Texture Texture_Tiled"));
        EXPECT_EQ(keysOf(member(slide, QStringLiteral("Transition"))),
                  split("Effect Milliseconds Pass2DistributedTime Pass2Reversed "
                        "Pass2SolidColor Pass2UseSolidColor PassSetting BlockHeight BlockWidth "
                        "Puzzle Reversed Direction ElasticDst ElasticSrc BandWidth Dual Smoothing "
                        "Unroll ThreeD SlideOut"));
        EXPECT_EQ(keysOf(member(slide, QStringLiteral("ForeSound"))),
                  split("FileName Play_Sound FadeOption FadeTime Volume Loop"));
        EXPECT_EQ(keysOf(member(slide, QStringLiteral("Schedule"))),
                  split("StartDateTime EndDateTime DlyStartTime DlyEndTime DayMask"));

        // Pretty-printed: two spaces a level, one field per line.
        EXPECT_TRUE(json.startsWith("{\n  \"LoopShow\": false,\n  \"DesignWidth\": "))
            << json.left(60).constData();
        // Values are read from the parsed document from here on, as the order of the fields no
        // longer matters.
        const QJsonObject doc = document.object();
        const QJsonArray slides = doc[QStringLiteral("Slides")].toArray();
        ASSERT_EQ(slides.size(), 2);
        const QJsonObject first = slides[0].toObject();
        // Only the ending is compared, because this check serves a plain show file, an archive and
        // a packed show, whose files are named under different places.
        EXPECT_TRUE(first[QStringLiteral("FileName")].toString().endsWith(u"Pic0.JPG"));
        EXPECT_EQ(first[QStringLiteral("Duration")].toString(), QStringLiteral("sdTimeElapsed"));
        EXPECT_EQ(first[QStringLiteral("Rotation")].toString(), QStringLiteral("r0"));
        EXPECT_EQ(first[QStringLiteral("Style_Sheet_Options")].toArray(),
                  (QJsonArray {QStringLiteral("ssTransition"), QStringLiteral("ssDuration")}));
        EXPECT_EQ(first[QStringLiteral("Caption")].toObject()[QStringLiteral("Lines")].toArray(),
                  QJsonArray {QStringLiteral("Café € 0")});
        EXPECT_EQ(
            first[QStringLiteral("Caption")].toObject()[QStringLiteral("BackColor")].toString(),
            QStringLiteral("#FFFFFF"));
        EXPECT_EQ(first[QStringLiteral("Background")]
                      .toObject()[QStringLiteral("Brush_Style")]
                      .toString(),
                  QStringLiteral("bsClear"));
        const QJsonObject transition = first[QStringLiteral("Transition")].toObject();
        EXPECT_EQ(transition[QStringLiteral("Effect")].toString(), QStringLiteral("Flicker-free"));
        EXPECT_EQ(transition[QStringLiteral("Direction")].toString(), QStringLiteral("tedNone"));
        EXPECT_EQ(transition[QStringLiteral("PassSetting")].toString(),
                  QStringLiteral("teOnePass"));
        // Bits of the mask become day names in week order, so bit 0 for Sunday comes before
        // Saturday.
        EXPECT_EQ(first[QStringLiteral("Schedule")].toObject()[QStringLiteral("DayMask")].toArray(),
                  (QJsonArray {QStringLiteral("Sun"), QStringLiteral("Sat")}));
        EXPECT_EQ(
            first[QStringLiteral("ForeSound")].toObject()[QStringLiteral("FadeOption")].toString(),
            QStringLiteral("foNone"));
        EXPECT_EQ(first[QStringLiteral("ThumbnailIndex")].toInt(), 0);
        // Effects by name, "Random" for the random number; numbers of no row as numbers.
        const QJsonObject second = slides[1].toObject();
        EXPECT_EQ(
            second[QStringLiteral("Transition")].toObject()[QStringLiteral("Effect")].toString(),
            QStringLiteral("Random"));
        const QJsonObject sheetTransition
            = doc[QStringLiteral("StyleSheet")].toObject()[QStringLiteral("Transition")].toObject();
        // toInt() gives 0 for a JSON string, so this fails if the number were printed as text.
        EXPECT_EQ(sheetTransition[QStringLiteral("Effect")].toInt(), 200);
        EXPECT_EQ(second[QStringLiteral("Duration")].toInt(), 17);
        EXPECT_EQ(
            doc[QStringLiteral("StyleSheet")].toObject()[QStringLiteral("RandomPool")].toArray(),
            (QJsonArray {QStringLiteral("Block 2.0"), QStringLiteral("Block 2.1")}));
    }
};

} // namespace

TEST_F(InfoCommand, PrintsTheDocumentOfAShowFileInFieldOrder)
{
    const QString file = writeShow(QStringLiteral("Trip.sho"), sample());
    const Result r = lumivue({QStringLiteral("info"), file, QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    checkSample(r.out);
    // Where the show was read from is no part of the document (the summary says it).
    const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
    EXPECT_FALSE(doc.contains(QStringLiteral("FileName")));
    EXPECT_FALSE(doc.contains(QStringLiteral("ShowFolder")));

    const Result plain = lumivue({QStringLiteral("info"), file});
    EXPECT_EQ(plain.code, 0);
    EXPECT_TRUE(plain.out.contains("Slides:      2")) << plain.out.constData();
    EXPECT_TRUE(plain.out.contains("pic0.jpg") || plain.out.contains("Pic0.JPG"));
    // Both sounds of the first slide, the fore sound and the background sound.
    const QString first = QString::fromUtf8(plain.out).split(u'\n').value(5);
    // The line was picked by position: index 5 is the sixth line, and value() gives an empty
    // string when there are fewer, so a short summary fails here instead of crashing.
    EXPECT_TRUE(first.contains(QStringLiteral("sound ") + in + QStringLiteral("/Voice.wav")))
        << first.toStdString();
    EXPECT_TRUE(
        first.contains(QStringLiteral("background sound ") + in + QStringLiteral("/Music.mp3")))
        << first.toStdString();
}

TEST_F(InfoCommand, ReadsTheShowFileOfAnArchiveAndOfAFreeStandingShow)
{
    // The archive's show file goes by this name, which the summary is expected to repeat after the
    // archive's path and a colon.
    const QString file = writeShow(QStringLiteral("LMVUFSS.BLD"), sample());
    TestSupport::writeFile(in + QStringLiteral("/Pic0.JPG"), "jpeg");
    const QString zip = in + QStringLiteral("/show.zip");
    // The -j option drops the folders, so both files lie at the top level of the archive.
    ASSERT_EQ(TestSupport::run(QStringLiteral("zip"),
                               {QStringLiteral("-q"),
                                QStringLiteral("-j"),
                                zip,
                                file,
                                in + QStringLiteral("/Pic0.JPG")}),
              0);
    // The free-standing show is packed from the same archive, so both inputs hold the same
    // document and can go through the same checks.
    const QString packed = in + QStringLiteral("/Trip");
    ASSERT_EQ(lumivue({QStringLiteral("pack"),
                       QStringLiteral("--archive"),
                       zip,
                       QStringLiteral("-o"),
                       packed})
                  .code,
              0);

    for (const QString &input : {zip, packed}) {
        SCOPED_TRACE(input.toStdString());
        // Lies outside tmp, so the exported pictures are not taken for leftovers.
        const QString thumbs = root.filePath(QStringLiteral("thumbs"));
        const Result r = lumivue({QStringLiteral("info"),
                                  input,
                                  QStringLiteral("--json"),
                                  QStringLiteral("--thumbnails"),
                                  thumbs});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        checkSample(r.out);
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        // Where the show was read from is no part of the document; its files are named as the
        // user knows them, not by the private folder, which is gone.
        EXPECT_FALSE(doc.contains(QStringLiteral("FileName")));
        // Searching for the parent folder is enough: any path into a private folder below it would
        // contain this text.
        EXPECT_FALSE(r.out.contains(tmp.toUtf8())) << r.out.constData();
        // The process has ended by now, so anything it unpacked into tmp must already be removed.
        EXPECT_EQ(leftInTmp(), QStringList());
        // Thumbnails are named as extract names them.
        EXPECT_FALSE(QFile::exists(thumbs + QStringLiteral("/1.png")));
        // Numbers start at 1 and are padded to three digits. The pixel compared is in the middle
        // of the 60 x 60 picture.
        const QImage thumb(thumbs + QStringLiteral("/001.png"));
        ASSERT_FALSE(thumb.isNull());
        EXPECT_EQ(thumb.pixel(30, 30), qRgb(0, 128, 255));

        // The summary names the unpacked files by the archive, not by the private folder.
        const Result plain = lumivue({QStringLiteral("info"), input});
        ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
        EXPECT_TRUE(plain.out.contains(
            (QStringLiteral("Show file:   ") + input + QStringLiteral(":LMVUFSS.BLD\n")).toUtf8()))
            << plain.out.constData();
        EXPECT_TRUE(plain.out.contains((input + QStringLiteral(":Pic0.JPG")).toUtf8())
                    || plain.out.contains((input + QStringLiteral(":pic0.jpg")).toUtf8()))
            << plain.out.constData();
        EXPECT_FALSE(plain.out.contains(tmp.toUtf8())) << plain.out.constData();
    }
}

// Separates the two kinds of failure: code 1 when the input cannot be taken as a show at all, code
// 2 when a show breaks off while being read. In the second case the part already read is still
// printed.
TEST_F(InfoCommand, MessagesExitWith1AndReadErrorsWith2)
{
    const QString missing = in + QStringLiteral("/None.sho");
    Result r = lumivue({QStringLiteral("info"), missing, QStringLiteral("--json")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Missing File: Slide Show file ") + missing
                               + QStringLiteral(" cannot be found.")))
        << r.err.toStdString();

    const QString other = in + QStringLiteral("/Other.sho");
    TestSupport::writeFile(other, QByteArray(100, 'x'));
    r = lumivue({QStringLiteral("info"), other});
    EXPECT_EQ(r.code, 1);
    // The line play gives, naming the file as given.
    EXPECT_EQ(
        r.err,
        QStringLiteral("lumivue: ") + other
            + QStringLiteral(" is not a free-standing show, a show archive or a show file\n"));

    // The second slide's record is cut inside its caption: the first is still printed.
    ShowWriter::Layout layout;
    const QByteArray bytes = ShowWriter::write(sample(), layout);
    const QString cut = in + QStringLiteral("/Cut.sho");
    // Keeps the first slide's record whole and 100 bytes of the second. Taking the offset from the
    // layout keeps the cut in the second record even if the records before it change in size.
    TestSupport::writeFile(cut, bytes.left(layout.slideStarts[1] + 100));
    r = lumivue({QStringLiteral("info"), cut, QStringLiteral("--json")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("read error"))) << r.err.toStdString();
    // Invalid JSON would parse to an empty document and give 0, so a count of 1 also shows that
    // the shortened output is well formed.
    EXPECT_EQ(QJsonDocument::fromJson(r.out).object()[QStringLiteral("Slides")].toArray().size(),
              1);
}
