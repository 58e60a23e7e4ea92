#include "app/Commands.h"

#include "app/AuthoringCommands.h"
#include "app/CollectionCommands.h"
#include "app/CommandError.h"
#include "app/CommandLine.h"
#include "app/ExportCommand.h"
#include "app/InfoCommand.h"
#include "app/MessageBoxPrompt.h"
#include "app/RenderCommand.h"
#include "app/TransitionsCommand.h"
#include "authoring/ShowOutput.h"
#include "base/AppName.h"
#include "base/Prompt.h"
#include "base/SignalExit.h"
#include "base/StopRequest.h"
#include "document/ImageList.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/PlayFreestanding.h"
#include "launcher/ProgramImage.h"
#include "launcher/ShowPacker.h"
#include "launcher/ShowSource.h"
#include "launcher/WorkFolder.h"
#include "player/ShowWindow.h"
#include "player/Simulation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace Commands {

namespace {

using CommandLine::hasDisplay;
using CommandLine::printError;

const char *const Usage
    = "Usage: lumivue [COMMAND] [OPTIONS]\n"
      "       lumivue FILE [PLAY OPTIONS]\n"
      "\n"
      "A program file with a slide show attached plays it full screen and reads no command\n"
      "line. The bare program given a FILE alone plays it as 'lumivue play FILE' does (what\n"
      "a desktop's menu entry runs), and offers these commands:\n"
      "\n"
      "  lumivue play FILE [--windowed] [--start N] [--no-loop]\n"
      "      Play a free-standing show executable (built for any platform), a show\n"
      "      archive (a zip whose first entry is the show file) or a show file with its\n"
      "      media beside it.\n"
      "  lumivue play FILE --simulate [--input SCRIPT] [--size WxH]\n"
      "      Play offscreen as fast as possible (--start and --no-loop apply too) and\n"
      "      print one JSON line per event;\n"
      "      SCRIPT holds lines \"MS KEY\" (Enter, Escape, Space, P, Pause, Left, Right,\n"
      "      Backspace, F1, Numpad1, Menu, Shift+F10, LeftClick, RightClick, Resume,\n"
      "      Abort).\n"
      "  lumivue export FILE -o OUT [--preset web|phone|archive] [--size WxH] [--fps RATE]\n"
      "                 [--quality Q] [--speed fast|medium|slow] [--start N] [--end N]\n"
      "                 [--wait MS] [--input SCRIPT] [--progress json]\n"
      "                 [--timeline FILE.json] [--single-file]\n"
      "                 [--subtitles FILE.vtt|FILE.srt]\n"
      "      Play the show once offscreen and write it as a video file: .mp4 or .mkv\n"
      "      (H.264 High, AAC) or .webm (VP9, Opus). Options also take --name=value.\n"
      "      The file has a chapter a slide (.mp4, .mkv, .webm) from the frame on which it\n"
      "      stands whole, named by its caption or \"Slide N\"; the captions as a text\n"
      "      track (mov_text in .mp4, WebVTT otherwise; off unless chosen); the title (the\n"
      "      first fixed caption, else the show's name), the creation time\n"
      "      (SOURCE_DATE_EPOCH when set, and then the same show gives the same file) and\n"
      "      the writer; the first slide as the cover (.mp4, .mkv).\n"
      "      --preset web (the default): the below; phone: 1280x720, H.264 level 4.0 at\n"
      "        most, AAC 128 kbit/s, fast; archive: .mkv without loss, FFV1 (the frames' RGB)\n"
      "        and FLAC (the mix). Options beside a preset override it.\n"
      "      --size: even numbers; 1080 lines in the show's design aspect by default\n"
      "        (4:3 gives 1440x1080).\n"
      "      --fps: 30 by default; a whole number, N/M, or a decimal (29.97 and 23.976\n"
      "        are 30000/1001 and 24000/1001); up to 120.\n"
      "      --quality: 0 (smallest) to 100 (best), 55 by default: the picture's constant\n"
      "        quality and the sound's bit rate (AAC 64..192..320, Opus 48..128..256 kbit/s).\n"
      "      --speed: the encoder's time per frame, medium by default (phone: fast): H.264\n"
      "        veryfast, medium or slow; VP9 realtime, or good at cpu-used 4 or 1. Slower\n"
      "        makes smaller files at the same quality; no effect on the archive preset.\n"
      "      --start N, --end N: play slides N (from 1) to N only.\n"
      "      --wait: a slide that waits for the viewer goes on after MS ms (5000), or by\n"
      "        the SCRIPT's keys (as for --simulate).\n"
      "      --progress json: one JSON line a second on standard output: frame, time,\n"
      "        speed, slide, slides, remaining (real seconds, null while unknown); the\n"
      "        last one has \"done\":true.\n"
      "      --subtitles FILE: the captions go to FILE (.vtt: WebVTT, .srt: SubRip)\n"
      "        instead of a text track.\n"
      "      --timeline: writes each slide as the file shows it (its change's start, first\n"
      "        frame, whether it waited, its caption as drawn) as JSON.\n"
      "      OUT.html: a web page that plays the show with its navigation (OUT.webm,\n"
      "        OUT.mp4 and the page's files beside it; --single-file: all inside the\n"
      "        one .html).\n"
      "  lumivue pack --show SHOW.sho [--unzip-lib FILE] [--runtime KIND] [MEDIA...] -o OUT\n"
      "  lumivue pack --archive SHOW.zip [--unzip-lib FILE] [--runtime KIND] -o OUT\n"
      "      Write a free-standing show: the player with the show attached.\n"
      "      The archive's first entry must be the show file. KIND portable (the default)\n"
      "      carries the player's libraries, so the show plays on any x86-64 Linux\n"
      "      desktop; system carries only the player, for machines with Lumivue installed.\n"
      "  lumivue info FILE [--json] [--thumbnails DIR]\n"
      "      Load a show file, show archive or free-standing show and print the document:\n"
      "      a summary, or one JSON object with --json; --thumbnails writes DIR/000.png ...\n"
      "      Exit status 1 after a message, 2 after a read error.\n"
      "  lumivue transitions --list | --sheet OUT.png | --frames DIR [--size WxH]\n"
      "      Draw the transition effects between two test pictures.\n"
      "  lumivue render FILE --slide N --size WxH -o OUT\n"
      "  lumivue render FILE --all DIR [--size WxH]\n"
      "      Compose slide N (from 1), or every slide as DIR/slide-001.png ..., of a show\n"
      "      file, show archive or free-standing show (default: design size); OUT's\n"
      "      extension names its format: .png, .bmp, .jpg, .ppm, .tif or .webp.\n"
      "  lumivue extract FILE DIR [--force] [--media-from FOLDER]\n"
      "      Get a show's pictures, videos and sounds back, with show.json (its document).\n"
      "  lumivue build SHOW.json -o OUT [--allow-missing]\n"
      "      Write a show from its document: OUT.sho, OUT.zip, or OUT / OUT.exe free-standing.\n"
      "  lumivue new PICTURES_OR_FOLDERS... -o OUT [--music FILE [--fit-music]] [--time MS]\n"
      "              [--transition N|random] [--caption TEXT] [--title TEXT] [--loop]\n"
      "      Make a show from pictures (OUT as for build, or OUT.json to edit first).\n"
      "  lumivue identify FILE... [--json]\n"
      "      Say what each file is by its content (free-standing show and its player's\n"
      "      platform, show archive, show file and its version, or not a show), with its\n"
      "      slides, media files and length; one JSON object a line with --json.\n"
      "  lumivue migrate INPUT... -o OUTDIR [--jobs N] [--shard K/N | --shards N]\n"
      "                  [--size WxH] [--wait MS] [--force] [--no-master] [--no-original]\n"
      "      Every show among the INPUTs (files, folders searched recursively, '-' for\n"
      "      paths on standard input) into a BagIt bag OUTDIR/NAME-HASH/: its media and\n"
      "      document, an access copy, a lossless master, the original, report.json and\n"
      "      the checksums. One JSON line per input; exit 0 all done, 1 some failed, 75\n"
      "      some stopped by a transient error (worth a retry), 2 a bad command line.\n"
      "  lumivue verify BAG...\n"
      "      Check bags that migrate wrote: the checksums, and the outputs against the report.\n"
      "  lumivue --help | --version\n"
      "\n"
      "Options take their value as the next argument or after '=' (--size=320x240);\n"
      "after '--' every argument is a file name, also one that begins with '-'.\n"
      "\n"
      "Environment: LUMIVUE_PROMPT=stderr writes every message box as one line\n"
      "'CAPTION: TEXT' to standard error and answers it at once.\n";

// The usage of one command: its lines of Usage (those that start "  lumivue COMMAND" and the
// indented lines under them), or an empty text for a command Usage does not list.
QString commandUsage(const QString &command)
{
    const QString head = QStringLiteral("  lumivue ") + command + u' ';
    QStringList lines;
    bool inside = false;
    for (const QString &line : QString::fromUtf8(Usage).split(u'\n')) {
        if (line.startsWith(QStringLiteral("  lumivue ")))
            inside = line.startsWith(head) || line == head.trimmed().prepend(QStringLiteral("  "));
        else if (!line.startsWith(QStringLiteral("      ")))
            inside = false;
        if (inside)
            lines.append(line);
    }
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Usage:\n") + lines.join(u'\n') + u'\n';
}

bool promptToStderr()
{
    return qEnvironmentVariable("LUMIVUE_PROMPT") == QStringLiteral("stderr") || !hasDisplay();
}

// How the player starts: the launcher's values unless the command line says otherwise.
struct PlayOptions
{
    int start = 0;
    bool noLoop = false;
    bool windowed = false;
    bool simulate = false;
    QList<Simulation::ScriptedKey> script;
    // Takes the loaded show in place of the player (the export).
    ShowPlayer player;
};

void writeEventLine(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Set when --start names a slide the show does not have: the run is a usage error.
bool startRefused = false;

// Plays a loaded show as the options say. A --start past the last slide is refused with the
// show's slide count.
void playLoadedShow(TSlideShow &show, TZipMaster *archive, const PlayOptions &options)
{
    if (options.start > 0 && options.start >= show.SlideCount()) {
        printError(QStringLiteral("--start %1: the show has %2 slides")
                       .arg(options.start + 1)
                       .arg(show.SlideCount()));
        startRefused = true;
        return;
    }
    if (options.player) {
        options.player(show, archive);
        return;
    }
    if (options.simulate) {
        Simulation::run(show,
                        archive,
                        options.script,
                        writeEventLine,
                        24LL * 3600 * 1000,
                        {},
                        {options.start, options.noLoop, options.windowed});
        return;
    }
    playSlideShow(show, options.start, options.noLoop, options.windowed, false, archive);
}

// SIGINT, SIGTERM and SIGHUP stop a playing show the way a close request does, so the clean-up
// still runs and nothing is left on disk; during the extraction the extraction itself stops
// (StopRequest); a closed output pipe does not end the program.

// Stops the show window once there is one (a signal during the extraction waits for it).
void stopShowWhenPlaying()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *show = qobject_cast<TSlidePrepForm *>(window)) {
            show->closeNow();
            return;
        }
    }
    QTimer::singleShot(100, qApp, stopShowWhenPlaying);
}

