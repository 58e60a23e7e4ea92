// extract and build: the round trip over shows of every version and form, byte-identical
// rebuilds, refusals that leave nothing behind, and extraction that stays inside its folder.

#include "authoring/Authoring.h"
#include "authoring/AuthoringError.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/ShowJson.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/ShowPacker.h"
#include "launcher/ShowSource.h"
#include "tests/TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

using ShowWriter::Version;

namespace {

// A fixed "now", so the schedule a slide without one gets does not move between two loads.
struct FixedNow
{
    // The value is a day count whose fraction is the time of day, so 46000.5 is noon of day 46000.
    // An object must be alive during both loads that are compared. Otherwise a slide without a
    // schedule could get a different one each time, and the two documents would differ.
    FixedNow()
    {
        setNowSource([] { return 46000.5; });
    }
    // The source is set through a free function and outlives this object unless it is cleared. The
    // empty function takes the fixed time away, so tests that run later in the same process do not
    // inherit it.
    ~FixedNow() { setNowSource({}); }
};

// Fills the image with one colour and paints the top left third of each side yellow. For 60 x 60
// that is a 20 x 20 block, so the middle pixel (30, 30) still has the fill colour and tests can
// read it there. With 80 x 40 the block is 26 x 13, since the divisions round down.
QByteArray thumbnailFile(QRgb colour, int width = 60, int height = 60)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    // A mark in one corner: a thumbnail turned or mirrored on the way shows.
    for (int y = 0; y < height / 3; ++y)
        for (int x = 0; x < width / 3; ++x)
            image.setPixel(x, y, qRgb(255, 255, 0));
    return ShowWriter::bitmapFile(image);
}

// Encodes a 32 x 24 picture of one colour in memory through Qt's writer for the given format. The
// size matters beyond this function: a later test works out where a slide's picture lands from 32
// x 24. BMP keeps the colour exactly, while JPG may shift it a little, so JPG pixels are compared
// with tolerances.
QByteArray pictureFile(QRgb colour, const char *format)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A short mono 8 kHz WAV whose samples 'tone' sets, so that each sound's bytes differ.
QByteArray wavFile(int tone, int samples = 400)
{
    // The samples climb by 'tone' in steps of 100 and wrap, so they stay from -10000 to 9900 and
    // fit 16 bits. With tone 3 they start -10000, -9700, -9400, and sample 67 wraps to -9900. Each
    // sample is stored low byte first, as WAV requires.
    QByteArray data;
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(((i * tone) % 200 - 100) * 100);
        data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    // Gives the value as four bytes, lowest first, whatever the byte order of the machine. The
    // header is joined from such pieces, so each piece must have exactly the width of its field.
    auto le32 = [](quint32 v) {
        QByteArray out(4, '\0');
        qToLittleEndian(v, out.data());
        return out;
    };
    // The same for the two-byte fields of the header: format, channels, bytes per frame and bits
    // per sample.
    auto le16 = [](quint16 v) {
        QByteArray out(2, '\0');
        qToLittleEndian(v, out.data());
        return out;
    };
    // The RIFF size counts what follows it: 36 bytes of headers plus the samples. The default 400
    // samples make 800 bytes of data and a RIFF size of 836. The fields in the middle say PCM, one
    // channel, 8000 frames a second, 16000 bytes a second, 2 bytes a frame and 16 bits a sample.
    // They must agree with each other and with the loop above.
    return QByteArray("RIFF") + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1)
        + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16) + "data"
        + le32(quint32(data.size())) + data;
}

// The media every fixture may name, by name: pictures and sounds that load.
const std::vector<std::pair<QString, QByteArray>> &mediaFiles()
{
    // Built once, on the first call, and then shared, so the returned reference stays good for the
    // whole run. Tests pick entries by position as well as by name: 0 is Beach.JPG, 1 Dog.BMP, 2
    // Wood.BMP and 3 Paper.bmp. New files therefore go at the end.
    static const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("Beach.JPG"), pictureFile(qRgb(0, 128, 255), "JPG")},
        {QStringLiteral("Dog.BMP"), pictureFile(qRgb(120, 60, 0), "BMP")},
        {QStringLiteral("Wood.BMP"), pictureFile(qRgb(150, 100, 50), "BMP")},
        {QStringLiteral("Paper.bmp"), pictureFile(qRgb(240, 240, 220), "BMP")},
        {QStringLiteral("Song.MP3"), wavFile(3)},
        {QStringLiteral("Back.wav"), wavFile(5)},
        {QStringLiteral("Tune.wav"), wavFile(7)},
        {QStringLiteral("Bark.WAV"), wavFile(11)},
    };
    return files;
}

// Builds a slide with most of its fields set, using unlike numbers so that two fields swapped on
// the way show up as a difference. 'folder' must end in its separator, because the file names are
// appended to it directly.
ShowWriter::ItemisedSlide richSlide(const QString &folder)
{
    ShowWriter::ItemisedSlide s;
    s.Background.Color = 0x102030;
    s.Background.Brush_Style = bsCross;
    s.Background.Texture = folder + QStringLiteral("Wood.BMP");
    s.Background.Use_Texture = true;
    s.Background.Texture_Tiled = false;
    s.Center = false;
    s.Transition.TransitionNumber = 12;
    s.Transition.Milliseconds = 1500;
    s.Transition.BlockHeight = 33;
    s.Transition.Direction = tedUp;
    s.Transition.BandWidth = 20;
    s.Transition.Dual = true;
    s.Transition.Smoothing = 3;
    s.Transition.ThreeD = false;
    s.Transition.SlideOut = true;
    s.Duration = sdBackSoundSync;
    s.Additional_Time = 8000;
    s.PictureFolder = folder;
    s.PictureName = QStringLiteral("Beach.JPG");
    s.PictureHeight = 100;
    s.PictureWidth = 200;
    // A negative position checks that the sign survives writing, extraction and rebuilding.
    s.PictureTop = -5;
    s.PictureLeft = 7;
    s.Show_Caption = true;
    // Two list entries, the second holding a "¶", which stands for a line break inside one entry.
    // The round trip must keep the entry whole and not split it into two.
    s.Caption.Lines = {QStringLiteral("«f» on «dd/mm/yyyy»"), QStringLiteral("«s» of «e»¶end")};
    s.Caption.Font = {QStringLiteral("Arial"), 24, 0x0000FF, fsBold | fsUnderline};
    s.Caption.Top = 10;
    s.Caption.Left = 20;
    s.Caption.Width = 300;
    s.Caption.BorderWidth = 2;
    s.Caption.BorderColor = 0x00FF00;
    s.Caption.BackColor = 0x333333;
    s.Caption.Transparent = true;
    s.Caption.Alignment = 2;
    s.Caption.HorzPosition = 3;
    s.Caption.VertPosition = 2;
    s.Caption.FontOptions = 6;
    s.ForeSound.Play_Sound = true;
    s.ForeSound.FileName = folder + QStringLiteral("Song.MP3");
    s.ForeSound.FadeOption = foFadeUp;
    s.ForeSound.FadeTime = 900;
    s.ForeSound.Volume = 128;
    s.ForeSound.Loop = true;
    s.BackSound.FileName = folder + QStringLiteral("Back.wav");
    // Dates are day counts with the time as the fraction, so 45000.25 is six in the morning. The
    // daily times are fractions alone: 0.125 is 03:00 and 0.875 is 21:00.
    s.Schedule.StartDateTime = 45000.25;
    s.Schedule.EndDateTime = 46000.5;
    s.Schedule.DlyStartTime = 0.125;
    s.Schedule.DlyEndTime = 0.875;
    // Binary 101010: bits 1, 3 and 5 are set. The uneven pattern makes a shifted or reversed mask
    // show.
    s.Schedule.DayMask = 0x2A;
    // The folder and the name carry spaces and a tab at their ends on purpose. The round trip
    // expects extraction of this slide to give no warning despite them.
    s.OldSound = {true, QStringLiteral("  ") + folder + u' ', QStringLiteral(" Tune.wav\t"), true};
    s.Animate = true;
    s.Overlay = true;
    s.Rotation = r270;
    // Two options joined as bits, so the slide takes part of the style sheet and leaves the rest.
    s.Style_Sheet_Options = ssOption(ssBackground) | ssOption(ssDuration);
    s.Thumbnail = thumbnailFile(qRgb(200, 0, 0));
    return s;
}

// A slide without a picture, an out-of-range duration byte and the defaults otherwise.
ShowWriter::ItemisedSlide plainSlide()
{
    // The picture name stays empty, and the reordering test relies on that: it tells this slide
    // from the rich one by its empty FileName.
    ShowWriter::ItemisedSlide s;
    // A number outside the known durations must come through extract and build as it is. The
    // schema test likewise expects a document with "Duration": 9 to be taken.
    s.Duration = 9;
    s.Caption.Lines = {QStringLiteral("«p»")};
    s.Thumbnail = thumbnailFile(qRgb(0, 200, 0));
    return s;
}

// Builds a slide in the form that shows before 6.0 use, with one transition code and a block size
// in place of a full transition record. It sets no thumbnail; describe() adds one to the first
// slide alone.
ShowWriter::LegacySlide legacySlide(const QString &folder, int code, int blockSize)
{
    ShowWriter::LegacySlide s;
    s.PictureFolder = folder;
    s.PictureName = QStringLiteral("Dog.BMP");
    s.BackgroundColor = 0x445566;
    s.PictureHeight = 480;
    s.PictureWidth = 640;
    s.Center = false;
    s.Show_Caption = true;
    s.FontName = QStringLiteral("Courier New");
    s.FontSize = 14;
    s.FontColor = 0x0000FF;
    s.FontStyle = fsItalic;
    s.Top = 5;
    s.Left = 6;
    s.Width = 250;
    // The casts narrow to the field widths, so a code must fit 0 to 255 and a block size 16 signed
    // bits. The largest code used here is 200.
    s.TransitionCode = std::uint8_t(code);
    s.BlockSize = std::int16_t(blockSize);
    s.Play_Sound = true;
    // The sound's folder and name are stored apart and padded with spaces, as in the rich slide's
    // older sound fields.
    s.SoundFolder = u' ' + folder + u' ';
    s.SoundName = QStringLiteral("Bark.WAV ");
    s.Duration = sdForeSoundEnded;
    s.DelaySeconds = 7;
    s.CaptionLines = {QStringLiteral("Old «s»")};
    return s;
}

// The forms a show can be handed over in. makeInput() makes them in this order, each from the one
// before: the archive packs the show file, and the free-standing show carries the archive.
enum class Form { ShowFile, Archive, FreeStanding };

// One row of the round trip table. describe() reads the version, 'relocate' and the sheet flag;
// 'form' matters to makeInput() alone. That is why other tests can pass describe() an empty name.
struct RoundTripCase
{
    const char *name;
    Version version;
    bool relocate;
    Form form;
    // Has a default so that rows which do not care can leave it out.
    bool bareColourSheet = false;
};

