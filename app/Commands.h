#pragma once

#include <QString>

namespace Commands {

// Plays the show attached to 'programFile' (the program's own file).
int runAttachedShow(int argc, char **argv, const QString &programFile);

// The command line of the bare program: play, pack, --help, --version.
int run(int argc, char **argv);

} // namespace Commands
