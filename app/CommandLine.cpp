/*
 * Holds the steps that commands share before and around their own work. normalized() rewrites the
 * arguments with the list that valueOptions() gives for the command, so the parsers see an option
 * and its value as two arguments. printError() writes to standard error, which keeps standard
 * output free for results.
 */
#include "app/CommandLine.h"

#include "base/Error.h"
#include "base/Prompt.h"

#include <QFile>
#include <QHash>

#include <cstdio>

namespace CommandLine {

void printError(const QString &message)
{
    std::fprintf(
        stderr, "lumivue: %s\n", Prompt::withFolderAliases(message).toLocal8Bit().constData());
}

bool hasDisplay()
{
    // An empty variable counts as set, and no connection is tried. Setting QT_QPA_PLATFORM for an
    // offscreen run therefore makes this true on a machine without a display.
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

QStringList valueOptions(const QString &command)
{
    static const QHash<QString, QStringList> options {
        {QStringLiteral("play"),
         {QStringLiteral("--start"), QStringLiteral("--input"), QStringLiteral("--size")}},
        {QStringLiteral("pack"),
         {QStringLiteral("--show"),
          QStringLiteral("--archive"),
          QStringLiteral("--unzip-lib"),
          QStringLiteral("--runtime"),
          QStringLiteral("--output")}},
        {QStringLiteral("info"), {QStringLiteral("--thumbnails")}},
        {QStringLiteral("render"),
         {QStringLiteral("--slide"),
          QStringLiteral("--size"),
          QStringLiteral("--all"),
          QStringLiteral("--output")}},
        {QStringLiteral("transitions"),
         {QStringLiteral("--sheet"), QStringLiteral("--frames"), QStringLiteral("--size")}},
        {QStringLiteral("build"), {QStringLiteral("--output")}},
        {QStringLiteral("new"),
         {QStringLiteral("--output"),
          QStringLiteral("--music"),
          QStringLiteral("--time"),
          QStringLiteral("--transition"),
          QStringLiteral("--caption"),
          QStringLiteral("--title")}},
        // export and migrate read "--name=value" themselves.
    };
    // A command not listed gets an empty list, so its "--name=value" arguments stay whole.
    return options.value(command);
}

QStringList normalized(const QStringList &args, const QStringList &valueOptions)
{
    QStringList out;
    bool files = false;
    for (const QString &arg : args) {
        if (files) {
            out.append(arg.startsWith(u'-') ? QStringLiteral("./") + arg : arg);
        } else if (arg == u"--") {
            // From here on a lone '-' becomes "./-", a file of that name.
            files = true;
        } else if (const qsizetype equals = arg.indexOf(u'='); arg.startsWith(QStringLiteral("--"))
                   && equals > 2 && valueOptions.contains(arg.left(equals))) {
            // Cuts at the first '=': "--title=a=b" gives "--title" and "a=b".
            out.append(arg.left(equals));
            out.append(arg.mid(equals + 1));
        } else {
            out.append(arg);
        }
    }
    return out;
}

int loadScript(const QString &path, QList<Simulation::ScriptedKey> &script)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1").arg(path));
        return 1;
    }
    try {
        // If parsing throws, the assignment is not reached and 'script' keeps its former content.
        script = Simulation::parseScript(QString::fromUtf8(file.readAll()));
    } catch (const std::exception &e) {
        printError(Error::textOf(e));
        return 2;
    }
    return 0;
}

} // namespace CommandLine
