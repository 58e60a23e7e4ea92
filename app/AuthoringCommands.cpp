/*
 * Turns the arguments of extract, build and new into a call of Authoring::extract,
 * Authoring::build or Authoring::newShow. The three run alike: a help request is answered first,
 * then the arguments are parsed, and a bad command line returns 2 before an application object
 * exists. The call itself runs inside guarded(), which prints its warnings and maps an
 * AuthoringError to 1. The application object is held in a local variable so that it outlives the
 * call. Errors and warnings go to standard error, the usage texts and the summary of new to
 * standard output.
 */
#include "app/AuthoringCommands.h"

#include "app/CommandLine.h"
#include "authoring/Authoring.h"
#include "authoring/AuthoringError.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <memory>

namespace {

using CommandLine::hasDisplay;
using CommandLine::printError;

const char *const ExtractUsage
    = "Usage: lumivue extract FILE DIR [--force] [--media-from FOLDER]\n"
      "Write every picture, video and sound of a show (a free-standing show, a show archive\n"
      "or a show file with its media beside it) into DIR, byte for byte, with show.json (the\n"
      "document as info --json prints it, paths relative to DIR) and thumbnails/NNN.png.\n"
      "DIR is created; an existing DIR that is not empty needs --force. A show file's media\n"
      "are taken only from under its own folder; --media-from FOLDER takes the others by\n"
      "name from FOLDER.\n";
const char *const BuildUsage
    = "Usage: lumivue build SHOW.json -o OUT [--allow-missing]\n"
      "Write the show that the JSON document describes (as info --json prints it; every\n"
      "field but Slides may be left out). Media paths are relative to SHOW.json; thumbnails\n"
      "come from thumbnails/NNN.png beside it or are made from the pictures. OUT.sho is a\n"
      "show file (its media must lie beside it), OUT.zip a show archive, OUT or OUT.exe a\n"
      "free-standing show. --allow-missing writes a show whose missing files are named in\n"
      "a warning each. The document's JSON Schema, share/lumivue/show.schema.json, names\n"
      "every field with its unit and default.\n";
const char *const NewUsage
    = "Usage: lumivue new PICTURES_OR_FOLDERS... -o OUT [--music FILE [--fit-music]]\n"
      "                  [--time MS] [--transition N|random] [--caption TEXT]\n"
      "                  [--title TEXT] [--loop]\n"
      "Make a show with one slide per picture, sorted by file name with numbers in natural\n"
      "order (img2 before img10); a folder gives the pictures in it that can be shown.\n"
      "--music plays FILE from the first slide and fades it out as the show ends;\n"
      "--fit-music makes the slides' times fill the music; --time is each slide's time;\n"
      "--transition a transition number (0-165) or random, at most a third of the slide's\n"
      "time; --caption every slide's caption; --title a title on every slide (a line break\n"
      "in either breaks the line); --loop plays it again and again. A phone picture's\n"
      "orientation turns its slide. What a folder holds besides pictures is listed as\n"
      "left out. OUT as for build, or OUT.json for the document to edit and build.\n";

void printWarnings(const QStringList &warnings)
{
    for (const QString &warning : warnings)
        printError(QStringLiteral("warning: ") + warning);
}

// The application object the command runs under; with 'gui' and a display, the show's fonts
// can be registered as the player does.
std::unique_ptr<QCoreApplication> makeApplication(bool gui)
{
    // Qt keeps references to argc and argv for as long as the application object lives, which is
    // longer than this call, so they are static. The command's real arguments are not passed on,
    // so Qt cannot take an option such as -platform out of them.
    static int argc = 1;
    static char name[] = "lumivue";
    static char *argv[] = {name, nullptr};
    // Without a display a QGuiApplication would abort the program, so the command falls back to
    // the core object and still runs.
    if (gui && hasDisplay())
        return std::make_unique<QGuiApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

QString playerProgram()
{
    // On Linux this link leads to the running executable, whatever the working directory or
    // argv[0] says.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// Runs a command; its errors become the one-line message and exit status 1.
template<typename F> int guarded(F work)
{
    // 'work' returns its warnings, so they are printed once it has finished; after a throw there
    // is just the error's line. An exception of another type than AuthoringError passes through to
    // the caller.
    try {
        printWarnings(work());
    } catch (const AuthoringError &e) {
        printError(e.text());
        return 1;
    }
    return 0;
}

// Searches the whole list before any parsing, so help wins over mistakes elsewhere: extract
// --bogus --help prints the usage and returns 0.
bool wantsHelp(const QStringList &args, const char *usage)
{
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(usage, stdout);
        return true;
    }
    return false;
}

} // namespace

int runExtract(const QStringList &args)
{
    if (wantsHelp(args, ExtractUsage))
        return 0;
    QStringList positional;
    bool force = false;
    QString mediaFrom;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == u"--force") {
            force = true;
        } else if (arg == u"--media-from") {
            if (i + 1 >= args.size()) {
                printError(arg + QStringLiteral(" needs a value"));
                return 2;
            }
            // Fetching the value with ++i makes the loop go on behind it, so a value may itself
            // begin with '-'.
            mediaFrom = args.at(++i);
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            // A lone '-' does not get here: the size test lets it through as a name.
            printError(QStringLiteral("unknown option %1 for extract").arg(arg));
            return 2;
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() != 2) {
        printError(QStringLiteral("extract needs FILE and DIR (see lumivue extract --help)"));
        return 2;
    }
    const auto app = makeApplication(true);
    return guarded(
        [&] { return Authoring::extract(positional[0], positional[1], force, mediaFrom); });
}

