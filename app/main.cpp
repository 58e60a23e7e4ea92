// The program entry: a free-standing show plays the show attached to its own file and reads no
// command line; the bare program is a command-line tool for the shows people already have.

#include "app/Commands.h"
#include "launcher/Container.h"
#include "launcher/ProgramImage.h"

#include <QFile>
#include <QtGlobal>

namespace {

QtMessageHandler qtHandler = nullptr;

// Qt's notes about the environment that change nothing for the viewer (a missing
// XDG_RUNTIME_DIR, for which it picks a folder itself) stay off standard error.
void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: ")))
        return;
    if (qtHandler)
        qtHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    qtHandler = qInstallMessageHandler(filterQtMessages);
    // The program's own file, before any application object exists (the command line may not
    // need one); started by the portable runtime's loader, the show it came from.
    const QString self = ProgramImage::ownFile();
    if (!self.isEmpty() && Container::hasAttachedShow(self))
        return Commands::runAttachedShow(argc, argv, self);
    return Commands::run(argc, argv);
}
