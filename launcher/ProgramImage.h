#pragma once

#include <QByteArray>
#include <QString>

#include "launcher/Container.h"

// The program that a free-standing show starts with, and where it is found.
//
// A free-standing show begins either with the player itself (the system runtime: it plays where
// Lumivue is installed) or with the portable runtime's head: a small static loader followed by
// the player and every library it needs, compressed (runtime/). In both, the word at byte 48
// gives the container's offset.
namespace ProgramImage {

// The variable through which the portable runtime's loader names the show it was started from:
// the player then runs as the bundled dynamic loader, so its own file is not the show.
inline constexpr char AttachedShowVariable[] = "LUMIVUE_ATTACHED_SHOW";

// The file the running program was started as: the show named by AttachedShowVariable (which
// is taken out of the environment, so that nothing the program starts inherits it), or the
// program's own file.
QString ownFile();

// The loaded part of an ELF executable: the file up to the end of its last segment, with no
// section headers (so without symbols and debugging information, which a show need not carry).
// A file that is no 64-bit little-endian ELF is returned whole. Empty when it cannot be read.
QByteArray stripped(const QString &path);

// The portable runtime's head that belongs to 'program': beside it in a build tree
// ("../runtime/lumivue-portable") or installed ("../lib/lumivue/lumivue-portable"). Empty when
// there is none.
QString portableHead(const QString &program);

// Which runtime a free-standing show carries: its own (the default) or the system's.
enum class Runtime { Portable, System };

// The file a free-standing show made by 'program' begins with: the portable head, or for the
// system runtime a stripped copy of 'program' written into 'scratchFolder'. When the portable
// runtime is wanted only by default and there is none, the stripped copy is used and 'warning'
// says so; asked for explicitly, its absence is a LauncherError, as is a copy not written.
QString showProgram(Runtime runtime,
                    bool chosen,
                    const QString &program,
                    const QString &scratchFolder,
                    QString *warning);

} // namespace ProgramImage
