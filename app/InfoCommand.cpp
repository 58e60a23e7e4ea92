#include "InfoCommand.h"

#include "Container.h"
#include "Error.h"
#include "ImageList.h"
#include "Prompt.h"
#include "ShowSource.h"
#include "SlideShow.h"
#include "ZipMaster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

void printError(const QString &message)
{
    std::fprintf(
        stderr, "lumivue: %s\n", Prompt::withFolderAliases(message).toLocal8Bit().constData());
}

// Writes every message box as "CAPTION: TEXT" to standard error and counts them.
class InfoPrompt : public StderrPrompt
{
public:
    int shown = 0;

protected:
    Answer ask(const QString &text, const QString &caption, Icon icon, Buttons buttons) override
    {
        ++shown;
        return StderrPrompt::ask(text, caption, icon, buttons);
    }
};

// --- JSON, written by hand so that keys keep the document's field order ---

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

QString jsonBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString jsonNumber(qint64 value)
{
    return QString::number(value);
}

QString jsonDouble(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("null");
    return QString::number(value, 'g', 17);
}

// The name of an ordinal, or its number outside the enumeration.
template<std::size_t N> QString jsonEnum(unsigned value, const char *const (&names)[N])
{
    if (value < N)
        return jsonString(QLatin1String(names[value]));
    return jsonNumber(value);
}

// The members of a set in ordinal order; bits without a member as their number.
template<std::size_t N> QString jsonSet(unsigned mask, const char *const (&names)[N])
{
    QStringList items;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit))
            items.append(bit < N ? jsonString(QLatin1String(names[bit])) : jsonNumber(bit));
    }
    return u'[' + items.join(u',') + u']';
}

QString jsonList(const QStringList &items)
{
    return u'[' + items.join(u',') + u']';
}

class JsonObject
{
public:
    JsonObject &add(const char *key, const QString &value)
    {
        m_members.append(jsonString(QLatin1String(key)) + u':' + value);
        return *this;
    }
    QString text() const { return u'{' + m_members.join(u',') + u'}'; }

private:
    QStringList m_members;
};

const char *const DurationNames[] = {"sdEnterPressed",
                                     "sdTimeElapsed",
                                     "sdForeSoundEnded",
                                     "sdBackSoundEnded",
                                     "sdForeSoundSync",
                                     "sdBackSoundSync"};
const char *const RotationNames[] = {"r0", "r90", "r180", "r270"};
const char *const OptionNames[] = {"ssTransition",
                                   "ssBackground",
                                   "ssCaptionFont",
                                   "ssCaptionJustification",
                                   "ssCaptionBorder",
                                   "ssCaptionBackground",
                                   "ssDuration"};
const char *const BrushNames[] = {"bsSolid",
                                  "bsClear",
                                  "bsHorizontal",
                                  "bsVertical",
                                  "bsFDiagonal",
                                  "bsBDiagonal",
                                  "bsCross",
                                  "bsDiagCross"};
const char *const FadeNames[] = {"foNone", "foFadeUp", "foFadeDown"};
const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const PassNames[] = {"teOnePass", "teTwoPasses", "tePaletteDependent"};
const char *const DirectionNames[] = {"tedNone",
                                      "tedRight",
                                      "tedLeft",
                                      "tedDown",
                                      "tedUp",
                                      "tedDownRight",
                                      "tedDownLeft",
                                      "tedUpRight",
                                      "tedUpLeft",
                                      "tedIn",
                                      "tedOut"};
const char *const TypeNames[] = {"ttBlend",
                                 "ttBlock",
                                 "ttCircle",
                                 "ttDiagonal",
                                 "ttDrip",
                                 "ttFlickerFree",
                                 "ttFuse",
                                 "ttPush",
                                 "ttRadial",
                                 "ttSlide",
                                 "ttWipe",
                                 "ttInterlaced",
                                 "ttRoll",
                                 "ttWaterfall"};

