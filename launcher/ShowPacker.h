#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Builds free-standing shows: a show archive (the show file first, then its media, all without
// folder names) and the program with that archive attached.
namespace ShowPacker {

// Writes a zip archive at 'output' with 'showFile' as its first entry and 'media' after it, each
// under its file name. Pictures, sounds and videos that are compressed already are stored, the
// rest deflated. Throws LauncherError (duplicate names, unreadable files, write failures).
void writeArchive(const QString &output, const QString &showFile, const QStringList &media);

// The bytes written as "UnzDLL.dll" when no unzip library is given: the container format
// carries one, but the player's reader is built in and never loads it.
QByteArray placeholderUnzipLibrary();

} // namespace ShowPacker
