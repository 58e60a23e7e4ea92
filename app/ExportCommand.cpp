/*
 * Turns the arguments of an export command into a video file or a web page made from a show. One
 * pass over the arguments fills the options; the preset and the values given beside it are merged
 * only after that, and the result is checked before the show is opened for playing. The writing
 * happens in a callback handed to Commands::openOffscreen, which reports back through two captured
 * locals. Refused arguments end with status 2 and a missing file with 1, while a failed export
 * gives 1, the status of the opening, or 128 plus the number of a stop signal.
 */
#include "app/ExportCommand.h"

#include "app/CommandLine.h"
#include "app/Commands.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/SlideShow.h"
#include "export/Exporter.h"
#include "export/WebPage.h"
#include "launcher/ShowSource.h"
#include "player/Simulation.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>
#include <numeric>
#include <optional>

namespace {

using CommandLine::printError;

// A whole number from the text, or false.
bool wholeNumber(const QString &text, qint64 &value)
{
    // toLongLong fails on empty text, stray characters and numbers beyond 64 bits, and then leaves
    // 0 in value. It accepts a minus sign, so callers check the range themselves.
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok;
}

// A frame rate as frames in 'base' seconds: "30", "30000/1001", "29.97" (the television rates
// ending in .97, .976 and .94 are the n * 1000/1001 ones), "12.5".
bool frameRate(const QString &text, int &fps, int &base)
{
    // The rate is held as the fraction num/den throughout, so no floating point rounding gets in.
    // A plain whole number keeps den at 1.
    qint64 num = 0, den = 1;
    if (text.contains(u'/')) {
        const QStringList parts = text.split(u'/');
        if (parts.size() != 2 || !wholeNumber(parts[0], num) || !wholeNumber(parts[1], den))
            return false;
    } else if (text.contains(u'.')) {
        // At most three decimals are taken, so den is 10, 100 or 1000. The first decimal must be a
        // digit because wholeNumber would accept a sign there, as in "29.-7".
        const QStringList parts = text.split(u'.');
        qint64 whole = 0, fraction = 0;
        if (parts.size() != 2 || parts[1].isEmpty() || parts[1].size() > 3
            || !wholeNumber(parts[0], whole) || !wholeNumber(parts[1], fraction) || whole < 0
            || !parts[1].front().isDigit())
            return false;
        // "12.5" gives den 10 and num 125; "29.97" gives den 100 and num 2997.
        den = parts[1].size() == 1 ? 10 : parts[1].size() == 2 ? 100 : 1000;
        num = whole * den + fraction;
        // Within 0.01 of n * 1000/1001: that rate.
        const qint64 n = (num * 1001 + den * 500) / (den * 1000);
        // Both sides are scaled by den * 1001 to stay in integers. For 2997/100, n is 30 and the
        // difference is 2999997 - 3000000, so 3 * 100 is below 100100 and the rate becomes
        // 30000/1001. For 125/10, n is 13 and 4875 * 100 is not below 10010, so it stays as typed.
        if (n > 0 && std::abs(num * 1001 - n * 1000 * den) * 100 < den * 1001) {
            num = n * 1000;
            den = 1001;
        }
    } else if (!wholeNumber(text, num)) {
        return false;
    }
    // den is bounded before it is multiplied by MaxFps, so the product is formed only for a den
    // within MaxFpsBase.
    if (num < 1 || den < 1 || den > Exporter::MaxFpsBase || num > Exporter::MaxFps * den)
        return false;
    // Lowest terms: 125/10 becomes 25 frames in 2 seconds, and 60/2 becomes 30 in 1.
    const qint64 g = std::gcd(num, den);
    fps = int(num / g);
    base = int(den / g);
    return base <= Exporter::MaxFpsBase;
}

// The size by default: 1080 lines in the aspect of the screen the show was laid out for
// (1920x1080 when the show cannot be read here: the export's own load says why).
QSize defaultSize(const QString &file)
{
    const QSize fallback(1920, 1080);
    // Stands in as the prompt until this function returns, so that this trial load does not put
    // questions or messages before the real one. It is declared before the scope that points to it
    // and therefore outlives it.
    RecordingPrompt quiet;
    const PromptScope scope(&quiet);
    try {
        // The source and the thumbnails are declared before the show, so they are destroyed after
        // it: the show holds a pointer to the list and is loaded from the path the source gave.
        ShowSource source;
        const QString showFile = source.open(file);
        TImageList thumbnails;
        TSlideShow show(nullptr, &thumbnails);
        // The height is tested here because it is the divisor below.
        if (!show.LoadFromFile(showFile) || show.DesignWidth <= 0 || show.DesignHeight <= 0)
            return fallback;
        // The division rounds down and the rest rounds up to an even width, as --size also
        // demands. 1024x600 gives 1843, then 1844; 1280x1024 gives 1350 and keeps it.
        const qint64 width = (qint64(show.DesignWidth) * 1080 / show.DesignHeight + 1) / 2 * 2;
        if (width < 16 || width > Exporter::MaxSide)
            return fallback;
        return QSize(int(width), 1080);
    } catch (const std::exception &) {
        return fallback;
    }
}

// The slides as the file shows them, for tools that check the file against the show.
void writeTimeline(const QString &path, const Exporter::Result &result)
{
    QJsonArray slides;
    for (const Exporter::TimelineSlide &s : result.timeline)
        slides.append(QJsonObject {{QStringLiteral("index"), s.index},
                                   {QStringLiteral("start_ms"), qint64(s.startMs)},
                                   {QStringLiteral("first_frame"), qint64(s.firstFrame)},
                                   {QStringLiteral("first_frame_ms"), qint64(s.firstFrameMs)},
                                   {QStringLiteral("shown_ms"), qint64(s.shownMs)},
                                   {QStringLiteral("waits"), s.waits},
                                   {QStringLiteral("wait_at_ms"), qint64(s.waitAtMs)},
                                   {QStringLiteral("file"), s.file},
                                   {QStringLiteral("caption"), s.caption}});
    const QJsonObject timeline {{QStringLiteral("duration_ms"), qint64(result.durationMs)},
                                {QStringLiteral("frames"), qint64(result.frames)},
                                {QStringLiteral("slides"), slides}};
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier timeline untouched. The exception is caught in runExport's callback and
    // makes the export count as failed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(timeline).toJson(QJsonDocument::Indented)) < 0
        || !file.commit())
        throw ExportError(QStringLiteral("cannot write %1").arg(path));
}

} // namespace