// Turns a table row into a whole show: settings, a style sheet and the slides that suit the
// version. The media names must be among those of mediaFiles(), or the extraction would report
// files it cannot find and the round trip's check for no warnings would fail.
ShowWriter::Show describe(const RoundTripCase &c)
{
    // Relocated shows name their files in a folder that does not exist here; the others name
    // them in Windows folders, found beside the show or in its archive by name.
    const QString folder
        = c.relocate ? QStringLiteral("C:\\Work\\Show\\") : QStringLiteral("D:\\Pics\\");
    ShowWriter::Show show;
    show.version = c.version;
    show.RelocateFiles = c.relocate;
    show.LoopShow = true;
    show.DesignWidth = 1280;
    show.DesignHeight = 720;
    show.ShowMouseCursor = true;
    // The flag and Use_Texture below are kept opposite: a sheet whose background is a bare colour
    // does not ask for its texture. The texture name is set either way.
    show.BareColourBackground = c.bareColourSheet;
    TStyleSheet &sheet = show.StyleSheet;
    sheet.Background.Color = 0x00AA00;
    sheet.Background.Texture = folder + QStringLiteral("Paper.bmp");
    sheet.Background.Use_Texture = !c.bareColourSheet;
    // A random transition on the sheet, together with the pool of rows set below, which mixes low
    // rows with 151.
    sheet.Transition.TransitionNumber = RandomTransition;
    sheet.Caption.Font.Name = QStringLiteral("Courier New");
    sheet.Duration = sdForeSoundEnded;
    sheet.Additional_Time = 1234;
    // Captions 0 and 2 are changed and 1 keeps its defaults, so a mix-up of positions would show.
    sheet.FixedCaptions[0].Lines = {QStringLiteral("«s» / «e»")};
    sheet.FixedCaptions[2].VertPosition = 3;
    sheet.RandomPool = {3, 7, 151};
    // 7.0 and 6.0 store itemised slides. The earlier versions use the legacy records, so exactly
    // one of the two slide lists is filled.
    if (c.version == Version::Lumivue70 || c.version == Version::Lumivue60) {
        show.Slides = {richSlide(folder), plainSlide()};
    } else {
        // Old transition codes of several kinds: block sizes, directions, random, unknown.
        show.LegacySlides = {legacySlide(folder, 34, 40),
                             legacySlide(folder, 37, 0),
                             legacySlide(folder, 36, 40),
                             legacySlide(folder, 5, 0),
                             legacySlide(folder, 42, 0),
                             legacySlide(folder, 200, 0)};
        // Only this slide gets a picture for its thumbnail, and it is twice as wide as high, so a
        // change of shape would show as well as a turn.
        show.LegacySlides[0].Thumbnail = thumbnailFile(qRgb(0, 0, 200), 80, 40);
        // A legacy slide with neither caption lines nor a picture name covers the empty case in
        // the older records.
        show.LegacySlides[1].CaptionLines = {};
        show.LegacySlides[1].PictureName.clear();
    }
    return show;
}

// A loaded show: its JSON document with file paths cut down to their lower-case names (where
// the files are differs by design) and its thumbnails.
struct Loaded
{
    // Both sides of a comparison go through withoutFolders(), so plain equality of these objects
    // is enough.
    QJsonObject document;
    std::vector<QImage> thumbnails;
    // Empty if the show loaded with no exception and no message to the user. Tests compare it with
    // an empty string, so the reason for a failure appears in their output.
    QString error;
};

// Walks the JSON and returns a copy. Arrays are handled item by item, objects key by key, and
// other values are returned unchanged. A value under one of the path keys is cut to its last part
// and lower-cased, so a file "Beach.JPG" in one folder and "beach.jpg" in another both become
// "beach.jpg".
QJsonValue withoutFolders(const QJsonValue &value)
{
    static const QStringList pathKeys = {QStringLiteral("FileName"),
                                         QStringLiteral("FilePathPart"),
                                         QStringLiteral("FileNamePart"),
                                         QStringLiteral("Texture"),
                                         QStringLiteral("ShowFolder")};
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(withoutFolders(item));
        return out;
    }
    if (!value.isObject())
        return value;
    // The object is rebuilt key by key, so a key skipped below is gone at every depth and not just
    // at the top.
    QJsonObject out;
    const QJsonObject in = value.toObject();
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (it.key() == u"RelocateFiles")
            continue; // a rebuilt show is always relocated
        if (pathKeys.contains(it.key()))
            out.insert(it.key(), Paths::asciiLower(Paths::namePart(it.value().toString())));
        else
            out.insert(it.key(), withoutFolders(it.value()));
    }
    return out;
}

// The paths at which two JSON values differ, with both values.
QStringList differences(const QJsonValue &a, const QJsonValue &b, const QString &path)
{
    if (a.isObject() && b.isObject()) {
        QStringList out;
        // The keys of both sides are joined, so a field present on one side alone is found too.
        // Looking it up on the other side gives an undefined value, which equals no real value,
        // not even null.
        QStringList keys = a.toObject().keys() + b.toObject().keys();
        keys.removeDuplicates();
        for (const QString &key : keys)
            out += differences(a.toObject().value(key), b.toObject().value(key), path + u'.' + key);
        return out;
    }
    // Arrays are compared item by item only if their lengths match. With different lengths the
    // positions no longer correspond, so the arrays fall through and are reported whole as a
    // single difference.
    if (a.isArray() && b.isArray() && a.toArray().size() == b.toArray().size()) {
        QStringList out;
        for (qsizetype i = 0; i < a.toArray().size(); ++i)
            out += differences(
                a.toArray().at(i), b.toArray().at(i), path + QStringLiteral("[%1]").arg(i));
        return out;
    }
    if (a == b)
        return {};
    // A QJsonDocument holds an array or an object at its top, so a plain value is wrapped in an
    // array to be printed. That is where the square brackets in the output come from. A value that
    // is absent prints as [null].
    auto text = [](const QJsonValue &v) {
        return QString::fromUtf8(QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact));
    };
    return {path + QStringLiteral(": ") + text(a) + QStringLiteral(" vs ") + text(b)};
}

// Opens a show of any form through ShowSource, loads it with the player's own classes and returns
// what can be compared. Failures do not escape: an exception, a false result and messages to the
// user all end up in 'error', which the caller must check before trusting the rest.
Loaded load(const QString &file)
{
    Loaded out;
    // Made before the show is loaded, so that the messages raised on the way are collected here
    // and can be read afterwards.
    RecordingPrompt prompt;
    ShowSource source;
    TImageList thumbnails;
    TSlideShow show(nullptr, &thumbnails);
    try {
        if (!show.LoadFromFile(source.open(file)))
            out.error = QStringLiteral("not loaded");
    } catch (const std::exception &e) {
        out.error = Error::textOf(e);
    }
    // Messages count as errors even if the load succeeded, so a show that opens with a complaint
    // does not pass as a good one.
    for (const auto &m : prompt.messages)
        out.error += m.text;
    // The show is written as JSON text and parsed again, so the comparison covers what ShowJson
    // writes and not the objects in memory.
    out.document = withoutFolders(QJsonDocument::fromJson(ShowJson::write(show).toUtf8()).object())
                       .toObject();
    // The show file's own name differs by design.
    for (const char *key : {"FileName", "FilePathPart", "FileNamePart"})
        out.document.remove(QLatin1String(key));
    // All images are brought to one pixel format, since QImage does not treat images of different
    // formats as equal. The copies also outlive the image list, which ends with this function.
    for (int i = 0; i < thumbnails.Count(); ++i)
        out.thumbnails.push_back(thumbnails.image(i).convertToFormat(QImage::Format_RGB32));
    return out;
}

// A temporary folder for one test or one case, removed with everything in it when the object goes.
// path() merely forms a name, while folder() also creates the folder and its parents, so
// "deep/Out" works in one call.
class Workspace
{
public:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    QString folder(const QString &name) const
    {
        QDir().mkpath(path(name));
        return path(name);
    }
};

// Writes the media beside 'showFile' and returns the show in the asked form.
QString makeInput(const QString &folder, const QByteArray &show, Form form)
{
    // 'folder' must exist already. The files made on the way stay there whatever form is asked
    // for, so a test can compare extracted media with the ones in this folder even when the input
    // was an archive.
    QStringList media;
    for (const auto &[name, bytes] : mediaFiles()) {
        TestSupport::writeFile(folder + u'/' + name, bytes);
        media.append(folder + u'/' + name);
    }
    const QString showFile = folder + QStringLiteral("/Holiday.sho");
    TestSupport::writeFile(showFile, show);
    // Each form returns as soon as it is made, since the next one is built out of it.
    if (form == Form::ShowFile)
        return showFile;
    const QString zip = folder + QStringLiteral("/Holiday.zip");
    ShowPacker::writeArchive(zip, showFile, media);
    if (form == Form::Archive)
        return zip;
    const QString packed = folder + QStringLiteral("/Holiday");
    Container::write(
        packed, TestSupport::programPath(), ShowPacker::placeholderUnzipLibrary(), zip);
    return packed;
}

// What the document's JSON Schema says of each document, through python3-jsonschema: "" for one
// that validates, else its complaints (the field's path and the message) on a line each.
QStringList schemaErrors(const QList<QByteArray> &documents)
{
    static const char *const script = R"(
import json, sys
from jsonschema import Draft202012Validator
with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
for i, path in enumerate(sys.argv[2:]):
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except Exception as e:
        print(i, "not JSON:", str(e).replace("\n", " "))
        continue
    for e in validator.iter_errors(document):
        print(i, "/".join(map(str, e.absolute_path)) + ":", e.message.replace("\n", " ")[:300])
)";
    QTemporaryDir dir;
    // After -c, Python's argv[1] is the schema and argv[2] onwards are the documents. The script
    // counts the documents from 0, which matches the numbering of the files below.
    QStringList args {QStringLiteral("-c"), QLatin1String(script), QStringLiteral(LUMIVUE_SCHEMA)};
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.json").arg(i));
        TestSupport::writeFile(path, documents.at(i));
        args.append(path);
    }
    QByteArray output;
    QStringList errors(documents.size());
    // If the validator itself fails, for instance because the module is not installed, every entry
    // gets its output. Tests that expect an empty entry then fail, instead of passing with nothing
    // checked.
    if (TestSupport::run(QStringLiteral("python3"), args, QString(), &output) != 0) {
        errors.fill(QStringLiteral("the validator failed: ") + QString::fromUtf8(output));
        return errors;
    }
    // The script turns line breaks inside a message into spaces, so one line is one complaint. "3
    // Slides/0: text" goes to entry 3 as "Slides/0: text". The empty piece after the last line
    // break has no number and is dropped, as is a line that does not start with a valid index.
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        bool ok = false;
        const int index = line.left(space).toInt(&ok);
        if (ok && index >= 0 && index < errors.size())
            errors[index] += QString::fromUtf8(line.mid(space + 1)) + u'\n';
    }
    return errors;
}

// Whether the text is written as people read it: one field per line, two spaces a level.
bool prettyPrinted(const QByteArray &json)
{
    return json.startsWith("{\n  \"") && json.contains("\n  \"Slides\": [\n    {\n      \"")
        && json.endsWith("}\n");
}

} // namespace

