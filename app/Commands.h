#pragma once

#include <QSize>
#include <QString>

#include <functional>

class TSlideShow;
class TZipMaster;

namespace Commands {

// Plays the show attached to 'programFile' (the program's own file).
int runAttachedShow(int argc, char **argv, const QString &programFile);

// The command line of the bare program: play, pack, --help, --version.
int run(int argc, char **argv);

// Opens FILE as `play --simulate` does (offscreen on a screen of 'screen', the show's media
// extracted as the launcher does) and hands the loaded show to 'player' instead of playing it.
// Returns the exit status of the opening (non-zero when the show could not be loaded).
using ShowPlayer = std::function<void(TSlideShow &show, TZipMaster *archive)>;
int openOffscreen(char **argv, const QString &file, QSize screen, const ShowPlayer &player);

} // namespace Commands
