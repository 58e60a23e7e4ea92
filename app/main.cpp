// The program entry: a free-standing show plays the show attached to its own file and reads no
// command line; the bare program is a command-line tool for the shows people already have.

#include "app/Commands.h"
#include "launcher/Container.h"
#include "launcher/ProgramImage.h"

int main(int argc, char **argv)
{
    // The program's own file, before any application object exists (the command line may not
    // need one); started by the portable runtime's loader, the show it came from.
    const QString self = ProgramImage::ownFile();
    if (!self.isEmpty() && Container::hasAttachedShow(self))
        return Commands::runAttachedShow(argc, argv, self);
    return Commands::run(argc, argv);
}