// For each row the show is loaded as it is, extracted, rebuilt as a show file and loaded again;
// the two loads must agree in document and thumbnails. Then an archive and a free-standing show
// are built, extracted and built a second time, and the two builds must be the same bytes. Last,
// the schema is checked against each document extract wrote.
TEST(AuthoringRoundTrip, BuildOfExtractGivesTheSameDocumentAndThumbnails)
{
    // Must live through the whole test, since the loads before and after the rebuild have to see
    // the same time.
    const FixedNow now;
    // The rows go through the versions from 7.0 down to Brightfold 2.0, and every form occurs with
    // more than one of them. A new version needs a row here and a branch in describe() for its
    // kind of slides.
    const RoundTripCase cases[] = {
        {"7.0 relocated, archive", Version::Lumivue70, true, Form::Archive},
        {"7.0 Windows paths, show file", Version::Lumivue70, false, Form::ShowFile},
        {"7.0 bare-colour sheet, free-standing",
         Version::Lumivue70,
         true,
         Form::FreeStanding,
         true},
        {"6.0 relocated, free-standing", Version::Lumivue60, true, Form::FreeStanding},
        {"6.0 Windows paths, archive", Version::Lumivue60, false, Form::Archive},
        {"5.2, show file", Version::Lumivue52, false, Form::ShowFile},
        {"5.0 relocated, archive", Version::Lumivue50, true, Form::Archive},
        {"4.0, free-standing", Version::Lumivue40, false, Form::FreeStanding},
        {"Brightfold 3.0, archive", Version::Brightfold30, true, Form::Archive},
        {"Brightfold 2.0, show file", Version::Brightfold20, false, Form::ShowFile},
    };
    // Gets one document per row, in the order of the rows. The last loop names a row by the same
    // index, so nothing else may be appended here.
    QList<QByteArray> written;
    for (const RoundTripCase &c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        const QString input
            = makeInput(w.folder(QStringLiteral("In")), ShowWriter::write(describe(c)), c.form);
        // Loaded before anything is extracted. An input that does not load would make the later
        // comparisons meaningless, so the test stops here in that case.
        const Loaded original = load(input);
        ASSERT_EQ(original.error, QString());

        const QString out = w.path(QStringLiteral("Out"));
        QStringList warnings;
        // The last argument is the force flag. It is false, as the folder does not exist yet and
        // nothing has to be overwritten.
        ASSERT_NO_THROW(warnings = Authoring::extract(input, out, false));
        EXPECT_EQ(warnings, QStringList());
        // Every file the show names, byte for byte.
        for (const QString &name : QDir(out).entryList(QDir::Files)) {
            // The document is written by extract and has no counterpart among the inputs. The
            // thumbnails are not met here at all, because they are in a folder of their own and
            // only files are listed.
            if (name == u"show.json")
                continue;
            EXPECT_EQ(TestSupport::readFile(out + u'/' + name),
                      TestSupport::readFile(w.path(QStringLiteral("In/")) + name))
                << name.toStdString();
        }
        // Compared with the thumbnails the input really gave when loaded, not with the number of
        // slides, as some legacy slides are written without one.
        EXPECT_EQ(QDir(out + QStringLiteral("/thumbnails")).entryList(QDir::Files).size(),
                  qsizetype(original.thumbnails.size()));

        // A show file does not carry its media, so it is written into the extracted folder, next
        // to the files it names. The archive and the free-standing show further down can go
        // elsewhere.
        const QString rebuilt = out + QStringLiteral("/Rebuilt.sho");
        ASSERT_NO_THROW(warnings = Authoring::build(out + QStringLiteral("/show.json"),
                                                    rebuilt,
                                                    TestSupport::programPath()));
        EXPECT_EQ(warnings, QStringList());
        const Loaded again = load(rebuilt);
        ASSERT_EQ(again.error, QString());
        EXPECT_EQ(differences(again.document, original.document, QString()), QStringList());
        // The counts must match before the loop, which uses one index for both lists.
        ASSERT_EQ(again.thumbnails.size(), original.thumbnails.size());
        for (std::size_t i = 0; i < again.thumbnails.size(); ++i)
            EXPECT_TRUE(again.thumbnails[i] == original.thumbnails[i]) << "thumbnail " << i;

        // A show archive and a free-standing show rebuilt from their own extraction are the
        // same bytes, whenever the files were written.
        const QByteArray document = TestSupport::readFile(out + QStringLiteral("/show.json"));
        EXPECT_TRUE(prettyPrinted(document)) << document.left(80).constData();
        written.append(document);
        // The ending of the name chooses the form: .zip gives an archive and no ending gives a
        // free-standing show.
        for (const char *name : {"Rebuilt.zip", "Rebuilt"}) {
            SCOPED_TRACE(name);
            const QString first = w.path(QLatin1String(name));
            ASSERT_NO_THROW(Authoring::build(
                out + QStringLiteral("/show.json"), first, TestSupport::programPath()));
            const QString reextracted = w.path(QStringLiteral("Again-") + QLatin1String(name));
            ASSERT_NO_THROW(Authoring::extract(first, reextracted, false));
            for (const QString &file : QDir(reextracted).entryList(QDir::Files)) {
                // Each extracted file is given an old modification time before the second build.
                // If build took the times of the files into its output, the two results would
                // differ. The file must be open for Qt to set its time.
                QFile touched(reextracted + u'/' + file);
                ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
                touched.setFileTime(QDateTime(QDate(2011, 3, 4), QTime(5, 6, 7)),
                                    QFileDevice::FileModificationTime);
            }
            const QString second = w.path(QStringLiteral("Second-") + QLatin1String(name));
            ASSERT_NO_THROW(Authoring::build(
                reextracted + QStringLiteral("/show.json"), second, TestSupport::programPath()));
            // Compared inside EXPECT_TRUE, so that a failure does not print two whole archives or
            // programs.
            EXPECT_TRUE(TestSupport::readFile(second) == TestSupport::readFile(first));
        }
    }
    // Every document extract writes is one the schema describes.
    const QStringList errors = schemaErrors(written);
    for (qsizetype i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i], QString()) << cases[i].name;
}

// Builds a show from a document written by hand, loads it, writes its full JSON as the info
// command would, and builds again from that. Equal bytes mean that the full JSON says everything
// build puts into a show, including what it filled in for fields left out.
TEST(AuthoringRoundTrip, AShowTheWriterMadeIsRebuiltByteForByteFromItsDocument)
{
    Workspace w;
    const QString folder = w.folder(QStringLiteral("Show"));
    for (const auto &[name, bytes] : mediaFiles())
        TestSupport::writeFile(folder + u'/' + name, bytes);
    // A hand-written document: most fields left out, thumbnails made from the pictures.
    TestSupport::writeFile(folder + QStringLiteral("/made.json"), R"({
        "LoopShow": true,
        "StyleSheet": {"Background": {"Texture": "Paper.bmp", "Use_Texture": true},
                       "FixedCaptions": [{"Lines": ["Holiday «s»"]}]},
        "Slides": [
            {"FileName": "beach.jpg", "Rotation": "r90", "Caption": {"Lines": ["«f»"]},
             "Show_Caption": true, "ForeSound": {"FileName": "Song.MP3", "Play_Sound": true},
             "Schedule": {"StartDateTime": 45000.5, "DayMask": ["Mon", "Fri"]}},
            {"FileName": "Dog.BMP", "Duration": "sdForeSoundEnded", "Transition":
             {"TransitionNumber": 151, "Direction": "tedLeft"},
             "BackSound": {"FileName": "Back.wav", "Play_Sound": true, "FadeOption": "foFadeDown",
                           "Volume": 0, "FadeTime": 2000}}
        ]})");
    // The first slide's file name differs in case from Beach.JPG on disk, and many fields are left
    // to their defaults. Both are things people do when they write a document by hand.
    const QString first = folder + QStringLiteral("/First.sho");
    ASSERT_NO_THROW(
        Authoring::build(folder + QStringLiteral("/made.json"), first, TestSupport::programPath()));

    // Its info --json document, saved elsewhere (paths then point back at the show's folder).
    RecordingPrompt prompt;
    TImageList thumbnails;
    TSlideShow show(nullptr, &thumbnails);
    ASSERT_TRUE(show.LoadFromFile(first));
    // The document gives no thumbnails, so both of these were made by build, one for each slide.
    EXPECT_EQ(thumbnails.Count(), 2);
    // Saved outside the show's folder on purpose. Bare file names would not lead to the media from
    // here, so this also tests the paths that info writes.
    const QString info = w.path(QStringLiteral("info.json"));
    TestSupport::writeFile(info, ShowJson::write(show).toUtf8());
    const QString second = folder + QStringLiteral("/Second.sho");
    ASSERT_NO_THROW(Authoring::build(info, second, TestSupport::programPath()));
    // The two outputs have different names, so equal bytes also show that the output's own name
    // does not get into the show file.
    EXPECT_EQ(TestSupport::readFile(second), TestSupport::readFile(first));
    EXPECT_EQ(prompt.messages.size(), 0);
}

// Each row is built in a fresh folder and must be refused with an AuthoringError whose text
// contains the given part. Afterwards the folder must list the same files as before. An exception
// of another type is not caught here and fails the test.
TEST(AuthoringBuild, BadDocumentsAreRefusedWithTheFieldAndLeaveNothing)
{
    struct Case
    {
        // A byte array and not a C string, because the UTF-16 row contains zero bytes and would
        // otherwise end early.
        QByteArray json;
        // The name decides what build would write, so rows also choose it to reach one rule:
        // "x.mp4" has no known form, and "a/Song" is the very file the document names as its
        // sound.
        const char *output;
        // Only a part of the expected text, though it mostly starts with the path of the field.
        // Positions are line and column, both from 1: the text {"Slides": [ is 12 characters long,
        // so input that stops there is reported at 1:13.
        const char *message;
    } cases[] = {
        {R"({"Slides": [{"Captoin": {}}]})", "x.sho", "Slides[0].Captoin: unknown field"},
        {R"({"Slides": [{}, {"Caption": {"Font": {"Size": "big"}}}]})",
         "x.sho",
         "Slides[1].Caption.Font.Size: expected an integer"},
        {R"({"Slides": [{"PictureTop": 40000}]})",
         "x.sho",
         "Slides[0].PictureTop: expected an integer from -32768 to 32767"},
        {R"({"Slides": [{"Rotation": "r45"}]})", "x.sho", "Slides[0].Rotation: expected one of r0"},
        {R"({"StyleSheet": {"RandomPool": [1, 256]}})",
         "x.sho",
         "StyleSheet.RandomPool[1]: expected an effect name or a row number from 0 to 165"},
        {R"({"Slides": [{"Schedule": {"DayMask": ["Mon", "Funday"]}}]})",
         "x.sho",
         "Slides[0].Schedule.DayMask[1]"},
        {R"({"LoopShow": 1})", "x.sho", "LoopShow: expected true or false"},
        {R"({"Slides": {}})", "x.zip", "Slides: expected an array"},
        {R"({"Slides": [{"FileName": "missing.jpg"}]})",
         "x.zip",
         "Slides[0].FileName: no such file: missing.jpg"},
        {R"({"Slides": [{"FileName": "a/Dog.BMP"}, {"FileName": "b/dog.bmp"}]})",
         "x",
         "have the same name"},
        {R"({"Slides": [)", "x.sho", "show.json:1:13"},
        {R"([])", "x.sho", "expected a JSON object"},
        {R"({})", "x.mp4", "cannot tell what to write"},
        {R"({"Slides": [{"ForeSound": {"FileName": "a/Song"}}]})",
         "a/Song",
         "is one of the inputs"},
        // Said in words where the parser would only find a syntax error.
        {"{\"Slides\": [{}] // the slides\n}", "x.sho", "show.json:1:17: JSON has no comments"},
        {"{'Slides': [{}]}", "x.sho", "show.json:1:2: JSON strings take double quotes"},
        {QByteArray("\xFF\xFE{\0}\0", 6), "x.sho", "is UTF-16 text; save it as UTF-8"},
        // Derived fields that disagree with what they are derived from.
        {R"({"Slides": [{"Transition": {"TransitionType": "ttBlok"}}]})",
         "x.sho",
         "Slides[0].Transition.TransitionType: is \"ttBlok\", but follows from the other fields "
         "as \"ttFlickerFree\""},
        {R"({"Slides": [{"FileName": "a/Dog.BMP", "FileNamePart": "cat.bmp"}]})",
         "x.sho",
         "Slides[0].FileNamePart: is \"cat.bmp\", but follows from the other fields as "
         "\"dog.bmp\""},
        {R"({"Slides": [{"ForeSound": {"SoundKind": 1}}]})",
         "x.sho",
         "Slides[0].ForeSound.SoundKind: is 1"},
        {R"({"Slides": [{}, {"SlideNumber": 1}]})", "x.sho", "Slides[1].SlideNumber: is 1"},
        {R"({"Slides": [{"Transition": {"Effect": "Wipe", "TransitionNumber": 150}}]})",
         "x.sho",
         "Slides[0].Transition.TransitionNumber: is 150, but Effect names row 151"},
        // Files of this machine that are no media: refused, never packed.
        {R"({"Slides": [{"FileName": "/proc/self/environ"}]})",
         "x.zip",
         "Slides[0].FileName: not a regular file: /proc/self/environ"},
        {R"({"Slides": [{"FileName": "/etc/passwd"}]})",
         "x",
         "Slides[0].FileName: \"/etc/passwd\" is not a picture or video"},
        {R"({"Slides": [{"FileName": "a/Dog.BMP", "ForeSound": {"FileName": "a/Dog.BMP"}}]})",
         "x.zip",
         "Slides[0].ForeSound.FileName: \"a/Dog.BMP\" is not a sound"},
        {R"({"Slides": [{"Background": {"Texture": "/dev/null"}}]})",
         "x.zip",
         "Slides[0].Background.Texture: not a regular file: /dev/null"},
        {R"({"Slides": [{"FileName": "pipe.jpg"}]})",
         "x.zip",
         "Slides[0].FileName: not a regular file: pipe.jpg"},
        // Refused before it is parsed: more values than the largest show needs.
        {"{\"Slides\": [" + QByteArray("0,").repeated(2500000) + "0]}",
         "x.sho",
         "show.json: the document holds more than 2500000 values"},
        // Names a show file beside its media cannot hold.
        {R"({"Slides": [{"FileName": "日本.bmp"}]})",
         "a/x.sho",
         "a show file cannot hold the name \"日本.bmp\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json.constData());
        Workspace w;
        // The folders "a" and "b" hold files whose names differ only in case and whose bytes
        // differ. One show cannot pack both under one name, which is what the row about the same
        // name tests.
        TestSupport::writeFile(w.folder(QStringLiteral("a")) + QStringLiteral("/Dog.BMP"),
                               mediaFiles()[1].second);
        TestSupport::writeFile(w.folder(QStringLiteral("b")) + QStringLiteral("/dog.bmp"),
                               mediaFiles()[2].second);
        // A sound without an ending. A free-standing show has no ending either, so this one path
        // can be both input and output.
        TestSupport::writeFile(w.path(QStringLiteral("a/Song")), wavFile(13));
        // A picture that exists and loads, so the row that names it is refused for its name and
        // not because the file cannot be found.
        TestSupport::writeFile(w.path(QStringLiteral("日本.bmp")), mediaFiles()[1].second);
        // Opening a pipe for reading waits until someone writes to it. Build therefore has to look
        // at the kind of file before it opens it, or this row would hang instead of failing.
        ASSERT_EQ(mkfifo(QFile::encodeName(w.path(QStringLiteral("pipe.jpg"))).constData(), 0600),
                  0);
        const QString json = w.path(QStringLiteral("show.json"));
        TestSupport::writeFile(json, c.json);
        // Taken after all inputs are in place, so that any extra name in the second listing comes
        // from build.
        const QStringList before = TestSupport::filesIn(w.dir.path());
        try {
            Authoring::build(json, w.path(QLatin1String(c.output)), TestSupport::programPath());
            ADD_FAILURE() << "accepted";
        } catch (const AuthoringError &e) {
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.message))) << e.text().toStdString();
        }
        EXPECT_EQ(TestSupport::filesIn(w.dir.path()), before);
        // A list of names would not show a file that was overwritten, so one input is also read
        // back.
        EXPECT_EQ(TestSupport::readFile(w.path(QStringLiteral("a/Dog.BMP"))),
                  mediaFiles()[1].second);
    }
}

