#include "app/ExportCommand.h"

#include "app/CommandLine.h"
#include "app/Commands.h"
#include "export/Exporter.h"
#include "export/WebPage.h"
#include "player/Simulation.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

using CommandLine::printError;

// A whole number from the text, or false.
bool wholeNumber(const QString &text, qint64 &value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    return ok;
}

} // namespace

int runExport(char **argv, const QStringList &args)
{
    Exporter::Options options;
    options.progress = stderr;
    QString file;
    QString inputScript;
    WebPage::Options page;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool takesValue = arg == u"-o" || arg == u"--output" || arg == u"--size"
            || arg == u"--fps" || arg == u"--wait" || arg == u"--input" || arg == u"--quality";
        if (takesValue && i + 1 >= args.size()) {
            printError(QStringLiteral("%1 needs a value (see --help)").arg(arg));
            return 2;
        }
        const QString value = takesValue ? args.at(++i) : QString();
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
            options.size = QSize(int(w), int(h));
        } else if (arg == u"--fps") {
            if (!wholeNumber(value, number) || number < 1 || number > Exporter::MaxFps) {
                printError(QStringLiteral("--fps needs a whole number from 1 to %1")
                               .arg(Exporter::MaxFps));
                return 2;
            }
            options.fps = int(number);
        } else if (arg == u"--wait") {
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
            options.quality = int(number);
        } else if (arg == u"--input") {
            inputScript = value;
        } else if (arg == u"--single-file") {
            page.singleFile = true;
        } else if ((arg.startsWith(u'-') && arg.size() > 1) || !file.isEmpty()) {
            printError(QStringLiteral("export: unexpected '%1' (see --help)").arg(arg));
            return 2;
        } else {
            file = arg;
        }
    }
    if (file.isEmpty() || options.output.isEmpty()) {
        printError(QStringLiteral("export needs a FILE and -o OUT (see --help)"));
        return 2;
    }
    const bool toPage = WebPage::isPageName(options.output);
    if (page.singleFile && !toPage) {
        printError(QStringLiteral("--single-file needs -o NAME.html"));
        return 2;
    }
    try {
        if (toPage) {
            // The page's two videos, checked as the files they will be.
            Exporter::Options video = options;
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
    if (!QFileInfo(file).isFile()) {
        printError(QStringLiteral("no such file: %1").arg(file));
        return 1;
    }
    if (QFileInfo(file).absoluteFilePath() == QFileInfo(options.output).absoluteFilePath()) {
        printError(QStringLiteral("the output must not be the show itself"));
        return 2;
    }
    if (!inputScript.isEmpty()) {
        if (const int status = CommandLine::loadScript(inputScript, options.script); status != 0)
            return status;
    }

    bool written = false;
    QString failure;
    const int status = Commands::openOffscreen(
        argv, file, options.size, [&](TSlideShow &show, TZipMaster *archive) {
            try {
                if (toPage)
                    WebPage::run(show, archive, options, page);
                else
                    Exporter::run(show, archive, options);
                written = true;
            } catch (const std::exception &e) {
                failure = Error::textOf(e);
            }
        });
    if (!failure.isEmpty()) {
        printError(QStringLiteral("export failed: %1").arg(failure));
        return 1;
    }
    if (!written) {
        if (status == 0)
            printError(QStringLiteral("export failed: the show did not play"));
        return 1;
    }
    return status;
}
