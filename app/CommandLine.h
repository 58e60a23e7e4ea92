#pragma once

#include "player/Simulation.h"

#include <QList>
#include <QString>

// What every command of the program shares: its error line, the display test and the key
// script of --input.
namespace CommandLine {

// Prints "lumivue: MESSAGE" to standard error, files of a private work folder named by the show
// they came from (Prompt::withFolderAliases).
void printError(const QString &message);

// Whether there is a display to open windows on (or a platform named for Qt).
bool hasDisplay();

// Reads the key script at 'path' into 'script'. Returns 0, or the exit status after the message:
// 1 when the file cannot be read, 2 when a line is not "MS KEY".
int loadScript(const QString &path, QList<Simulation::ScriptedKey> &script);

} // namespace CommandLine