// Checks the output for each kind of name: an archive for .zip, and a program with the show
// attached both for no ending and for .exe. The programs are extracted again to prove that the
// show inside can be read.
TEST(AuthoringBuild, OutputsByExtensionCarryTheShowFirstAndPlayableContainers)
{
    Workspace w;
    const QString folder = w.folder(QStringLiteral("Media"));
    for (const auto &[name, bytes] : mediaFiles())
        TestSupport::writeFile(folder + u'/' + name, bytes);
    // Of the files in the folder the document names three, one of them twice. It does not switch
    // on the texture or the sound, yet both are expected in the archive.
    const QString json = folder + QStringLiteral("/show.json");
    TestSupport::writeFile(json, R"({"Slides": [{"FileName": "Beach.JPG",
        "Background": {"Texture": "Wood.BMP"}, "ForeSound": {"FileName": "Song.MP3"}},
        {"FileName": "Beach.JPG"}]})");

    ASSERT_NO_THROW(
        Authoring::build(json, w.path(QStringLiteral("s.zip")), TestSupport::programPath()));
    // The archive is listed in its stored order, because the order itself is tested: the show
    // comes first and then the media as the slides name them.
    TZipMaster zip;
    zip.setZipFileName(w.path(QStringLiteral("s.zip")));
    QStringList entries;
    for (int i = 0; i < zip.Count(); ++i)
        entries << zip.dirEntry(i).FileName;
    // The show first; each file once, unused ones too, as the show names them.
    EXPECT_EQ(entries,
              (QStringList {QStringLiteral("LMVUFSS.BLD"),
                            QStringLiteral("Beach.JPG"),
                            QStringLiteral("Wood.BMP"),
                            QStringLiteral("Song.MP3")}));

    for (const char *name : {"s", "s.exe"}) {
        const QString packed = w.path(QLatin1String(name));
        ASSERT_NO_THROW(Authoring::build(json, packed, TestSupport::programPath()));
        EXPECT_TRUE(Container::hasAttachedShow(packed)) << name;
        EXPECT_TRUE(QFileInfo(packed).isExecutable()) << name;
        // The extraction goes into a folder of its own. The listing at the end takes files but no
        // folders, so it still sees just the three outputs.
        const QString out = w.path(QStringLiteral("x-") + QLatin1String(name));
        ASSERT_NO_THROW(Authoring::extract(packed, out, false));
        EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/Beach.JPG")),
                  mediaFiles()[0].second);
    }
    // Nothing but the outputs beside them: no temporary names left.
    EXPECT_EQ(
        QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList {QStringLiteral("s"), QStringLiteral("s.exe"), QStringLiteral("s.zip")}));
}

// Tries inputs and folders that extract must turn down and compares the file list before and after
// each attempt. The last step repeats the first row with force, to show that the input was good
// and only the full folder stood in the way.
TEST(AuthoringExtract, RefusesAFullFolderAndUnreadableShowsWithoutWriting)
{
    Workspace w;
    const QString full = w.folder(QStringLiteral("Full"));
    TestSupport::writeFile(full + QStringLiteral("/keep.txt"), "mine");
    const QString input
        = makeInput(w.folder(QStringLiteral("In")),
                    ShowWriter::write(describe({"", Version::Lumivue70, true, Form::Archive})),
                    Form::Archive);
    TestSupport::writeFile(w.path(QStringLiteral("junk.sho")), "not a show at all");
    struct Case
    {
        // The rows include an input that is a folder and a target that is a file, so both
        // arguments are tested for being the wrong kind.
        QString file, folder;
        const char *message;
    } cases[] = {
        {input, full, "is not empty (add --force"},
        {w.path(QStringLiteral("junk.sho")),
         w.path(QStringLiteral("New1")),
         "is not a free-standing show, a show archive or a show file"},
        {w.path(QStringLiteral("In")), w.path(QStringLiteral("New3")), "is a folder"},
        {w.path(QStringLiteral("none.zip")), w.path(QStringLiteral("New2")), "no such file"},
        {input, full + QStringLiteral("/keep.txt"), "is not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Taken anew for each row, so one row's leftovers would be blamed on that row alone.
        const QStringList before = TestSupport::filesIn(w.dir.path());
        try {
            Authoring::extract(c.file, c.folder, false);
            ADD_FAILURE() << "accepted";
        } catch (const AuthoringError &e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(c.message))) << e.text().toStdString();
        }
        EXPECT_EQ(TestSupport::filesIn(w.dir.path()), before);
    }
    // With --force the folder is written into; what was there stays.
    ASSERT_NO_THROW(Authoring::extract(input, full, true));
    // Force allows writing into a folder that is in use. It does not empty the folder first, so a
    // file with an unrelated name must still have its contents.
    EXPECT_EQ(TestSupport::readFile(full + QStringLiteral("/keep.txt")), "mine");
    EXPECT_TRUE(QFileInfo::exists(full + QStringLiteral("/show.json")));
}

