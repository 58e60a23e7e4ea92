#pragma once

#include <QString>

// The work folder the launcher extracts into, the show's fonts, and the clean-up of both.
// Folder arguments end in '/'.

// The system's temporary folder with a trailing '/': $TMPDIR when it names a writable folder,
// otherwise /tmp.
QString GetTempFolder();

// Creates a new private folder (mode 0700) named after 'baseName' with a unique suffix inside
// the temporary folder and returns it with a trailing '/'. Two copies of one program never
// share it. Returns an empty string when no folder can be created.
QString CreateWorkFolder(const QString &baseName);

// Deletes the files of 'folder' (only its folder part is used): every entry that is not a
// folder and whose name does not begin with '.', read-only ones included. Sub-folders and dot
// files are left alone. Failures of single deletions are ignored.
void DeleteFolderFiles(const QString &folder);

// Registers every "*.ttf" of 'folder' (names beginning with '.' excepted) as a font for this
// program; RemoveShowFonts removes the fonts registered from that folder again. Failures of
// single fonts are ignored.
void AddShowFonts(const QString &folder);
void RemoveShowFonts(const QString &folder);
