#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Builds free-standing shows: a show archive (the show file first, then its media, all without
// folder names) and the program with that archive attached.
namespace ShowPacker {

// Writes a zip archive at 'output' with 'showFile' as its first entry (named
// Container::ShowEntryName) and 'media' after it, each under its file name. Pictures, sounds and
// videos that are compressed already are stored, the rest deflated. Every entry carries the time
// of entryTime(), so the same files give the same bytes. Throws LauncherError (duplicate names,
// unreadable files, write failures).
void writeArchive(const QString &output, const QString &showFile, const QStringList &media);

// The time stamp of what we write into shows: SOURCE_DATE_EPOCH (seconds since 1970, UTC) when
// it is set to a number, otherwise a fixed 2000-01-01 12:00 UTC. Zip entries cannot hold times
// before 1980; earlier values give 1980-01-02.
qint64 entryTime();

// What pack checks before it writes anything, so that what it packs can play.

// Loads the show file as the player will; throws LauncherError with the reason (the loader's
// message) when it cannot play. Returns the file names (without folders) of the pictures,
// textures and sounds the show's slides and style sheet name.
QStringList checkShowFile(const QString &showFile);

// Opens the show archive as the player will: a zip archive with entries, whose entries do not
// overlap, whose first entry extracts and loads as a show file. Throws LauncherError. Returns
// one warning per media file the show names and the archive lacks.
QStringList checkArchive(const QString &archive);

// The same for a show file and the media files to be packed with it: each media file must be a
// readable file (a folder is named as one). Throws LauncherError; returns the warnings.
QStringList checkShow(const QString &showFile, const QStringList &media);

// Throws LauncherError when 'output' is one of 'inputs' (the same file by any path).
void checkOutput(const QString &output, const QStringList &inputs);

// The bytes written as "UnzDLL.dll" when no unzip library is given: the container format
// carries one, but the player's reader is built in and never loads it.
QByteArray placeholderUnzipLibrary();

} // namespace ShowPacker