QString captionJson(const TCaption &c)
{
    QStringList lines;
    for (const QString &line : c.Lines)
        lines.append(jsonString(line));
    const QString font = JsonObject()
                             .add("Name", jsonString(c.Font.Name))
                             .add("Size", jsonNumber(c.Font.Size))
                             .add("Color", jsonNumber(c.Font.Color))
                             .add("Style", jsonNumber(c.Font.Style))
                             .text();
    return JsonObject()
        .add("Lines", jsonList(lines))
        .add("Font", font)
        .add("BackColor", jsonNumber(c.BackColor))
        .add("Transparent", jsonBool(c.Transparent))
        .add("Top", jsonNumber(c.Top))
        .add("Left", jsonNumber(c.Left))
        .add("Width", jsonNumber(c.Width))
        .add("BorderWidth", jsonNumber(c.BorderWidth))
        .add("BorderColor", jsonNumber(c.BorderColor))
        .add("Alignment", jsonNumber(c.Alignment))
        .add("HorzPosition", jsonNumber(c.HorzPosition))
        .add("VertPosition", jsonNumber(c.VertPosition))
        .add("FontOptions", jsonNumber(c.FontOptions))
        .text();
}

QString backgroundJson(const TBackground &b)
{
    return JsonObject()
        .add("Color", jsonNumber(b.Color))
        .add("Brush_Style", jsonEnum(b.Brush_Style, BrushNames))
        .add("Texture", jsonString(b.Texture))
        .add("Use_Texture", jsonBool(b.Use_Texture))
        .add("Texture_Tiled", jsonBool(b.Texture_Tiled))
        .text();
}

QString transitionJson(const TTransition &t)
{
    return JsonObject()
        .add("TransitionNumber", jsonNumber(t.TransitionNumber))
        .add("Milliseconds", jsonNumber(t.Milliseconds))
        .add("Pass2DistributedTime", jsonBool(t.Pass2DistributedTime))
        .add("Pass2Reversed", jsonBool(t.Pass2Reversed))
        .add("Pass2SolidColor", jsonNumber(t.Pass2SolidColor))
        .add("Pass2UseSolidColor", jsonBool(t.Pass2UseSolidColor))
        .add("PassSetting", jsonEnum(t.PassSetting, PassNames))
        .add("BlockHeight", jsonNumber(t.BlockHeight))
        .add("BlockWidth", jsonNumber(t.BlockWidth))
        .add("Puzzle", jsonBool(t.Puzzle))
        .add("Reversed", jsonBool(t.Reversed))
        .add("Direction", jsonEnum(t.Direction, DirectionNames))
        .add("ElasticDst", jsonBool(t.ElasticDst))
        .add("ElasticSrc", jsonBool(t.ElasticSrc))
        .add("BandWidth", jsonNumber(t.BandWidth))
        .add("Dual", jsonBool(t.Dual))
        .add("Smoothing", jsonNumber(t.Smoothing))
        .add("Unroll", jsonBool(t.Unroll))
        .add("ThreeD", jsonBool(t.ThreeD))
        .add("SlideOut", jsonBool(t.SlideOut))
        // The property's value (ttBlend for the random number); null for numbers of no row.
        .add("TransitionType",
             IsTransitionRow(t.TransitionNumber) || t.TransitionNumber == RandomTransition
                 ? jsonEnum(t.TransitionType(), TypeNames)
                 : QStringLiteral("null"))
        .text();
}

QString soundJson(const TSlideSound &s)
{
    return JsonObject()
        .add("FileName", jsonString(s.FileName))
        .add("FilePathPart", jsonString(s.FilePathPart()))
        .add("FileNamePart", jsonString(s.FileNamePart()))
        .add("Play_Sound", jsonBool(s.Play_Sound))
        .add("FadeOption", jsonEnum(s.FadeOption, FadeNames))
        .add("FadeTime", jsonNumber(s.FadeTime))
        .add("Volume", jsonNumber(s.Volume))
        .add("Loop", jsonBool(s.Loop))
        .add("SoundKind", jsonNumber(s.SoundKind))
        .text();
}

QString scheduleJson(const TSchedule &s)
{
    return JsonObject()
        .add("StartDateTime", jsonDouble(s.StartDateTime))
        .add("EndDateTime", jsonDouble(s.EndDateTime))
        .add("DlyStartTime", jsonDouble(s.DlyStartTime))
        .add("DlyEndTime", jsonDouble(s.DlyEndTime))
        .add("DayMask", jsonSet(s.DayMask, DayNames))
        .text();
}