void installStopSignals()
{
    const bool first = StopRequest::wakeFd() < 0;
    StopRequest::install();
    if (!first || StopRequest::wakeFd() < 0)
        return;
    auto *notifier = new QSocketNotifier(StopRequest::wakeFd(), QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buffer[16];
        while (::read(StopRequest::wakeFd(), buffer, sizeof buffer) > 0) { }
        stopShowWhenPlaying();
    });
}

// The exit status of a run that plays a show: 0 when it played without an error message, 1
// when a message ended it without playing (or reported an error), 128 + the signal's number
// when a stop signal ended it.
int playStatus(const Prompt &prompt, bool played)
{
    if (StopRequest::raised())
        return 128 + StopRequest::signal();
    if (startRefused)
        return 2;
    return played && prompt.errorCount() == 0 ? 0 : 1;
}

// The icon, the title, the message boxes (installed; the caller keeps them) and the warning
// sound of a program that plays a show.
std::unique_ptr<Prompt> setUpPlayerApplication()
{
    installStopSignals();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/LMVUICON")));
    QApplication::setApplicationName(AppName::title());
    std::unique_ptr<Prompt> prompt;
    if (promptToStderr())
        prompt = std::make_unique<StderrPrompt>();
    else
        prompt = std::make_unique<MessageBoxPrompt>();
    Prompt::install(prompt.get());
    WarningSound = [] { QApplication::beep(); };
    return prompt;
}