int runExport(char **argv, const QStringList &args)
{
    Exporter::Options options;
    options.progress = stderr;
    QString file;
    QString inputScript;
    QString timelineFile;
    WebPage::Options page;
    QString preset = QStringLiteral("web");
    // Kept apart from the options until the loop is over, so an explicit value wins over the
    // preset whichever comes first on the command line.
    std::optional<QSize> size;
    std::optional<int> quality;
    std::optional<VideoEncoder::Speed> speed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        // --name=value is --name value.
        std::optional<QString> attached;
        // Only the first '=' splits, so a value may itself contain one. "--size=1280x720" becomes
        // "--size" with "1280x720" attached; "--output=" attaches an empty value and does not take
        // the next argument.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            attached = arg.mid(arg.indexOf(u'=') + 1);
            arg = arg.left(arg.indexOf(u'='));
        }
        // Each option below that reads a value must be listed here too. One left out would get an
        // empty value, and its argument would be read as the show's file.
        const bool takesValue = arg == u"-o" || arg == u"--output" || arg == u"--size"
            || arg == u"--fps" || arg == u"--wait" || arg == u"--input" || arg == u"--quality"
            || arg == u"--preset" || arg == u"--start" || arg == u"--end" || arg == u"--progress"
            || arg == u"--timeline" || arg == u"--speed" || arg == u"--subtitles";
        if (attached && !takesValue) {
            printError(QStringLiteral("export: unexpected '%1' (see --help)").arg(args.at(i)));
            return 2;
        }
        // Guards the step to the next argument just below.
        if (takesValue && !attached && i + 1 >= args.size()) {
            printError(QStringLiteral("%1 needs a value (see --help)").arg(arg));
            return 2;
        }
        // The next argument is taken whatever it looks like: "--wait -5" reads -5, which the range
        // check then refuses.
        const QString value = attached ? *attached : takesValue ? args.at(++i) : QString();
        qint64 number = 0;
        if (arg == u"-o" || arg == u"--output") {
            options.output = value;
        } else if (arg == u"--size") {
            const QStringList wh = value.split(u'x');
            qint64 w = 0, h = 0;
            if (wh.size() != 2 || !wholeNumber(wh[0], w) || !wholeNumber(wh[1], h) || w < 16
                || h < 16 || w > Exporter::MaxSide || h > Exporter::MaxSide || w % 2 || h % 2) {
                printError(QStringLiteral("--size needs even numbers WxH from 16x16 to %1x%1, for "
                                          "example 1920x1080")
                               .arg(Exporter::MaxSide));
                return 2;
            }
            size = QSize(int(w), int(h));
        } else if (arg == u"--fps") {
            if (!frameRate(value, options.fps, options.fpsBase)) {
                printError(QStringLiteral("--fps needs a rate from 1 to %1: a whole number, "
                                          "N/M or a decimal (30, 30000/1001, 29.97)")
                               .arg(Exporter::MaxFps));
                return 2;
            }
        } else if (arg == u"--wait") {
            // The upper limit is one day, 86400000 ms.
            if (!wholeNumber(value, number) || number < 0 || number > 24 * 3600 * 1000) {
                printError(QStringLiteral("--wait needs milliseconds (0 or more)"));
                return 2;
            }
            options.waitMs = number;
        } else if (arg == u"--quality") {
            if (!wholeNumber(value, number) || number < 0 || number > 100) {
                printError(
                    QStringLiteral("--quality needs a number from 0 (smallest) to 100 (best)"));
                return 2;
            }
            quality = int(number);
        } else if (arg == u"--speed") {
            if (value == u"fast")
                speed = VideoEncoder::Fast;
            else if (value == u"medium")
                speed = VideoEncoder::Medium;
            else if (value == u"slow")
                speed = VideoEncoder::Slow;
            else {
                printError(QStringLiteral("--speed needs fast, medium or slow"));
                return 2;
            }
        } else if (arg == u"--preset") {
            if (value != u"web" && value != u"phone" && value != u"archive") {
                printError(QStringLiteral("--preset needs web, phone or archive"));
                return 2;
            }
            preset = value;
        } else if (arg == u"--start" || arg == u"--end") {
            // Slides count from 1 on the command line and from 0 in the options: "--start 3"
            // stores 2.
            if (!wholeNumber(value, number) || number < 1 || number > 1000000) {
                printError(QStringLiteral("%1 needs a slide number (from 1)").arg(arg));
                return 2;
            }
            (arg == u"--start" ? options.firstSlide : options.lastSlide) = int(number - 1);
        } else if (arg == u"--progress") {
            if (value != u"json") {
                printError(QStringLiteral("--progress needs json"));
                return 2;
            }
            // JSON progress goes to stdout while the readable progress stays on stderr, so a tool
            // can parse the one without the other.
            options.progressJson = stdout;
        } else if (arg == u"--subtitles") {
            options.subtitles = value;
        } else if (arg == u"--input") {
            inputScript = value;
        } else if (arg == u"--timeline") {
            timelineFile = value;
        } else if (arg == u"--single-file") {
            // Takes no value, so "--single-file=yes" has already been refused above.
            page.singleFile = true;
        } else if ((arg.startsWith(u'-') && arg.size() > 1) || !file.isEmpty()) {
            // A lone "-" passes as a file name, and a second file name is refused.
            printError(QStringLiteral("export: unexpected '%1' (see --help)").arg(arg));
            return 2;
        } else {
            file = arg;
        }
    }
    // Both are counted from 0 here. A negative lastSlide skips the test, and --end cannot store
    // one, since its smallest value, 1, becomes 0. Equal numbers pass and export one slide.
    if (options.lastSlide >= 0 && options.lastSlide < options.firstSlide) {
        printError(QStringLiteral("--end must not come before --start"));
        return 2;
    }
    // The preset, then what was given beside it.
    if (preset == u"phone") {
        // These may still be replaced below by an explicit size, speed or quality. The web preset
        // has no branch, as it keeps the defaults of Exporter::Options.
        options.size = QSize(1280, 720);
        options.level = 40;
        options.audioBitRate = 128000;
        options.speed = VideoEncoder::Fast;
    } else if (preset == u"archive") {
        options.lossless = true;
    }
    if (speed)
        options.speed = *speed;
    // An explicit quality also resets the audio rate, including the 128000 that the phone preset
    // has just set.
    if (quality) {
        options.quality = *quality;
        options.audioBitRate = 0;
    }
    if (file.isEmpty() || options.output.isEmpty()) {
        printError(QStringLiteral("export needs a FILE and -o OUT (see --help)"));
        return 2;
    }
    // The output's name alone decides between a page and a single video.
    const bool toPage = WebPage::isPageName(options.output);
    if (page.singleFile && !toPage) {
        printError(QStringLiteral("--single-file needs -o NAME.html"));
        return 2;
    }
    // Without a fixed caption the file is titled by the show's name.
    options.title = QFileInfo(file).completeBaseName();
    // An explicit size comes first, then the phone preset's 1280x720, then the show's own aspect.
    // A path that is not a regular file is not opened here; a missing one is reported further
    // down.
    if (size)
        options.size = *size;
    else if (preset != u"phone" && QFileInfo(file).isFile())
        options.size = defaultSize(file);
    try {
        if (toPage) {
            // The page's two videos, checked as the files they will be.
            Exporter::Options video = options;
            // The suffix is added to the whole name, so "show.html" is checked as "show.html.webm"
            // and "show.html.mp4". The copy leaves options.output as the page's name for the run.
            for (const char *suffix : {".webm", ".mp4"}) {
                video.output = options.output + QLatin1String(suffix);
                Exporter::checkOptions(video);
            }
        } else {
            Exporter::checkOptions(options);
        }
    } catch (const ExportError &e) {
        printError(e.text());
        return 2;
    }
    if (!QFileInfo::exists(file)) {
        printError(QStringLiteral("no such file: %1").arg(file));
        return 1;
    }
    // Tested before anything is opened for writing, as the export would otherwise replace its own
    // source.
    if (QFileInfo(file).absoluteFilePath() == QFileInfo(options.output).absoluteFilePath()) {
        printError(QStringLiteral("the output must not be the show itself"));
        return 2;
    }
    if (!inputScript.isEmpty()) {
        if (const int status = CommandLine::loadScript(inputScript, options.script); status != 0)
            return status;
    }

    // The callback returns nothing, so its outcome travels through these two. If it is not called,
    // written stays false and failure stays empty, which is told apart below.
    bool written = false;
    QString failure;
    // The screen gets the size of the exported frames.
    const int status = Commands::openOffscreen(
        argv, file, options.size, [&](TSlideShow &show, TZipMaster *archive) {
            // Exceptions stop here and are kept as text, so they do not pass through
            // openOffscreen.
            try {
                if (toPage) {
                    WebPage::run(show, archive, options, page);
                } else {
                    const Exporter::Result result = Exporter::run(show, archive, options);
                    if (!timelineFile.isEmpty())
                        writeTimeline(timelineFile, result);
                }
                // Reached only after the timeline, if one was asked for, is written as well.
                written = true;
            } catch (const std::exception &e) {
                failure = Error::textOf(e);
            }
        });
    // A stop signal ends the export as it ends every command: 128 + its number.
    if (!failure.isEmpty()) {
        printError(QStringLiteral("export failed: %1").arg(failure));
        // After an interrupt, signal 2, the status is 130.
        return Exporter::stopSignal() != 0 ? 128 + Exporter::stopSignal() : 1;
    }
    if (!written) {
        // A non-zero status from the opening is passed on without a further message. A zero status
        // with nothing written is turned into 1, so a caller does not take it for success.
        if (status == 0)
            printError(QStringLiteral("export failed: the show did not play"));
        return status != 0 ? status : 1;
    }
    return status;
}