int runBuild(const QStringList &args)
{
    if (wantsHelp(args, BuildUsage))
        return 0;
    QString json, output;
    bool allowMissing = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == u"-o" || arg == u"--output") {
            if (i + 1 >= args.size()) {
                printError(arg + QStringLiteral(" needs a value"));
                return 2;
            }
            output = args.at(++i);
        } else if (arg == u"--allow-missing") {
            allowMissing = true;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for build").arg(arg));
            return 2;
        } else if (json.isEmpty()) {
            // The first name is the document; a second one is refused below rather than replacing
            // it.
            json = arg;
        } else {
            printError(QStringLiteral("build takes one SHOW.json (see lumivue build --help)"));
            return 2;
        }
    }
    // An empty argument counts as a missing one, so an empty name after -o fails here too.
    if (json.isEmpty() || output.isEmpty()) {
        printError(QStringLiteral("build needs SHOW.json and -o OUT (see lumivue build --help)"));
        return 2;
    }
    const auto app = makeApplication(false);
    return guarded([&] { return Authoring::build(json, output, playerProgram(), allowMissing); });
}

int runNew(const QStringList &args)
{
    if (wantsHelp(args, NewUsage))
        return 0;
    Authoring::NewShowOptions options;
    QString output;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Fetches the next argument into 'out' and moves the loop's i past it. The message can
        // still name the option, since 'arg' was bound before i moved. False means the message is
        // printed and the caller has to return 2.
        auto value = [&](QString &out) {
            if (i + 1 >= args.size()) {
                printError(arg + QStringLiteral(" needs a value"));
                return false;
            }
            out = args.at(++i);
            return true;
        };
        QString text;
        if (arg == u"-o" || arg == u"--output") {
            if (!value(output))
                return 2;
        } else if (arg == u"--music") {
            if (!value(options.music))
                return 2;
        } else if (arg == u"--caption") {
            if (!value(options.caption))
                return 2;
        } else if (arg == u"--title") {
            if (!value(options.title))
                return 2;
        } else if (arg == u"--loop") {
            options.loop = true;
        } else if (arg == u"--fit-music") {
            options.fitMusic = true;
        } else if (arg == u"--time") {
            if (!value(text))
                return 2;
            bool ok = false;
            // toInt gives 0 for text such as 5s or a number too large for int, so ok has to be
            // tested besides the sign; a typed 0 passes.
            const int ms = text.toInt(&ok);
            if (!ok || ms < 0) {
                printError(QStringLiteral("--time needs a number of milliseconds"));
                return 2;
            }
            options.time = ms;
        } else if (arg == u"--transition") {
            if (!value(text))
                return 2;
            bool ok = false;
            const int number = text.toInt(&ok);
            // The word is tested before the number, because random fails toInt. It is handed on as
            // 255, outside the range 0 to 165 that a typed number may have, so typing 255 is
            // refused.
            if (text == u"random") {
                options.transition = 255;
            } else if (ok && number >= 0 && number <= 165) {
                options.transition = number;
            } else {
                printError(QStringLiteral("--transition needs a number from 0 to 165 or random"));
                return 2;
            }
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for new").arg(arg));
            return 2;
        } else {
            options.inputs.append(arg);
        }
    }
    if (options.inputs.isEmpty() || output.isEmpty()) {
        printError(
            QStringLiteral("new needs pictures or folders and -o OUT (see lumivue new --help)"));
        return 2;
    }
    const auto app = makeApplication(false);
    QString summary;
    // newShow gets a pointer to this local text, so 'summary' has to stay in scope until guarded()
    // returns. It is printed for status 0 alone, after the warnings.
    options.summary = &summary;
    const int status
        = guarded([&] { return Authoring::newShow(options, output, playerProgram()); });
    if (status == 0)
        std::printf("%s\n", summary.toLocal8Bit().constData());
    return status;
}
