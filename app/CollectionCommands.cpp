#include "app/CollectionCommands.h"

#include "base/Prompt.h"
#include "migrate/Identify.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

namespace {

void printError(const QString &message)
{
    std::fprintf(
        stderr, "lumivue: %s\n", Prompt::withFolderAliases(message).toLocal8Bit().constData());
}

void printLine(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString lengthText(const Identify::Identity &id)
{
    if (id.waitsForViewer)
        return QStringLiteral("waits for the viewer");
    if (id.lengthMs < 0)
        return QString();
    return QStringLiteral("%1 s%2")
        .arg(double(id.lengthMs) / 1000.0, 0, 'f', 3)
        .arg(id.loops ? QStringLiteral(" a pass, looping") : QString());
}

QString summaryLine(const Identify::Identity &id)
{
    QString line = id.input + QStringLiteral(": ") + Identify::kindText(id.kind);
    if (id.kind == Identify::Kind::FreeStanding)
        line += QStringLiteral(" (%1 player)").arg(id.platform);
    if (!id.version.isEmpty())
        line += QStringLiteral(", ") + id.version;
    if (id.slides >= 0)
        line += QStringLiteral(", %1 slides").arg(id.slides);
    if (id.media >= 0) {
        line += QStringLiteral(", %1 media files").arg(id.media);
        if (id.missingMedia > 0)
            line += QStringLiteral(" (%1 missing)").arg(id.missingMedia);
    }
    if (const QString length = lengthText(id); !length.isEmpty())
        line += QStringLiteral(", ") + length;
    if (!id.error.isEmpty())
        line += QStringLiteral(": ") + id.error;
    return line;
}

} // namespace

int runIdentify(char **argv, const QStringList &args)
{
    QStringList files;
    bool json = false;
    bool options = true;
    for (const QString &arg : args) {
        if (options && arg == u"--")
            options = false;
        else if (options && arg == u"--json")
            json = true;
        else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for identify").arg(arg));
            return 2;
        } else
            files.append(arg);
    }
    if (files.isEmpty()) {
        printError(QStringLiteral("identify needs a FILE (see --help)"));
        return 2;
    }
    static int argc = 1;
    QCoreApplication app(argc, argv);
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    int status = 0;
    for (const QString &file : files) {
        Identify::Identity id = Identify::identify(file);
        Identify::measureLength(id, program);
        if (!id.error.isEmpty())
            status = 1;
        printLine(json
                      ? QString::fromUtf8(QJsonDocument(id.toJson()).toJson(QJsonDocument::Compact))
                      : summaryLine(id));
    }
    return status;
}
