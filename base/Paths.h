#pragma once

#include <QString>

// Path helpers for names that come from show files: Windows-style names with '\' separators
// (and drive letters) that are handled on a case-sensitive Linux file system.
namespace Paths {

// Index just past the last '\', '/' or ':', or 0 when there is none.
qsizetype nameStart(const QString &path);
// Everything up to and including the last separator ("C:\Shows\" of "C:\Shows\a.jpg").
QString pathPart(const QString &path);
// Everything after the last separator ("a.jpg").
QString namePart(const QString &path);
// The name without its extension, from the last dot on ("Holiday" of "/x/Holiday.exe").
QString baseNameWithoutExtension(const QString &path);
// The extension including its dot, or empty (".exe").
QString extension(const QString &path);

// Lower case of 'A'..'Z' only; every other character is kept.
QString asciiLower(const QString &text);
bool equalsIgnoringAsciiCase(const QString &a, const QString &b);

// Appends '/' unless the path already ends in one.
QString withTrailingSlash(const QString &folder);

// Finds a file or folder named by a Windows-style name on disk, matching every component
// without regard to ASCII case (show files name files written on a case-blind file system). A
// relative name is looked up under
// 'baseFolder'. A drive prefix ("C:") is dropped. Returns the path on disk, or an empty string
// when some component does not exist. An exact match wins over a case-insensitive one.
QString findCaseInsensitive(const QString &windowsName, const QString &baseFolder = QString());

// Whether 'path' (links followed) is a regular file whose bytes are its content: not a folder,
// device, FIFO or socket, and not a file of /proc or /sys, whose size says nothing of what reading
// it gives (media readers would block or read for ever).
bool isRegularFile(const QString &path);

// Whether 'path' exists (links followed) as something other than a regular file or a folder
// by the rule above: a device, FIFO, socket or a /proc or /sys file.
bool isSpecialFile(const QString &path);

// The show's folder as it is on disk (absolute, with a trailing '/'; empty for none). Names
// from a show are re-based onto a lower-case copy of it, which a look-alike folder beside it
// could match: a name under it, in whatever case, resolves inside this very folder, and only
// the components below it are matched without regard to case. Set by the show file loader.
void setKnownFolder(const QString &folder);
QString knownFolder();

} // namespace Paths
