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

// The arguments in the one form every command's parser reads: "--name=value" becomes "--name"
// and "value" for the options in 'valueOptions' (others keep the '=', so their parser refuses
// them whole); after "--" every argument is a file, and one that begins with '-' is given as
// "./-name" (the same file) so that no parser takes it for an option. "--" itself is dropped.
QStringList normalized(const QStringList &args, const QStringList &valueOptions);

// The long options of 'command' that take a value, for normalized().
QStringList valueOptions(const QString &command);

// Reads the key script at 'path' into 'script'. Returns 0, or the exit status after the message:
// 1 when the file cannot be read, 2 when a line is not "MS KEY".
int loadScript(const QString &path, QList<Simulation::ScriptedKey> &script);

} // namespace CommandLine