QString slideJson(const TSlide &s)
{
    return JsonObject()
        .add("FileName", jsonString(s.FileName))
        .add("FilePathPart", jsonString(s.FilePathPart()))
        .add("FileNamePart", jsonString(s.FileNamePart()))
        .add("Center", jsonBool(s.Center))
        .add("Show_Caption", jsonBool(s.Show_Caption))
        .add("Duration", jsonEnum(s.Duration, DurationNames))
        .add("Additional_Time", jsonNumber(s.Additional_Time))
        .add("Rotation", jsonEnum(s.Rotation, RotationNames))
        .add("Style_Sheet_Options", jsonSet(s.Style_Sheet_Options, OptionNames))
        .add("Animate", jsonBool(s.Animate))
        .add("Overlay", jsonBool(s.Overlay))
        .add("Background", backgroundJson(s.Background))
        .add("PictureHeight", jsonNumber(s.PictureHeight))
        .add("PictureWidth", jsonNumber(s.PictureWidth))
        .add("PictureTop", jsonNumber(s.PictureTop))
        .add("PictureLeft", jsonNumber(s.PictureLeft))
        .add("Caption", captionJson(s.Caption))
        .add("Transition", transitionJson(s.Transition))
        .add("ForeSound", soundJson(s.ForeSound))
        .add("BackSound", soundJson(s.BackSound))
        .add("Schedule", scheduleJson(s.Schedule))
        .add("ThumbnailIndex", jsonNumber(s.ThumbnailIndex))
        .add("SlideNumber", jsonNumber(s.SlideNumber))
        .text();
}

QString showJson(const TSlideShow &show)
{
    const TStyleSheet &sheet = show.StyleSheet;
    QStringList fixed, pool, slides;
    for (const TCaption &c : sheet.FixedCaptions)
        fixed.append(captionJson(c));
    for (std::uint8_t entry : sheet.RandomPool)
        pool.append(jsonNumber(entry));
    for (int i = 0; i < show.SlideCount(); ++i)
        slides.append(slideJson(*show.Slide(i)));
    const QString styleSheet = JsonObject()
                                   .add("Background", backgroundJson(sheet.Background))
                                   .add("Caption", captionJson(sheet.Caption))
                                   .add("FixedCaptions", jsonList(fixed))
                                   .add("Transition", transitionJson(sheet.Transition))
                                   .add("Duration", jsonEnum(sheet.Duration, DurationNames))
                                   .add("Additional_Time", jsonNumber(sheet.Additional_Time))
                                   .add("RandomPool", jsonList(pool))
                                   .text();
    return JsonObject()
        .add("LoopShow", jsonBool(show.LoopShow))
        .add("FileName", jsonString(show.FileName))
        .add("FilePathPart", jsonString(show.FilePathPart()))
        .add("FileNamePart", jsonString(show.FileNamePart()))
        .add("DesignWidth", jsonNumber(show.DesignWidth))
        .add("DesignHeight", jsonNumber(show.DesignHeight))
        .add("StyleSheet", styleSheet)
        .add("ShowMouseCursor", jsonBool(show.ShowMouseCursor))
        .add("Slides", jsonList(slides))
        .add("ShowFolder", jsonString(ShowFolder))
        .add("RelocateFiles", jsonBool(RelocateFiles))
        .text();
}

// --- the readable summary ---