// Runs the launcher window on 'programFile' inside a GUI application.
int runLauncher(int argc,
                char **argv,
                const QString &programFile,
                const PlayOptions &options = PlayOptions(),
                const QString &displayName = {})
{
    if (!hasDisplay()) {
        printError(QStringLiteral("no display to play on (set DISPLAY, or QT_QPA_PLATFORM)"));
        return 1;
    }
    QApplication app(argc, argv);
    const std::unique_ptr<Prompt> prompt = setUpPlayerApplication();

    int status = 0;
    {
        TPlayFreeStandingForm form(programFile);
        form.DisplayName = displayName;
        bool played = false;
        form.PlayShow = [&form, &options, &played](const QString &showFile, TZipMaster &archive) {
            // The launcher owns the slide list; the show is freed before it.
            TSlideList slides;
            TSlideShow show(&slides, &form.ThumbnailList);
            // A refused show file still reaches the player (which shows nothing) as the
            // launcher always did; the run then counts as one that did not play.
            played = show.LoadFromFile(showFile);
            playLoadedShow(show, &archive, options);
        };
        form.Launch();
        QApplication::exec();
        status = playStatus(*prompt, played);
    }
    Prompt::install(nullptr);
    return status;
}

// "There's no slide show attached to this program!", as the bare program says it when started
// without a command.
int noShowAttached(int argc, char **argv)
{
    if (promptToStderr()) {
        StderrPrompt prompt;
        prompt.show(QStringLiteral("There's no slide show attached to this program!"),
                    QStringLiteral("Whoops!"),
                    Prompt::Error);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/LMVUICON")));
    MessageBoxPrompt prompt;
    prompt.show(QStringLiteral("There's no slide show attached to this program!"),
                QStringLiteral("Whoops!"),
                Prompt::Error);
    return 1;
}

int pack(const QStringList &args)
{
    QString show, archive, unzipLib, output;
    ProgramImage::Runtime runtime = ProgramImage::Runtime::Portable;
    bool runtimeChosen = false;
    QStringList media;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) {
                printError(arg + QStringLiteral(" needs a value"));
                return QString();
            }
            return args.at(++i);
        };
        if (arg == u"--show")
            show = value();
        else if (arg == u"--archive")
            archive = value();
        else if (arg == u"--unzip-lib")
            unzipLib = value();
        else if (arg == u"--runtime") {
            const QString kind = value();
            if (kind != u"portable" && kind != u"system") {
                printError(QStringLiteral("--runtime needs portable or system"));
                return 2;
            }
            runtime = kind == u"system" ? ProgramImage::Runtime::System
                                        : ProgramImage::Runtime::Portable;
            runtimeChosen = true;
        } else if (arg == u"-o" || arg == u"--output")
            output = value();
        else if (arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for pack").arg(arg));
            return 2;
        } else
            media.append(arg);
    }
    if (output.isEmpty() || show.isEmpty() == archive.isEmpty()
        || (!archive.isEmpty() && !media.isEmpty())) {
        printError(QStringLiteral("pack needs -o OUT and either --show SHOW [MEDIA...] or "
                                  "--archive ZIP (see --help)"));
        return 2;
    }
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    try {
        // Nothing is written before the inputs are known to play and the output is none of them.
        ShowPacker::checkOutput(output, QStringList {self, show, archive, unzipLib} + media);
        const QStringList warnings = archive.isEmpty() ? ShowPacker::checkShow(show, media)
                                                       : ShowPacker::checkArchive(archive);
        for (const QString &warning : warnings)
            printError(QStringLiteral("warning: ") + warning);
        QByteArray library = ShowPacker::placeholderUnzipLibrary();
        if (!unzipLib.isEmpty()) {
            QFile file(unzipLib);
            if (!file.open(QIODevice::ReadOnly))
                throw CommandError(
                    QStringLiteral("Cannot open \"%1\": %2").arg(unzipLib, file.errorString()));
            library = file.readAll();
        }
        // The archive is made in a work folder, so a killed pack leaves nothing for long.
        struct Scratch
        {
            QString path;
            ~Scratch() { RemoveWorkFolder(path); }
        } temp;
        temp.path = createWorkFolder(QStringLiteral("lumivue-pack"));
        if (temp.path.isEmpty())
            throw CommandError(QStringLiteral("Cannot create a temporary folder."));
        if (archive.isEmpty()) {
            archive = temp.path + Container::ArchiveName;
            ShowPacker::writeArchive(archive, show, media);
        }
        QString warning;
        const QString program
            = ProgramImage::showProgram(runtime, runtimeChosen, self, temp.path, &warning);
        if (!warning.isEmpty())
            printError(QStringLiteral("warning: ") + warning);
        // Written under a temporary name and renamed: a link given as the output is replaced,
        // its target never touched.
        Authoring::PendingOutput out(output);
        Container::write(out.temp(), program, library, archive);
        out.commit(true); // a program, executable as the umask lets it be
    } catch (const Error &e) { // CommandError here, LauncherError from the packer, AuthoringError
        printError(e.text());
        return 1;
    }
    return 0;
}

