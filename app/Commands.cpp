#include "Commands.h"

#include "Container.h"
#include "MessageBoxPrompt.h"
#include "PlayFreestanding.h"
#include "Prompt.h"
#include "ShowPacker.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace Commands {

namespace {

const char *const Usage
    = "Usage: lumivue [COMMAND] [OPTIONS]\n"
      "\n"
      "A program file with a slide show attached plays it full screen and reads no command\n"
      "line. The bare program offers these commands:\n"
      "\n"
      "  lumivue play FILE\n"
      "      Play a free-standing show executable (built for any platform).\n"
      "  lumivue pack --show SHOW.sho [--unzip-lib FILE] [MEDIA...] -o OUT\n"
      "  lumivue pack --archive SHOW.zip [--unzip-lib FILE] -o OUT\n"
      "      Write a free-standing show: a copy of this program with the show attached.\n"
      "      The archive's first entry must be the show file.\n"
      "  lumivue --help | --version\n"
      "\n"
      "Environment: LUMIVUE_PROMPT=stderr writes every message box as one line\n"
      "'CAPTION: TEXT' to standard error and answers it at once.\n";

void printError(const QString &message)
{
    std::fprintf(stderr, "lumivue: %s\n", message.toLocal8Bit().constData());
}

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

bool promptToStderr()
{
    return qEnvironmentVariable("LUMIVUE_PROMPT") == QStringLiteral("stderr") || !hasDisplay();
}

// Runs the launcher window on 'programFile' inside a GUI application.
int runLauncher(int argc, char **argv, const QString &programFile)
{
    if (!hasDisplay()) {
        printError(QStringLiteral("no display to play on (set DISPLAY, or QT_QPA_PLATFORM)"));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/LMVUICON")));
    QApplication::setApplicationName(QStringLiteral("Lumivue Free-Standing"));

    std::unique_ptr<Prompt> prompt;
    if (promptToStderr())
        prompt = std::make_unique<StderrPrompt>();
    else
        prompt = std::make_unique<MessageBoxPrompt>();
    Prompt::install(prompt.get());

    int status = 0;
    {
        TPlayFreeStandingForm form(programFile);
        form.Launch();
        QApplication::exec();
        status = prompt->errorCount() > 0 ? 1 : 0;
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
        else if (arg == u"-o" || arg == u"--output")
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
    try {
        QByteArray library = ShowPacker::placeholderUnzipLibrary();
        if (!unzipLib.isEmpty()) {
            QFile file(unzipLib);
            if (!file.open(QIODevice::ReadOnly))
                throw LauncherError(
                    QStringLiteral("Cannot open \"%1\": %2").arg(unzipLib, file.errorString()));
            library = file.readAll();
        }
        QTemporaryDir temp;
        if (archive.isEmpty()) {
            if (!temp.isValid())
                throw LauncherError(QStringLiteral("Cannot create a temporary folder."));
            archive = temp.filePath(QStringLiteral("LMVUARC.ZIP"));
            ShowPacker::writeArchive(archive, show, media);
        }
        const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        if (QFileInfo(output).canonicalFilePath() == QFileInfo(self).canonicalFilePath())
            throw LauncherError(QStringLiteral("The output must not be the program itself."));
        Container::write(output, self, library, archive);
    } catch (const LauncherError &e) {
        printError(e.text());
        QFile::remove(output);
        return 1;
    }
    return 0;
}

} // namespace

int runAttachedShow(int argc, char **argv, const QString &programFile)
{
    return runLauncher(argc, argv, programFile);
}

int run(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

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
    if (command == u"play") {
        if (args.size() != 1 || args.first().startsWith(u'-')) {
            printError(QStringLiteral("play needs exactly one FILE (see --help)"));
            return 2;
        }
        if (!QFileInfo(args.first()).isFile()) {
            printError(QStringLiteral("no such file: %1").arg(args.first()));
            return 1;
        }
        // The launcher is named after the show file and reads its container.
        return runLauncher(argc - 1 - int(args.size()), argv,
                           QFileInfo(args.first()).absoluteFilePath());
    }
    if (command == u"pack")
        return pack(args);
    printError(QStringLiteral("unknown command '%1' (see --help)").arg(command));
    return 2;
}

} // namespace Commands