// Builds an archive by hand with entry names that climb out of the folder or repeat an absolute
// path, and a show that names its media the same way. Extraction must put everything under the
// chosen folder, by the last part of each name, and the document must use those short names.
TEST(AuthoringExtract, NothingIsWrittenOutsideTheFolderWhateverTheNames)
{
    Workspace w;
    const QString outside = w.path(QStringLiteral("outside.txt"));
    TestSupport::writeFile(outside, "untouched");
    // The process id keeps test runs at the same time from sharing this file.
    const QString escaped = QStringLiteral("/tmp/lumivue-authoring-escape-%1.png")
                                .arg(QCoreApplication::applicationPid());
    // Clears what an interrupted run may have left, since the check for its absence below would
    // otherwise fail for no reason.
    QFile::remove(escaped);

    // A show naming its files with climbing and absolute paths, in an archive that stores
    // them under such names.
    ShowWriter::Show d;
    // The picture climbs two levels with backslashes, and the sound has an absolute path. Between
    // them they cover a folder stored apart from the name and a path stored whole.
    ShowWriter::ItemisedSlide s;
    s.PictureFolder = QStringLiteral("..\\..\\");
    s.PictureName = QStringLiteral("evil.png");
    s.ForeSound.Play_Sound = true;
    s.ForeSound.FileName = escaped;
    d.Slides = {s};
    const QByteArray show = ShowWriter::write(d);
    const QString zipPath = w.path(QStringLiteral("hostile.zip"));
    int error = 0;
    // The archive is written with libzip directly, because it stores the entry names exactly as
    // they are given here.
    zip_t *zip
        = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // The absolute name without its leading slash, kept alive while the entries are added.
    const QByteArray absoluteName = escaped.toUtf8().mid(1);
    const std::pair<const char *, QByteArray> entries[] = {
        {"Show.sho", show},
        {"../../evil.png", mediaFiles()[0].second},
        {absoluteName.constData(), QByteArrayLiteral("sound")},
        {"sub/../../outside.txt", QByteArrayLiteral("overwritten")},
    };
    // zip_source_buffer with 0 as its last argument neither copies nor frees the bytes, and libzip
    // reads them as late as zip_close. They have to stay alive until then. The vector may move its
    // QByteArray objects when it grows, but the bytes they point to stay where they are.
    std::vector<QByteArray> keep;
    for (const auto &[name, bytes] : entries) {
        keep.push_back(bytes);
        zip_source_t *source
            = zip_source_buffer(zip, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        // A negative result means the entry was not added. The name goes into the trace, as the
        // four entries share this line.
        ASSERT_GE(zip_file_add(zip, name, source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // The archive is written to disk here, so a failure in one of the sources would show up at
    // this point and not earlier.
    ASSERT_EQ(zip_close(zip), 0);

    // A link planted in the folder is replaced, not written through.
    const QString out = w.folder(QStringLiteral("deep/Out"));
    // The link has the name under which the picture will be stored. Writing through it would
    // change outside.txt. It also makes the folder not empty, so extract is called with force.
    ASSERT_TRUE(QFile::link(outside, out + QStringLiteral("/evil.png")));
    ASSERT_NO_THROW(Authoring::extract(zipPath, out, true));

    EXPECT_EQ(TestSupport::readFile(outside), "untouched");
    EXPECT_FALSE(QFileInfo::exists(escaped));
    EXPECT_FALSE(QFileInfo::exists(w.path(QStringLiteral("evil.png"))));
    EXPECT_FALSE(QFileInfo(out + QStringLiteral("/evil.png")).isSymLink());
    // The entry has JPEG bytes under a .png name and must arrive unchanged, which shows that
    // extract copies the picture and does not encode it again.
    EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/evil.png")), mediaFiles()[0].second);
    const QJsonObject doc
        = QJsonDocument::fromJson(TestSupport::readFile(out + QStringLiteral("/show.json")))
              .object();
    const QJsonObject slide = doc[QStringLiteral("Slides")].toArray().at(0).toObject();
    EXPECT_EQ(slide[QStringLiteral("FileName")].toString(), QStringLiteral("evil.png"));
    EXPECT_EQ(slide[QStringLiteral("ForeSound")].toObject()[QStringLiteral("FileName")].toString(),
              Paths::namePart(escaped));
    // Lists hidden entries too, so a temporary file left beside the folder would also be noticed.
    EXPECT_EQ(QDir(w.path(QStringLiteral("deep")))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList {QStringLiteral("Out")});
}

// Each pair is tested both ways round. Plain text order would put "img10" before "img2" because
// '1' comes before '2', and "B" before "a" because capitals have smaller codes. In "img9b" and
// "img10a" the numbers decide before the letters after them are looked at.
TEST(AuthoringNew, NamesSortWithTheirNumbersInNaturalOrder)
{
    const std::pair<const char *, const char *> before[] = {
        {"img2.png", "img10.png"},
        {"img02.png", "img10.png"},
        {"a.png", "B.png"},
        {"img9b.png", "img10a.png"},
        {"x1y2.png", "x1y10.png"},
        {"img.png", "img1.png"},
    };
    for (const auto &[a, b] : before) {
        EXPECT_TRUE(Authoring::naturalLess(QLatin1String(a), QLatin1String(b))) << a << " " << b;
        EXPECT_FALSE(Authoring::naturalLess(QLatin1String(b), QLatin1String(a))) << a << " " << b;
    }
    // A name is not less than itself. Sorting functions depend on this, and an order that breaks
    // it can make them misbehave.
    EXPECT_FALSE(Authoring::naturalLess(QStringLiteral("same"), QStringLiteral("same")));
}

TEST(AuthoringBuild, TextsAShowFileCannotHoldAreNamedInAWarning)
{
    Workspace w;
    const QString json = w.path(QStringLiteral("show.json"));
    TestSupport::writeFile(json, R"({"Slides": [{"Caption": {"Lines": ["Café", "東京 ☀"]}}]})");
    QStringList warnings;
    ASSERT_NO_THROW(warnings = Authoring::build(
                        json, w.path(QStringLiteral("x.sho")), TestSupport::programPath()));
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("Slides[0].Caption.Lines[1]")))
        << warnings[0].toStdString();
}

// Gives the same documents to build and to the schema, so that the two cannot drift apart. A new
// rule in build needs a document here, and the schema must then be changed with it. For refused
// documents build must name the field, while the schema just has to complain.
TEST(AuthoringBuild, TheSchemaRefusesWhatBuildRefusesAndTakesWhatItTakes)
{
    // Documents build refuses, with the field it names; the schema must refuse each too.
    const QByteArray manySlides = "{\"Slides\": [" + QByteArray("{},").repeated(10000) + "{}]}";
    // Each pair is a document and a part of the message build must give. The document with many
    // slides holds 10000 times "{}," and one more "{}", which is 10001 slides and one over the
    // limit.
    const std::pair<QByteArray, const char *> refused[] = {
        {R"({"Slides": []})", "Slides: a show needs at least one slide"},
        {R"({"LoopShow": true})", "Slides: missing"},
        {manySlides, "Slides: holds 10001 slides; a show plays at most 10000"},
        {R"({"Slides": [{"Additional_Time": -1}]})", "Slides[0].Additional_Time: expected a time"},
        {R"({"Slides": [{"Transition": {"Milliseconds": -5}}]})",
         "Slides[0].Transition.Milliseconds: expected a time in milliseconds from 0"},
        {R"({"Slides": [{"BackSound": {"FadeTime": -1}}]})", "Slides[0].BackSound.FadeTime"},
        {R"({"StyleSheet": {"Additional_Time": -1}, "Slides": [{}]})",
         "StyleSheet.Additional_Time"},
        {R"({"Slides": [{"Rotation": 4}]})",
         "Slides[0].Rotation: expected one of r0, r90, r180, r270 or a number from 0 to 3"},
        {R"({"Slides": [{"Transition": {"TransitionNumber": 166}}]})",
         "Slides[0].Transition.TransitionNumber: expected an effect name, a row number from 0 to "
         "165 or 255"},
        {R"({"Slides": [{"Transition": {"Effect": "Circle out"}}]})",
         "Slides[0].Transition.Effect: \"Circle out\" names no transition effect"},
        {R"({"Slides": [{"Transition": {"BandWidth": 2000000000}}]})",
         "Slides[0].Transition.BandWidth: expected a width in design pixels from 0 to 32767"},
        {R"({"Slides": [{"Transition": {"TransitionType": "ttBlok"}}]})",
         "Slides[0].Transition.TransitionType"},
        {R"({"Slides": [{"Background": {"Color": "#12345"}}]})",
         "Slides[0].Background.Color: expected a colour \"#RRGGBB\""},
        {R"({"Slides": [{"Caption": {"Font": {"Color": "red"}}}]})",
         "Slides[0].Caption.Font.Color"},
        {R"({"Slides": [{"Schedule": {"StartDateTime": "2024-13-01"}}]})",
         "Slides[0].Schedule.StartDateTime: expected a date"},
        {R"({"Slides": [{"Schedule": {"DlyEndTime": "25:00"}}]})",
         "Slides[0].Schedule.DlyEndTime: expected a time of day"},
        {R"({"Slides": [{"Captoin": {}}]})", "Slides[0].Captoin: unknown field"},
        {R"({"DesignWidth": 0, "Slides": [{}]})", "DesignWidth: expected a size"},
        {R"({"StyleSheet": {"RandomPool": ["Random"]}, "Slides": [{}]})",
         "StyleSheet.RandomPool[0]"},
        {R"({"Slides": [{"ThumbnailPicture": "md5:00"}]})", "Slides[0].ThumbnailPicture"},
    };
    // Documents both take: the written form and the older one.
    const QByteArray accepted[] = {
        R"({"Slides": [{"FileName": "Dog.BMP"}]})",
        R"({"Slides": [{"FileName": "Dog.BMP", "Rotation": "r90", "Duration": "sdEnterPressed",
            "Transition": {"Effect": "Circle 2.3", "Milliseconds": 1000, "Direction": "tedUp"},
            "Background": {"Color": "#FF8000", "Brush_Style": "bsCross"},
            "Caption": {"Lines": ["Hello"], "Font": {"Color": "#00ff00", "Style": ["fsBold"]},
                        "Alignment": "Centre", "HorzPosition": "Centred",
                        "VertPosition": "BottomEdge"},
            "Schedule": {"StartDateTime": "2024-05-06", "EndDateTime": "2024-05-06T13:30:00",
                         "DlyStartTime": "08:00", "DlyEndTime": "20:30:00.500",
                         "DayMask": ["Mon", "Fri"]}}],
           "StyleSheet": {"RandomPool": ["Wipe", 3], "Transition": {"Effect": "Random"}}})",
        R"({"FileName": "old.sho", "FilePathPart": "", "FileNamePart": "old.sho",
            "ShowFolder": "", "RelocateFiles": true,
            "Slides": [{"FileName": "Dog.BMP", "FilePathPart": "", "FileNamePart": "dog.bmp",
                        "Rotation": 1, "Duration": 9, "SlideNumber": 0,
                        "Transition": {"TransitionNumber": 255, "TransitionType": "ttBlend"},
                        "Background": {"Color": 16744448},
                        "Caption": {"Font": {"Style": 3}, "Alignment": 1},
                        "ForeSound": {"SoundKind": 0}, "BackSound": {"SoundKind": 1},
                        "Schedule": {"StartDateTime": 45000.25, "DlyEndTime": 0.875}}]})",
    };
    // One folder serves all the documents. show.json is written anew for each, and the outputs
    // share one name, so a document that is taken replaces the output of the one before.
    Workspace w;
    TestSupport::writeFile(w.path(QStringLiteral("Dog.BMP")), mediaFiles()[1].second);
    const QString json = w.path(QStringLiteral("show.json"));
    // Collects the refused documents first and the accepted ones after them, so that the validator
    // runs once. The loops at the end depend on that order.
    QList<QByteArray> documents;
    for (const auto &[document, message] : refused) {
        SCOPED_TRACE(message);
        documents.append(document);
        TestSupport::writeFile(json, document);
        try {
            Authoring::build(json, w.path(QStringLiteral("x.zip")), TestSupport::programPath());
            ADD_FAILURE() << "accepted";
        } catch (const AuthoringError &e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(message))) << e.text().toStdString();
        }
    }
    for (const QByteArray &document : accepted) {
        documents.append(document);
        TestSupport::writeFile(json, document);
        EXPECT_NO_THROW(
            Authoring::build(json, w.path(QStringLiteral("x.zip")), TestSupport::programPath()))
            << document.constData();
    }
    const QStringList errors = schemaErrors(documents);
    for (std::size_t i = 0; i < std::size(refused); ++i)
        EXPECT_NE(errors[qsizetype(i)], QString()) << "the schema takes: " << refused[i].second;
    // The accepted documents start after all the refused ones, hence the offset. These checks also
    // guard the loop above: if the validator did not run at all, every entry would be filled and
    // this loop would fail.
    for (std::size_t i = 0; i < std::size(accepted); ++i)
        EXPECT_EQ(errors[qsizetype(std::size(refused) + i)], QString()) << accepted[i].constData();
}

// Compares three sources of the effect names: the functions, the program's printed list and the
// schema's enumeration. They must have the same names in the same order, so an effect added in one
// place must be added in the others.
TEST(AuthoringBuild, EveryEffectHasOneNameListedByTheProgramAndTheSchema)
{
    QByteArray listed;
    ASSERT_EQ(TestSupport::run(TestSupport::programPath(),
                               {QStringLiteral("transitions"), QStringLiteral("--list")},
                               QString(),
                               &listed),
              0);
    // Reads the enumeration straight from the schema file. If a key on the way were not there, the
    // array would be empty and the comparison below would fail.
    const QJsonArray schemaNames
        = QJsonDocument::fromJson(TestSupport::readFile(QStringLiteral(LUMIVUE_SCHEMA)))
              .object()[QStringLiteral("$defs")][QStringLiteral("effect")][QStringLiteral("enum")]
              .toArray();
    QStringList expected, names;
    for (int row = 0; row < TransitionEffectCount; ++row) {
        const QString name = transitionEffectName(row);
        // The name is looked up in capitals, so the search must ignore case. It must also lead
        // back to the same row, which it could not do for two rows that share a name.
        EXPECT_EQ(transitionEffectNumber(name.toUpper()), row) << name.toStdString();
        // The number is set to the right in three places, followed by two spaces, so row 3 is
        // printed as "  3  Block 2.0".
        expected.append(QStringLiteral("%1  %2").arg(row, 3).arg(name));
        names.append(name);
    }
    // Random is not a row of the table. It has the number 255 and is added by hand after the loop,
    // to the printed list and to the names.
    expected.append(QStringLiteral("255  Random"));
    names.append(QStringLiteral("Random"));
    EXPECT_EQ(QString::fromUtf8(listed).split(u'\n', Qt::SkipEmptyParts), expected);
    QStringList fromSchema;
    for (const QJsonValue &v : schemaNames)
        fromSchema.append(v.toString());
    EXPECT_EQ(fromSchema, names);
    // A set drops duplicates, so equal sizes mean that no name occurs twice, not even Random.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // Shows store effects by number, so a few rows are fixed here. The loop above would not notice
    // if the whole table were put in another order.
    EXPECT_EQ(transitionEffectName(150), QStringLiteral("Slide"));
    EXPECT_EQ(transitionEffectName(3), QStringLiteral("Block 2.0"));
    EXPECT_EQ(transitionEffectNumber(QStringLiteral("Circle out")), -1);
}