QString summary(const TSlideShow &show)
{
    QString out;
    out += QStringLiteral("Show file:   %1\n").arg(show.FileName);
    out += QStringLiteral("Design size: %1 x %2\n").arg(show.DesignWidth).arg(show.DesignHeight);
    out += QStringLiteral("Loop show:   %1\n").arg(show.LoopShow ? "yes" : "no");
    out += QStringLiteral("Relocated:   %1\n").arg(RelocateFiles ? "yes" : "no");
    out += QStringLiteral("Slides:      %1\n").arg(show.SlideCount());
    for (int i = 0; i < show.SlideCount(); ++i) {
        const TSlide &s = *show.Slide(i);
        const unsigned duration = s.Duration;
        QString line
            = QStringLiteral("%1. %2  %3 %4 ms  transition %5")
                  .arg(i + 1, 3)
                  .arg(s.FileName.isEmpty() ? QStringLiteral("(no picture)") : s.FileName)
                  .arg(duration < std::size(DurationNames) ? QLatin1String(DurationNames[duration])
                                                           : QString::number(duration))
                  .arg(s.Additional_Time)
                  .arg(s.Transition.TransitionNumber);
        if (s.ThumbnailIndex >= 0)
            line += QStringLiteral("  thumbnail %1").arg(s.ThumbnailIndex);
        if (s.ForeSound.Play_Sound && !s.ForeSound.FileName.isEmpty())
            line += QStringLiteral("  sound %1").arg(s.ForeSound.FileName);
        if (s.BackSound.Play_Sound && !s.BackSound.FileName.isEmpty())
            line += QStringLiteral("  background sound %1").arg(s.BackSound.FileName);
        if (s.Show_Caption && !s.Caption.Lines.isEmpty())
            line += QStringLiteral("  caption \"%1\"").arg(s.Caption.Lines.join(u' '));
        out += line + u'\n';
    }
    return out;
}

void print(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A private folder that the show file of an archive is extracted into, removed afterwards.


bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

} // namespace

int runInfo(const QStringList &args)
{
    QString file, thumbnailDir;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == u"--json") {
            json = true;
        } else if (arg == u"--thumbnails") {
            if (i + 1 >= args.size()) {
                printError(QStringLiteral("--thumbnails needs a folder"));
                return 2;
            }
            thumbnailDir = args.at(++i);
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for info").arg(arg));
            return 2;
        } else if (file.isEmpty()) {
            file = arg;
        } else {
            printError(QStringLiteral("info needs exactly one FILE (see --help)"));
            return 2;
        }
    }
    if (file.isEmpty()) {
        printError(QStringLiteral("info needs a FILE (see --help)"));
        return 2;
    }

    // A folder gets the message play gives it.
    if (QFileInfo(file).isDir()) {
        printError(ShowSource::notAShowMessage(file));
        return 1;
    }

    // The design size defaults to the screen's; without a display there is none to ask.
    static int argc = 1;
    static char name[] = "lumivue";
    static char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (hasDisplay())
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    InfoPrompt prompt;
    const PromptScope promptScope(&prompt);

    // A show archive or a free-standing show is unpacked into a private folder for the time of
    // the command; a missing file is left to the show loader's message.
    ShowSource source;
    QString showFile = QFileInfo(file).absoluteFilePath();
    try {
        if (QFileInfo(file).isFile())
            showFile = source.open(file);
    } catch (const Error &e) { // CommandError, LauncherError or EZipMaster
        printError(e.text());
        return 1;
    }

    TImageList thumbnails;
    TSlideShow show(nullptr, &thumbnails);
    int status = 0;
    bool loaded = false;
    try {
        loaded = show.LoadFromFile(showFile);
    } catch (const std::exception &e) {
        printError(Error::textOf(e));
        status = 2;
    }
    if (prompt.shown > 0 && status == 0)
        status = 1;
    if (!loaded && status != 2)
        return status != 0 ? status : 1;

    // The summary names unpacked files by the archive they came from (the folder is gone once
    // the command ends); the document keeps every path as loaded.
    print(json ? showJson(show) + u'\n' : Prompt::withFolderAliases(summary(show)));

    if (!thumbnailDir.isEmpty()) {
        if (!QDir().mkpath(thumbnailDir)) {
            printError(QStringLiteral("cannot create %1").arg(thumbnailDir));
            return status != 0 ? status : 1;
        }
        for (int i = 0; i < thumbnails.Count(); ++i) {
            const QString out = QDir(thumbnailDir).filePath(QStringLiteral("%1.png").arg(i));
            if (!thumbnails.image(i).save(out, "PNG")) {
                printError(QStringLiteral("cannot write %1").arg(out));
                return status != 0 ? status : 1;
            }
        }
    }
    return status;
}
