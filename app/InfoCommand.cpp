#include "app/InfoCommand.h"

#include "app/CommandLine.h"
#include "archive/ZipMaster.h"
#include "authoring/ShowOutput.h"
#include "base/Error.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/ShowJson.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/ShowSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using CommandLine::hasDisplay;
using CommandLine::printError;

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
        QString line = QStringLiteral("%1. %2  %3 %4 ms  transition %5")
                           .arg(i + 1, 3)
                           .arg(s.FileName.isEmpty() ? QStringLiteral("(no picture)") : s.FileName)
                           .arg(ShowJson::durationName(duration))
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

    // What the file is not, in the line play gives.
    if (const QString notAShow = ShowSource::notAShowMessage(file); !notAShow.isEmpty()) {
        printError(notAShow);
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

    // The summary and the document name unpacked files by the archive they came from
    // ("ARCHIVE:name", as messages do): the folder is gone once the command ends.
    print(json ? ShowJson::write(show, Prompt::withFolderAliases) + u'\n'
               : Prompt::withFolderAliases(summary(show)));

    if (!thumbnailDir.isEmpty()) {
        if (!QDir().mkpath(thumbnailDir)) {
            printError(QStringLiteral("cannot create %1").arg(thumbnailDir));
            return status != 0 ? status : 1;
        }
        for (int i = 0; i < thumbnails.Count(); ++i) {
            const QString out = QDir(thumbnailDir).filePath(Authoring::thumbnailName(i));
            if (!thumbnails.image(i).save(out, "PNG")) {
                printError(QStringLiteral("cannot write %1").arg(out));
                return status != 0 ? status : 1;
            }
        }
    }
    return status;
}