// Extracts the same show for each case, lets the case change the document or the files beside it,
// builds the result and looks at the loaded show. A build that refused an ordinary edit would fail
// here.
TEST(AuthoringBuild, HandEditsOfAnExtractedDocumentBuildAsWritten)
{
    const FixedNow now;
    struct Case
    {
        const char *name;
        // Receives the parsed document and the extracted folder, because some edits touch a file
        // and leave the document alone.
        std::function<void(QJsonObject &doc, const QString &folder)> edit;
        std::function<void(const TSlideShow &show, const std::vector<QImage> &thumbnails)> check;
    };
    auto slides = [](QJsonObject &doc) { return doc[QStringLiteral("Slides")].toArray(); };
    // Returns a copy, as Qt's JSON values are copied when they are taken out. A changed slide has
    // no effect until putSlide() writes it back.
    auto slideAt = [](QJsonObject &doc, int i) {
        return doc[QStringLiteral("Slides")].toArray().at(i).toObject();
    };
    // Replaces one slide by taking the array out, changing it and storing it again; all three
    // steps are needed. 'i' must be the position of an existing slide.
    auto putSlide = [](QJsonObject &doc, int i, const QJsonObject &slide) {
        QJsonArray all = doc[QStringLiteral("Slides")].toArray();
        all[i] = slide;
        doc[QStringLiteral("Slides")] = all;
    };
    // The functions capture the helpers above by reference. That works because they are called in
    // this test, while the helpers still exist.
    const Case cases[] = {
        {"reorder",
         [&](QJsonObject &doc, const QString &) {
             QJsonArray all = slides(doc);
             doc[QStringLiteral("Slides")] = QJsonArray {all.at(1), all.at(0)};
         },
         [](const TSlideShow &show, const std::vector<QImage> &) {
             ASSERT_EQ(show.SlideCount(), 2);
             // The plain slide has no picture, so an empty name in first place shows that the two
             // slides changed places.
             EXPECT_EQ(show.Slide(0)->FileName, QString());
             EXPECT_TRUE(show.Slide(1)->FileName.endsWith(u"Beach.JPG"));
         }},
        {"delete",
         [&](QJsonObject &doc, const QString &) {
             QJsonArray all = slides(doc);
             all.removeAt(1);
             doc[QStringLiteral("Slides")] = all;
         },
         [](const TSlideShow &show, const std::vector<QImage> &thumbnails) {
             EXPECT_EQ(show.SlideCount(), 1);
             // The thumbnail has to go with its slide, or the remaining pictures would no longer
             // match the slides by position.
             EXPECT_EQ(thumbnails.size(), 1u);
         }},
        {"add a slide by its file only",
         [&](QJsonObject &doc, const QString &folder) {
             // Extract copied the files the show names, and Dog.BMP is not one of them, so it must
             // be put beside the document first.
             TestSupport::writeFile(folder + QStringLiteral("/Dog.BMP"), mediaFiles()[1].second);
             QJsonArray all = slides(doc);
             all.append(QJsonObject {{QStringLiteral("FileName"), QStringLiteral("Dog.BMP")}});
             doc[QStringLiteral("Slides")] = all;
         },
         [](const TSlideShow &show, const std::vector<QImage> &thumbnails) {
             ASSERT_EQ(show.SlideCount(), 3);
             const TSlide &s = *show.Slide(2);
             // The 32 x 24 picture fitted into 1280 x 720 and centred.
             EXPECT_EQ(s.PictureWidth, 960);
             // The width would allow a factor of 1280 / 32 = 40 and the height 720 / 24 = 30. The
             // smaller one keeps the whole picture in view and gives 960 x 720, with (1280 - 960)
             // / 2 = 160 left over at each side.
             EXPECT_EQ(s.PictureHeight, 720);
             EXPECT_EQ(s.PictureLeft, 160);
             EXPECT_EQ(s.PictureTop, 0);
             EXPECT_TRUE(s.Center);
             ASSERT_EQ(thumbnails.size(), 3u);
             // The picture is a lossless BMP of one colour, so the thumbnail can be compared
             // exactly.
             EXPECT_EQ(thumbnails[2].pixel(30, 30), qRgb(120, 60, 0));
         }},
        {"change a picture",
         [&](QJsonObject &, const QString &folder) {
             // The document is not touched. The thumbnail extracted before no longer fits the
             // picture, and build must notice that by itself.
             QImage green(32, 24, QImage::Format_RGB32);
             green.fill(qRgb(0, 255, 0));
             ASSERT_TRUE(green.save(folder + QStringLiteral("/Beach.JPG"), "JPG"));
         },
         [](const TSlideShow &, const std::vector<QImage> &thumbnails) {
             // A new thumbnail from the new picture (turned, as the slide turns it).
             ASSERT_FALSE(thumbnails.empty());
             // Bounds and not exact values, because a JPEG can shift the colours. The old
             // thumbnail has a red value of 200 here and so would fail the first check.
             const QRgb middle = thumbnails[0].pixel(30, 30);
             EXPECT_LT(qRed(middle), 40);
             EXPECT_GT(qGreen(middle), 200);
         }},
        {"a transition by name",
         [&](QJsonObject &doc, const QString &) {
             QJsonObject slide = slideAt(doc, 0);
             QJsonObject t = slide[QStringLiteral("Transition")].toObject();
             // Sets the name alone. The slide was written with effect 12, so finding 28 afterwards
             // shows that the new name took effect.
             t[QStringLiteral("Effect")] = QStringLiteral("Circle 2.3");
             slide[QStringLiteral("Transition")] = t;
             putSlide(doc, 0, slide);
         },
         [](const TSlideShow &show, const std::vector<QImage> &) {
             EXPECT_EQ(show.Slide(0)->Transition.TransitionNumber, 28);
             EXPECT_EQ(show.Slide(0)->Transition.TransitionType(), ttCircle);
         }},
        {"a colour",
         [&](QJsonObject &doc, const QString &) {
             QJsonObject slide = slideAt(doc, 0);
             QJsonObject b = slide[QStringLiteral("Background")].toObject();
             b[QStringLiteral("Color")] = QStringLiteral("#FF8000");
             slide[QStringLiteral("Background")] = b;
             putSlide(doc, 0, slide);
         },
         [](const TSlideShow &show, const std::vector<QImage> &) {
             // The text is red, green, blue, while the stored number has blue in its highest byte.
             // "#FF8000" has red FF, green 80 and blue 00, and so becomes 0x0080FF.
             EXPECT_EQ(show.Slide(0)->Background.Color, 0x0080FFu);
         }},
        {"a date",
         [&](QJsonObject &doc, const QString &) {
             // This is the plain slide, which was written without a schedule, so the edit replaces
             // values that came from the fixed time.
             QJsonObject slide = slideAt(doc, 1);
             QJsonObject s = slide[QStringLiteral("Schedule")].toObject();
             s[QStringLiteral("StartDateTime")] = QStringLiteral("2024-05-06");
             s[QStringLiteral("EndDateTime")] = QStringLiteral("2024-05-06T13:30:00");
             s[QStringLiteral("DlyStartTime")] = QStringLiteral("08:15");
             slide[QStringLiteral("Schedule")] = s;
             putSlide(doc, 1, slide);
         },
         [](const TSlideShow &show, const std::vector<QImage> &) {
             const TSchedule &s = show.Slide(1)->Schedule;
             // A date without a time means midnight, a whole number of days. 13:30 is 13.5 / 24 =
             // 0.5625 of a day and 08:15 is 495 minutes, or 0.34375. Both fractions are exact in
             // binary, so the values can be compared for equality.
             EXPECT_EQ(s.StartDateTime, 45418.0);
             EXPECT_EQ(s.EndDateTime, 45418.0 + 13.5 / 24);
             EXPECT_EQ(s.DlyStartTime, (8 * 60 + 15) * 60000.0 / 86400000.0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Workspace w;
        const QString input
            = makeInput(w.folder(QStringLiteral("In")),
                        ShowWriter::write(describe({"", Version::Lumivue70, true, Form::Archive})),
                        Form::Archive);
        const QString out = w.path(QStringLiteral("Out"));
        ASSERT_NO_THROW(Authoring::extract(input, out, false));
        const QString json = out + QStringLiteral("/show.json");
        QJsonObject doc = QJsonDocument::fromJson(TestSupport::readFile(json)).object();
        // The edit runs between reading the document and writing it back, and changes to files
        // happen at once in the extracted folder.
        c.edit(doc, out);
        TestSupport::writeFile(json, QJsonDocument(doc).toJson());
        const QString rebuilt = w.path(QStringLiteral("Rebuilt.zip"));
        ASSERT_NO_THROW(Authoring::build(json, rebuilt, TestSupport::programPath()));
        RecordingPrompt prompt;
        ShowSource source;
        TImageList thumbnails;
        TSlideShow show(nullptr, &thumbnails);
        ASSERT_TRUE(show.LoadFromFile(source.open(rebuilt)));
        std::vector<QImage> images;
        for (int i = 0; i < thumbnails.Count(); ++i)
            images.push_back(thumbnails.image(i).convertToFormat(QImage::Format_RGB32));
        // An ASSERT that fails inside the case's function ends that function alone; the loop goes
        // on with the next case and the failure is still counted.
        c.check(show, images);
        EXPECT_EQ(prompt.messages.size(), 0);
    }
}

// A show file can name any path, so extract copies a file only if it really lies under the show's
// folder or under the folder given as the fourth argument. The test tries direct, climbing and
// linked paths to a neighbouring folder, first without that argument and then with it.
TEST(AuthoringExtract, AShowFileFromAStrangerCopiesOnlyWhatLiesUnderItsFolder)
{
    Workspace w;
    const QString in = w.folder(QStringLiteral("In"));
    const QString secret = w.folder(QStringLiteral("Secret"));
    // The three files have the same bytes but different names, so the list of copied files tells
    // which path led to a copy.
    for (const char *name : {"secret.bmp", "climb.bmp", "linked.bmp"})
        TestSupport::writeFile(secret + u'/' + QLatin1String(name), mediaFiles()[1].second);
    TestSupport::writeFile(in + QStringLiteral("/ok.bmp"), mediaFiles()[2].second);
    // The link lies beside the show but leads outside, so where the name stands is not enough to
    // decide: its target counts.
    ASSERT_TRUE(
        QFile::link(secret + QStringLiteral("/linked.bmp"), in + QStringLiteral("/link.bmp")));
    QDir().mkpath(in + QStringLiteral("/sub"));
    TestSupport::writeFile(in + QStringLiteral("/sub/deep.bmp"), mediaFiles()[3].second);

    // A show naming a file elsewhere by its absolute path (as "C:\..." and as "/..."), one by a
    // climbing path, one through a link planted beside it, a file of /proc; and two of its own.
    ShowWriter::Show d;
    auto slide = [](const QString &folder, const QString &name) {
        ShowWriter::ItemisedSlide s;
        s.PictureFolder = folder;
        s.PictureName = name;
        return s;
    };
    // 'secret' is const and replace() works in place, so a copy is changed. "/tmp/x/Secret"
    // becomes "C:\tmp\x\Secret", which is the same folder written the Windows way.
    const QString windowsSecret = QStringLiteral("C:") + QString(secret).replace(u'/', u'\\');
    // The warnings name slides by their position in this list: 0 and 1 are the absolute paths, 2
    // climbs, 3 is the link and 4 is under /proc. Slides 5 and 6 lie in the show's own folder and
    // must be copied in both cases. A new slide belongs at the end.
    d.Slides = {slide(windowsSecret + u'\\', QStringLiteral("secret.bmp")),
                slide(secret + u'/', QStringLiteral("secret.bmp")),
                slide(QStringLiteral("..\\Secret\\"), QStringLiteral("climb.bmp")),
                slide(QString(), QStringLiteral("link.bmp")),
                slide(QStringLiteral("C:\\proc\\self\\"), QStringLiteral("environ")),
                slide(in + u'/', QStringLiteral("ok.bmp")),
                slide(in + QStringLiteral("/sub/"), QStringLiteral("deep.bmp"))};
    const QString show = in + QStringLiteral("/Hostile.sho");
    TestSupport::writeFile(show, ShowWriter::write(d));

    struct Case
    {
        const char *name;
        QString mediaFrom;
        // In name order, because QDir sorts its listing so. In the second case the linked file
        // arrives as link.bmp, the name the show uses, and secret.bmp appears once though two
        // slides name it.
        QStringList copied;
    } cases[] = {
        {"its own folder only",
         QString(),
         {QStringLiteral("deep.bmp"), QStringLiteral("ok.bmp"), QStringLiteral("show.json")}},
        {"and the folder named with --media-from",
         secret,
         {QStringLiteral("climb.bmp"),
          QStringLiteral("deep.bmp"),
          QStringLiteral("link.bmp"),
          QStringLiteral("ok.bmp"),
          QStringLiteral("secret.bmp"),
          QStringLiteral("show.json")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The position of the case in the array gives each one a folder of its own, Out-0 and
        // Out-1.
        const QString out = w.path(QStringLiteral("Out-") + QString::number(&c - cases));
        QStringList warnings;
        ASSERT_NO_THROW(warnings = Authoring::extract(show, out, false, c.mediaFrom));
        EXPECT_EQ(QDir(out).entryList(QDir::Files).join(u' ').toStdString(),
                  c.copied.join(u' ').toStdString());
        const QString all = warnings.join(u'\n');
        // Naming an extra folder does not open up /proc, so this slide must be reported in both
        // cases. Either wording will do.
        EXPECT_TRUE(all.contains(QStringLiteral("Slides[4].FileName: left out: "))
                    || all.contains(QStringLiteral("Slides[4].FileName: no such file")))
            << all.toStdString();
        if (c.mediaFrom.isEmpty()) {
            // The warning must quote the path as the show has it, so slide 0 is expected in its
            // Windows form and slide 1 in its plain form.
            for (int i : {0, 1})
                EXPECT_TRUE(all.contains(QStringLiteral("Slides[%1].FileName: left out: ").arg(i)
                                         + QStringLiteral("\"") + (i ? secret : windowsSecret)))
                    << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("Slides[3].FileName: left out: ")))
                << all.toStdString();
            EXPECT_TRUE(all.contains(QStringLiteral("--media-from DIR"))) << all.toStdString();
        }
        // Extraction reads from this folder at most. It must hold the same three files afterwards.
        EXPECT_EQ(TestSupport::filesIn(secret).size(), 3);
    }
    // A folder that does not exist is an error and not a warning, so a mistyped name is noticed at
    // once.
    EXPECT_THROW(Authoring::extract(show, w.path(QStringLiteral("X")), false, w.path("none")),
                 AuthoringError);
}

// Extract writes show.json and a folder named thumbnails itself. Here the show's own sounds have
// those names, so they must be stored under free ones, with their bytes kept and the document
// naming them by the new names.
TEST(AuthoringExtract, MediaNamedLikeTheDocumentOrTheThumbnailsKeepTheirBytesUnderFreeNames)
{
    Workspace w;
    const QString in = w.folder(QStringLiteral("In"));
    // Sounds named like the document and like the thumbnail folder.
    TestSupport::writeFile(in + QStringLiteral("/show.json"), wavFile(19));
    // Differs from the folder's name by a capital letter. It must be renamed all the same, so
    // names are compared without regard to case.
    TestSupport::writeFile(in + QStringLiteral("/Thumbnails"), wavFile(17));
    TestSupport::writeFile(in + QStringLiteral("/Dog.BMP"), mediaFiles()[1].second);
    ShowWriter::Show d;
    ShowWriter::ItemisedSlide s;
    s.PictureName = QStringLiteral("Dog.BMP");
    s.ForeSound.FileName = QStringLiteral("show.json");
    s.ForeSound.Play_Sound = true;
    s.BackSound.FileName = QStringLiteral("Thumbnails");
    s.BackSound.Play_Sound = true;
    s.Thumbnail = thumbnailFile(qRgb(1, 2, 3));
    d.Slides = {s};
    d.RelocateFiles = true;
    const QString showFile = in + QStringLiteral("/Clash.sho");
    TestSupport::writeFile(showFile, ShowWriter::write(d));
    const QString zip = in + QStringLiteral("/Clash.zip");
    // The same show goes in a second time as an archive, because media then come from archive
    // entries and not from files beside the show. Both ways must rename alike.
    ShowPacker::writeArchive(zip,
                             showFile,
                             {in + QStringLiteral("/Dog.BMP"),
                              in + QStringLiteral("/show.json"),
                              in + QStringLiteral("/Thumbnails")});

    for (const QString &input : {showFile, zip}) {
        SCOPED_TRACE(input.toStdString());
        // The ending of the input keeps the two results apart, as Out-sho and Out-zip.
        const QString out = w.path(QStringLiteral("Out-") + QFileInfo(input).suffix());
        ASSERT_NO_THROW(Authoring::extract(input, out, false));
        EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/show (2).json")), wavFile(19));
        EXPECT_EQ(TestSupport::readFile(out + QStringLiteral("/Thumbnails (2)")), wavFile(17));
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/thumbnails/000.png")).isFile());
        const QJsonObject slide
            = QJsonDocument::fromJson(TestSupport::readFile(out + QStringLiteral("/show.json")))
                  .object()[QStringLiteral("Slides")]
                  .toArray()
                  .at(0)
                  .toObject();
        // The renamed files would be lost to the show if the document still used the old names.
        // Here "show.json" would even lead to the document itself.
        EXPECT_EQ(slide[QStringLiteral("ForeSound")][QStringLiteral("FileName")].toString(),
                  QStringLiteral("show (2).json"));
        EXPECT_EQ(slide[QStringLiteral("BackSound")][QStringLiteral("FileName")].toString(),
                  QStringLiteral("Thumbnails (2)"));
        // Building from the result shows that the new names lead to files build accepts.
        ASSERT_NO_THROW(Authoring::build(out + QStringLiteral("/show.json"),
                                         out + QStringLiteral(".zip"),
                                         TestSupport::programPath()));
    }
}

// An archive holds its media itself, so build can give them names of its own choosing. It replaces
// characters the show cannot store and warns about each file renamed, where a show file beside its
// media has to refuse such a name.
TEST(AuthoringBuild, NamesAShowFileCannotHoldAreStoredUnderOnesItCan)
{
    Workspace w;
    for (const char *name : {"日本.bmp", "中国.bmp", "Łódź.bmp", "Café.bmp"})
        TestSupport::writeFile(w.path(QString::fromUtf8(name)), mediaFiles()[1].second);
    const QString json = w.path(QStringLiteral("show.json"));
    TestSupport::writeFile(json, R"({"Slides": [{"FileName": "日本.bmp"}, {"FileName": "中国.bmp"},
        {"FileName": "Łódź.bmp"}, {"FileName": "Café.bmp"}]})");
    const QString zip = w.path(QStringLiteral("x.zip"));
    QStringList warnings;
    ASSERT_NO_THROW(warnings = Authoring::build(json, zip, TestSupport::programPath()));
    // Three of the four names have to change. Café.bmp can be stored as it is and must not cause a
    // warning.
    EXPECT_EQ(warnings.size(), 3) << warnings.join(u'\n').toStdString();
    TZipMaster archive;
    archive.setZipFileName(zip);
    QStringList entries;
    for (int i = 0; i < archive.Count(); ++i)
        entries << archive.dirEntry(i).FileName;
    // A character with no equivalent becomes "_", so both two-character names turn into "__.bmp"
    // and the second gets " (2)". In the third name "Ł" becomes "_", "ó" stays and "ź" becomes a
    // plain "z".
    const QStringList stored = {QStringLiteral("__.bmp"),
                                QStringLiteral("__ (2).bmp"),
                                QString::fromUtf8("_ódz.bmp"),
                                QString::fromUtf8("Café.bmp")};
    EXPECT_EQ(entries, QStringList {QStringLiteral("LMVUFSS.BLD")} + stored);
    // The show names the very entries, so every slide finds its picture.
    ShowSource source;
    TSlideShow show(nullptr, nullptr);
    ASSERT_TRUE(show.LoadFromFile(source.open(zip)));
    // The renamed entries help only if the show inside uses the same names, so each slide is
    // checked against the entry at its position.
    for (int i = 0; i < show.SlideCount(); ++i)
        EXPECT_EQ(Paths::namePart(show.Slide(i)->FileName), stored[i]);
}

// Files must get the mode that the umask leaves, as if an ordinary program had created them, and
// the times in an archive must not depend on the clock. The first half tries two masks on every
// kind of output and the second reads the entry times.
TEST(AuthoringBuild, OutputsTakeTheUmasksModesAndFixedTimes)
{
    Workspace w;
    for (const auto &[name, bytes] : mediaFiles())
        TestSupport::writeFile(w.path(name), bytes);
    const QString json = w.path(QStringLiteral("show.json"));
    TestSupport::writeFile(json, R"({"Slides": [{"FileName": "Beach.JPG"}]})");
    // Gives the permission bits, or 0 if the file cannot be examined. 0 matches none of the
    // expected modes, so an output that was not written fails the check.
    auto mode = [](const QString &path) {
        struct stat st;
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    // The second mask differs from the first by taking all rights from others, so a mode fixed in
    // the code could match one of them but not both.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so the old one is kept and put back once the
        // outputs are written.
        const mode_t previous = ::umask(mask);
        // The folder's name is the mask in decimal, 18 for 022 and 23 for 027, so the two rounds
        // do not share outputs.
        const QString dir = w.folder(QString::number(mask));
        for (const char *name : {"s.sho", "s.zip", "s"})
            ASSERT_NO_THROW(Authoring::build(
                json, dir + u'/' + QLatin1String(name), TestSupport::programPath()));
        Authoring::NewShowOptions options;
        options.inputs = {w.path(QStringLiteral("Beach.JPG"))};
        ASSERT_NO_THROW(Authoring::newShow(options, dir + QStringLiteral("/new.json"), QString()));
        ASSERT_NO_THROW(Authoring::extract(
            dir + QStringLiteral("/s.zip"), dir + QStringLiteral("/Out"), false));
        ::umask(previous);
        // 022 leaves 0644 for files and 0755 for programs, 027 leaves 0640 and 0750. The extracted
        // folder is expected to have the program's mode, since a folder needs the execute bits to
        // be entered.
        const unsigned file = 0666 & ~mask, program = 0777 & ~mask;
        EXPECT_EQ(mode(dir + QStringLiteral("/s.sho")), file);
        EXPECT_EQ(mode(dir + QStringLiteral("/s.zip")), file);
        EXPECT_EQ(mode(dir + QStringLiteral("/new.json")), file);
        EXPECT_EQ(mode(dir + QStringLiteral("/s")), program);
        EXPECT_EQ(mode(dir + QStringLiteral("/Out")), program);
        EXPECT_EQ(mode(dir + QStringLiteral("/Out/show.json")), file);
        EXPECT_EQ(mode(dir + QStringLiteral("/Out/Beach.JPG")), file);
    }

    // Every archive entry carries SOURCE_DATE_EPOCH, or the fixed time without it.
    auto entryTimes = [&](const QString &zipPath) {
        // If the archive cannot be opened the list stays empty, which equals neither of the
        // expected lists.
        std::vector<qint64> times;
        int error = 0;
        zip_t *zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
        if (!zip)
            return times;
        for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
            zip_stat_t st;
            zip_stat_index(zip, zip_uint64_t(i), 0, &st);
            times.push_back(qint64(st.mtime));
        }
        zip_close(zip);
        return times;
    };
    const QString zip = w.path(QStringLiteral("t.zip"));
    // Both expected times are even numbers of seconds. ZIP's basic time field counts in steps of
    // two seconds, so an odd one could not be read back exactly.
    qputenv("SOURCE_DATE_EPOCH", "1700000000");
    ASSERT_NO_THROW(Authoring::build(json, zip, TestSupport::programPath()));
    // Removed at once, so that the next build runs without the variable and later tests do not see
    // it.
    qunsetenv("SOURCE_DATE_EPOCH");
    // Two entries: the show itself and the one picture.
    EXPECT_EQ(entryTimes(zip), (std::vector<qint64> {1700000000, 1700000000}));
    ASSERT_NO_THROW(Authoring::build(json, zip, TestSupport::programPath()));
    EXPECT_EQ(entryTimes(zip), (std::vector<qint64> {946728000, 946728000}));
}

