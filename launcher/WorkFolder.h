#pragma once

#include <QString>

// The work folder the launcher extracts into, the show's fonts, and the clean-up of both.
// Folder arguments end in '/'.

// The system's temporary folder with a trailing '/': $TMPDIR when it names a writable folder,
// otherwise /tmp.
QString GetTempFolder();

// The file that marks a work folder as one of this program's (see RemoveStaleWorkFolders).
inline const QString WorkFolderMarker = QStringLiteral(".lumivue-work");

// Creates a new private folder (mode 0700) named after 'baseName' with a unique suffix of six
// letters and digits ("Holiday.a1B2c3") inside the temporary folder and returns it with a
// trailing '/'. Two copies of one program never share it. The folder is locked (flock on the
// folder) for as long as this process uses it, and holds WorkFolderMarker. Stale work folders
// of runs that were killed are removed first. Returns an empty string when no folder can be
// created.
QString createWorkFolder(const QString &baseName);

// Deletes the files of 'folder', then the folder itself, and releases its lock. A folder that
// still holds sub-folders stays (a later run removes it once its lock is free).
void RemoveWorkFolder(const QString &folder);

// Removes the work folders left in the temporary folder by runs that ended without their
// clean-up (killed, power loss). Only folders that are certainly ours go: a real folder (not a
// link) named "<name>.<six letters or digits>", owned by this user, holding WorkFolderMarker as a
// regular file, and whose lock nobody holds. Only their files are deleted, never sub-folders.
void RemoveStaleWorkFolders();

// Deletes the files of 'folder' (only its folder part is used): every entry that is not a
// folder, read-only ones and names beginning with '.' included. Sub-folders are left alone.
// Failures of single deletions are ignored.
void DeleteFolderFiles(const QString &folder);

// Registers every "*.ttf" of 'folder' (names beginning with '.' excepted) as a font for this
// program; RemoveShowFonts removes the fonts registered from that folder again. Failures of
// single fonts are ignored.
void AddShowFonts(const QString &folder);
void RemoveShowFonts(const QString &folder);
