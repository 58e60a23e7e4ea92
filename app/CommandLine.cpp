#include "app/CommandLine.h"

#include "base/Error.h"
#include "base/Prompt.h"

#include <QFile>

#include <cstdio>

namespace CommandLine {

void printError(const QString &message)
{
    std::fprintf(
        stderr, "lumivue: %s\n", Prompt::withFolderAliases(message).toLocal8Bit().constData());
}

bool hasDisplay()
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

int loadScript(const QString &path, QList<Simulation::ScriptedKey> &script)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1").arg(path));
        return 1;
    }
    try {
        script = Simulation::parseScript(QString::fromUtf8(file.readAll()));
    } catch (const std::exception &e) {
        printError(Error::textOf(e));
        return 2;
    }
    return 0;
}

} // namespace CommandLine