// Makes shows from a folder of pictures and checks what people would expect: pictures the right
// way up, captions with line breaks, music over the whole show and a note of the files left out.
// The folder stays the same, and each case changes the options.
TEST(AuthoringNew, MakesTheShowPeopleMeanFromPhonesCaptionsAndMusic)
{
    Workspace w;
    const QString pics = w.folder(QStringLiteral("Pics"));
    // Phone pictures 40 x 30 as stored, with the EXIF orientation of a camera held upright
    // (1), on its side (6, 8) or upside down (3).
    const std::tuple<const char *, char, QImageIOHandler::Transformation> phones[] = {
        {"a-upright.jpg", 1, QImageIOHandler::TransformationNone},
        {"b-side.jpg", 6, QImageIOHandler::TransformationRotate90},
        {"c-upside-down.jpg", 3, QImageIOHandler::TransformationRotate180},
        {"d-other-side.jpg", 8, QImageIOHandler::TransformationRotate270},
    };
    for (const auto &[name, orientation, turn] : phones) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(200, 100, 50));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPG"));
        // An APP1 segment after the start marker: a little-endian TIFF header and one IFD
        // entry, the orientation (tag 0x0112, a SHORT).
        const QByteArray tiff = QByteArray("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18)
            + QByteArray(1, orientation) + QByteArray(7, '\0');
        const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
        // A JPEG segment's length counts its own two bytes but not the marker, and its high byte
        // comes first. Here it is 6 + 26 + 2 = 34.
        const int length = int(exif.size()) + 2;
        // Position 2 is right behind the two-byte start marker, where readers look for the EXIF
        // data.
        jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + exif);
        const QString path = pics + u'/' + QLatin1String(name);
        TestSupport::writeFile(path, jpeg);
        // Makes sure that the segment built by hand is understood. Otherwise a mistake in it would
        // look like a mistake in newShow().
        ASSERT_EQ(QImageReader(path).transformation(), turn) << name;
    }
    // What the folder holds besides: a text, a folder and a JPEG cut short.
    TestSupport::writeFile(pics + QStringLiteral("/notes.txt"), "not a picture");
    QDir().mkpath(pics + QStringLiteral("/sub"));
    {
        // The changing pixels give the encoder plenty of picture data, so keeping half of the file
        // leaves a JPEG that begins properly and then breaks off.
        QImage big(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                big.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(big.save(&buffer, "JPG"));
        TestSupport::writeFile(pics + QStringLiteral("/e-cut.jpg"), jpeg.left(jpeg.size() / 2));
    }
    const QString music = w.path(QStringLiteral("music.wav"));
    // 72000 samples at 8000 a second. The expected slide times below are worked out from these 9
    // seconds.
    TestSupport::writeFile(music, wavFile(3, 8000 * 9)); // 9 s

    struct Case
    {
        const char *name;
        // Changes the options before the show is made; what it leaves alone keeps its default.
        std::function<void(Authoring::NewShowOptions &)> set;
        std::function<void(const QJsonArray &slides, const QJsonObject &doc)> check;
    };
    // Background music is stored with the slides, so the checks read where it starts and ends from
    // the BackSound of single slides.
    auto sound = [](const QJsonArray &slides, int i) {
        return slides.at(i)[QStringLiteral("BackSound")].toObject();
    };
    auto transitionMs = [](const QJsonArray &slides, int i) {
        return slides.at(i)[QStringLiteral("Transition")][QStringLiteral("Milliseconds")].toInt();
    };
    const Case cases[] = {
        {"phone pictures stand as they were held",
         [](Authoring::NewShowOptions &) {},
         [](const QJsonArray &slides, const QJsonObject &doc) {
             const int dw = doc[QStringLiteral("DesignWidth")].toInt();
             const int dh = doc[QStringLiteral("DesignHeight")].toInt();
             const char *turns[] = {"r0", "r90", "r180", "r270"};
             ASSERT_EQ(slides.size(), 4);
             for (int i = 0; i < 4; ++i) {
                 const QJsonObject s = slides.at(i).toObject();
                 EXPECT_EQ(s[QStringLiteral("Rotation")].toString(), QLatin1String(turns[i]));
                 // The box has the shape of the picture as it stands.
                 const QSize stands = i % 2 ? QSize(30, 40) : QSize(40, 30);
                 const QSize box = stands.scaled(dw, dh, Qt::KeepAspectRatio);
                 EXPECT_EQ(s[QStringLiteral("PictureWidth")].toInt(), box.width()) << i;
                 EXPECT_EQ(s[QStringLiteral("PictureHeight")].toInt(), box.height()) << i;
                 EXPECT_EQ(s[QStringLiteral("PictureLeft")].toInt(), (dw - box.width()) / 2);
             }
         }},
        {"line breaks in the caption and the title",
         [](Authoring::NewShowOptions &o) {
             // One break is a bare line feed and the other a carriage return with a line feed.
             // Each must become a single "¶" within one caption line.
             o.caption = QStringLiteral("Summer\nat the sea");
             o.title = QStringLiteral("Our\r\nholiday");
         },
         [](const QJsonArray &slides, const QJsonObject &doc) {
             EXPECT_EQ(slides.at(0)[QStringLiteral("Caption")][QStringLiteral("Lines")].toArray(),
                       QJsonArray {QString::fromUtf8("Summer¶at the sea")});
             EXPECT_EQ(doc[QStringLiteral("StyleSheet")][QStringLiteral("FixedCaptions")][0]
                          [QStringLiteral("Lines")]
                              .toArray(),
                       QJsonArray {QString::fromUtf8("Our¶holiday")});
         }},
        {"transitions at most a third of the time; music from the first slide to the end",
         [&](Authoring::NewShowOptions &o) {
             // With 3000 ms a slide, a third is 1000 ms. The first slide has nothing to change
             // from and gets 0. The last slide's fade takes the 3000 - 1000 = 2000 ms that remain
             // after its transition.
             o.transition = RandomTransition;
             o.time = 3000;
             o.music = music;
         },
         [&](const QJsonArray &slides, const QJsonObject &) {
             EXPECT_EQ(transitionMs(slides, 0), 0);
             for (int i = 1; i < 4; ++i)
                 EXPECT_EQ(transitionMs(slides, i), 1000);

             EXPECT_TRUE(sound(slides, 0)[QStringLiteral("Play_Sound")].toBool());
             EXPECT_EQ(sound(slides, 3)[QStringLiteral("FadeOption")].toString(),
                       QStringLiteral("foFadeDown"));
             // The fade starts once the last slide stands and ends with the show.
             EXPECT_EQ(sound(slides, 3)[QStringLiteral("FadeTime")].toInt(), 2000);
         }},
        {"slide times that fill the music",
         [&](Authoring::NewShowOptions &o) {
             // 9000 ms of music over four slides is 2250 ms each, and a third of that gives
             // transitions of 750 ms. The sum is checked as well, since the slides must end
             // together with the music.
             o.music = music;
             o.fitMusic = true;
         },
         [&](const QJsonArray &slides, const QJsonObject &) {
             int total = 0;
             for (const QJsonValue &s : slides)
                 total += s[QStringLiteral("Additional_Time")].toInt();
             EXPECT_EQ(total, 9000);
             EXPECT_EQ(slides.at(1)[QStringLiteral("Additional_Time")].toInt(), 2250);
             EXPECT_EQ(transitionMs(slides, 1), 750);
         }},
    };
    QList<QByteArray> documents;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh options for each case, so that music or captions set by one do not carry over to
        // the next.
        Authoring::NewShowOptions options;
        options.inputs = {pics};
        QString summary;
        // newShow() writes its summary through this pointer, so the string must exist until the
        // call returns.
        options.summary = &summary;
        c.set(options);
        const QString json = w.path(QStringLiteral("new.json"));
        QStringList warnings;
        ASSERT_NO_THROW(warnings = Authoring::newShow(options, json, QString()));
        // The whole text is compared and not a part of it: the count, the order by name and the
        // reason for each file left out. The files are the same in all cases, and so is the
        // warning.
        EXPECT_EQ(warnings.join(u'\n').toStdString(),
                  QStringLiteral("left out 3 files: %1/e-cut.jpg (a damaged JPEG, cut short), "
                                 "%1/notes.txt (not a picture that can be shown), %1/sub (a "
                                 "folder)")
                      .arg(pics)
                      .toStdString());
        // The beginning and the end are checked, which leaves the middle of the summary free to
        // differ between the cases.
        EXPECT_TRUE(summary.startsWith(json + QStringLiteral(": 4 slides, ")))
            << summary.toStdString();
        EXPECT_TRUE(summary.endsWith(QStringLiteral(", 3 left out"))) << summary.toStdString();
        const QByteArray text = TestSupport::readFile(json);
        documents.append(text);
        const QJsonObject doc = QJsonDocument::fromJson(text).object();
        c.check(doc[QStringLiteral("Slides")].toArray(), doc);
    }

    // A document new writes and info --json prints are ones the schema describes.
    const QString show = w.path(QStringLiteral("made.zip"));
    Authoring::NewShowOptions options;
    options.inputs = {pics};
    options.music = music;
    ASSERT_NO_THROW(Authoring::newShow(options, show, QString()));
    // Runs the real program, so its command line and its printed output are tested and not just
    // the functions behind them. The output joins the documents from the cases and goes through
    // the same schema check.
    const TestSupport::ProgramResult info = TestSupport::runProgram(
        TestSupport::programPath(),
        {QStringLiteral("info"), show, QStringLiteral("--json")},
        TestSupport::headlessEnvironment(w.folder(QStringLiteral("tmp")),
                                         w.path(QStringLiteral("runtime"))));
    ASSERT_EQ(info.code, 0) << info.err.constData();
    documents.append(info.out);
    for (const QString &error : schemaErrors(documents))
        EXPECT_EQ(error.toStdString(), "");

    // Music that is no sound is refused by name.
    options.music = pics + QStringLiteral("/notes.txt");
    try {
        Authoring::newShow(options, w.path(QStringLiteral("bad.zip")), QString());
        ADD_FAILURE() << "accepted";
    } catch (const AuthoringError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("notes.txt\" is not a sound")))
            << e.text().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(w.path(QStringLiteral("bad.zip"))));
}