// Plays a bare show file with its media beside it: no archive, nothing written.
int playShowFile(int argc, char **argv, const QString &file, const PlayOptions &options)
{
    QApplication app(argc, argv);
    const std::unique_ptr<Prompt> prompt = setUpPlayerApplication();
    int status = 0;
    bool played = false;
    try {
        TImageList thumbnails;
        TSlideList slides;
        TSlideShow show(&slides, &thumbnails);
        played = show.LoadFromFile(file);
        if (played)
            playLoadedShow(show, nullptr, options);
    } catch (const std::exception &e) {
        prompt->show(Error::textOf(e), QStringLiteral("Whoops!"), Prompt::Error);
    }
    status = playStatus(*prompt, played);
    Prompt::install(nullptr);
    return status;
}

// Offscreen on a screen of 'size', on the event dispatcher the simulation needs; every message
// is a line on standard error. The screen's settings live in a memory file that the platform
// reads through /proc, so nothing is written to disk. False after a message when it cannot be
// set up.
bool useOffscreenScreen(QSize size)
{
    const QByteArray json
        = QStringLiteral("{\"screens\":[{\"name\":\"s\",\"width\":%1,\"height\":%2,"
                         "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
              .arg(size.width())
              .arg(size.height())
              .toUtf8();
    const int fd = ::memfd_create("screen.json", 0); // kept open for the whole run
    if (fd < 0 || ::write(fd, json.constData(), std::size_t(json.size())) != json.size()) {
        printError(QStringLiteral("cannot set up the simulated screen"));
        return false;
    }
    const QString config = QStringLiteral("/proc/self/fd/%1").arg(fd);
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_NO_GLIB", "1");
    qputenv("LUMIVUE_PROMPT", "stderr");
    return true;
}

// Whether the program was started from a desktop (its menu entry, a double click): there is a
// display and no terminal reads standard error, so a message there would go unseen.
bool startedFromDesktop()
{
    return hasDisplay() && ::isatty(STDERR_FILENO) == 0;
}

// A refusal of the file a desktop start was given: a message box naming it ("Whoops!", as the
// launcher's own refusals), or its line on standard error where prompts go there.
int refuseFromDesktop(char **argv, const QString &text)
{
    if (promptToStderr()) {
        StderrPrompt prompt;
        prompt.show(text, QStringLiteral("Whoops!"), Prompt::Error);
        return 1;
    }
    int appArgc = 1;
    QApplication app(appArgc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/LMVUICON")));
    MessageBoxPrompt prompt;
    prompt.show(text, QStringLiteral("Whoops!"), Prompt::Error);
    return 1;
}

// The file chooser of a desktop start without a file: the show to play, or an empty text when
// the viewer cancels. Where prompts go to standard error it is answered at once, cancelled.
QString chooseShow(char **argv)
{
    const QString caption = QStringLiteral("Open Slide Show");
    if (promptToStderr()) {
        std::fprintf(stderr, "%s: (file chooser, cancelled)\n", caption.toLocal8Bit().constData());
        return QString();
    }
    int appArgc = 1;
    QApplication app(appArgc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/LMVUICON")));
    return QFileDialog::getOpenFileName(
        nullptr,
        caption,
        QDir::homePath(),
        QStringLiteral("Slide shows (*.sho *.zip *.exe *.scr);;All files (*)"));
}

int play(char **argv, QStringList args, bool desktop = false)
{
    PlayOptions options;
    QString file;
    QString inputScript;
    QSize size(1024, 768);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        auto value = [&]() -> QString { return i + 1 < args.size() ? args.at(++i) : QString(); };
        if (arg == u"--windowed") {
            options.windowed = true;
        } else if (arg == u"--no-loop") {
            options.noLoop = true;
        } else if (arg == u"--simulate") {
            options.simulate = true;
        } else if (arg == u"--start") {
            bool ok = false;
            options.start = value().toInt(&ok) - 1;
            if (!ok || options.start < 0) {
                printError(QStringLiteral("--start needs a slide number (1 is the first)"));
                return 2;
            }
        } else if (arg == u"--input") {
            inputScript = value();
        } else if (arg == u"--size") {
            const QStringList wh = value().split(u'x');
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
            if (wh.size() != 2 || size.width() < 16 || size.height() < 16 || size.width() > 16384
                || size.height() > 16384) {
                printError(QStringLiteral("--size needs WxH, for example 1920x1080"));
                return 2;
            }
        } else if (arg.startsWith(u'-') || !file.isEmpty()) {
            printError(QStringLiteral("play: unexpected '%1' (see --help)").arg(arg));
            return 2;
        } else {
            file = arg;
        }
    }
    if (file.isEmpty()) {
        printError(QStringLiteral("play needs a FILE (see --help)"));
        return 2;
    }
    // A missing file and what the file is not, before any window opens: a folder, a text, a
    // picture, an empty file or a damaged show. Started from a desktop, in a message box.
    QString refusal;
    if (!QFileInfo::exists(file))
        refusal = QStringLiteral("no such file: %1").arg(file);
    else
        refusal = ShowSource::notAShowMessage(file);
    if (!refusal.isEmpty()) {
        if (desktop)
            return refuseFromDesktop(argv, refusal);
        printError(refusal);
        return 1;
    }
    if (!inputScript.isEmpty()) {
        if (!options.simulate) {
            printError(QStringLiteral("--input needs --simulate"));
            return 2;
        }
        if (const int status = CommandLine::loadScript(inputScript, options.script); status != 0)
            return status;
    }
    if (options.simulate && !useOffscreenScreen(size))
        return 1;
    const QString path = QFileInfo(file).absoluteFilePath();
    int appArgc = 1;
    if (isShowFile(path))
        return playShowFile(appArgc, argv, path, options);
    // A free-standing show or a show archive: the launcher is named after it, and its
    // messages name it as given.
    return runLauncher(appArgc, argv, path, options, file);
}

} // namespace

int openOffscreen(char **argv, const QString &file, QSize screen, const ShowPlayer &player)
{
    if (const QString notAShow = ShowSource::notAShowMessage(file); !notAShow.isEmpty()) {
        printError(notAShow);
        return 1;
    }
    if (!useOffscreenScreen(screen))
        return 1;
    PlayOptions options;
    options.player = player;
    const QString path = QFileInfo(file).absoluteFilePath();
    int appArgc = 1;
    if (isShowFile(path))
        return playShowFile(appArgc, argv, path, options);
    return runLauncher(appArgc, argv, path, options, file);
}

int runAttachedShow(int argc, char **argv, const QString &programFile)
{
    // The program reads no command line: Qt gets none either (it would take "-platform" and
    // the like, and abort on a bad one).
    (void)argc;
    int appArgc = 1;
    return runLauncher(appArgc, argv, programFile);
}

int run(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // A file and no command takes the play options.
    const QString first = args.value(0);
    args = CommandLine::normalized(
        args,
        CommandLine::valueOptions(first.startsWith(u'-') || !commandUsage(first).isEmpty()
                                      ? first
                                      : QStringLiteral("play")));
    // Commands that write files end on a stop signal with 128 + its number and leave no half
    // file; those that play a show take the signals over (StopRequest) to close it.
    SignalExit::install();

    // The menu entry with no file asks for one; a terminal hears there is no show attached.
    if (args.isEmpty() && startedFromDesktop()) {
        const QString chosen = chooseShow(argv);
        return chosen.isEmpty() ? 0 : play(argv, {chosen}, true);
    }
    if (args.isEmpty())
        return noShowAttached(argc, argv);
    const QString command = args.takeFirst();
    if (command == u"--help" || command == u"-h") {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (command == u"--version") {
        std::printf("lumivue %s\n", LUMIVUE_VERSION);
        return 0;
    }
    // Every command answers --help with its own usage and --version as the program does.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        const QString usage = commandUsage(command);
        if (!usage.isEmpty()) {
            std::fputs(usage.toUtf8().constData(), stdout);
            return 0;
        }
    }
    if (args.contains(QStringLiteral("--version")) && !commandUsage(command).isEmpty()) {
        std::printf("lumivue %s\n", LUMIVUE_VERSION);
        return 0;
    }
    if (command == u"play")
        return play(argv, args);
    if (command == u"pack")
        return pack(args);
    if (command == u"info")
        return runInfo(args);
    if (command == u"render")
        return runRender(args);
    if (command == u"transitions")
        return runTransitions(args);
    if (command == u"export")
        return runExport(argv, args);
    if (command == u"extract")
        return runExtract(args);
    if (command == u"build")
        return runBuild(args);
    if (command == u"new")
        return runNew(args);
    if (command == u"identify")
        return runIdentify(argv, args);
    if (command == u"migrate")
        return runMigrate(argv, args);
    if (command == u"verify")
        return runVerify(argv, args);
    // A file and no command, as a desktop's Exec line or a double click gives it: play it. A
    // name that looks like a file's (a folder or an extension in it) is one that is missing.
    if (!command.startsWith(u'-')
        && (QFileInfo::exists(command) || command.contains(u'/') || command.contains(u'.'))) {
        args.prepend(command);
        return play(argv, args, startedFromDesktop());
    }
    printError(QStringLiteral("unknown command '%1' (see --help)").arg(command));
    return 2;
}

} // namespace Commands
