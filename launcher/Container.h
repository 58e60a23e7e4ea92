#pragma once

#include "base/Error.h"

#include <QFile>
#include <QString>

#include <cstdint>

// An error of the launcher's own steps, carrying the text the viewer is shown.
class LauncherError : public Error
{
public:
    using Error::Error;
};

// The container appended to a free-standing show: the word at byte 48 of the program file gives
// its offset P; at P come 8 reserved bytes, then the unzip library and the show archive, each
// after its signed 32-bit little-endian length.
namespace Container {

constexpr qint64 OffsetWordPosition = 48;
// Smallest offset that can hold a container: a bare player carries 0 in its offset word.
constexpr qint64 MinimumOffset = 64;
constexpr qint64 ReservedBytes = 8;

// The fixed names of a packed show: the two blocks as the work folder holds them, and the show
// file as the archive's first entry holds it.
inline const QString UnzipLibraryName = QStringLiteral("UnzDLL.dll");
inline const QString ArchiveName = QStringLiteral("LMVUARC.ZIP");
inline const QString ShowEntryName = QStringLiteral("LMVUFSS.BLD");

// The message of a block that holds fewer bytes than its length says, or a negative length.
inline const QString ReadErrorText = QStringLiteral("Stream read error");
// The error of a copy that a stop signal ended (StopRequest).
inline const QString StoppedText = QStringLiteral("Stopped by a signal");

// Reads the offset word and seeks there. Returns the offset; the caller checks it with
// holdsContainer(). Throws LauncherError when the file cannot be read.
qint64 readOffset(QFile &file);

// Whether an offset read from 'file' can start a container.
bool holdsContainer(qint64 offset, qint64 fileSize);

// Whether the file at 'path' begins as a program does (a PE, ELF or Mach-O header): only a
// program can be a free-standing show, whatever its byte 48 holds.
bool isProgram(const QString &path);

// Whether the file at 'path' carries a container (its offset word is at least MinimumOffset
// and inside the file).
bool hasAttachedShow(const QString &path);

// From the current position (the container's start): skips the reserved bytes and writes the
// two blocks to 'workFolder' + UnzipLibraryName and + ArchiveName, overwriting existing files.
// Throws LauncherError with the text to show when a file cannot be created or a block is short,
// and with StoppedText when a stop signal arrives (checked between blocks of 1 MiB).
void extractBlocks(QFile &file, const QString &workFolder);

// The writer side: copies 'player' unchanged, appends the container with 'unzipLibrary' and
// 'archive', and writes the offset into byte 48 of the result. The result is executable.
// Throws LauncherError.
void write(const QString &output,
           const QString &player,
           const QByteArray &unzipLibrary,
           const QString &archive);

} // namespace Container
