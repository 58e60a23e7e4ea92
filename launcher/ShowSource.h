#pragma once

#include "archive/ZipMaster.h"

#include <QString>
#include <QStringList>

// A show opened from the command line: a bare show file (its media beside it), a show archive
// (a zip whose first entry is the show file) or a free-standing show executable. Archives are
// unpacked into a private work folder: the show file and its fonts at once (the fonts are
// registered for this program), other files on demand. Everything it wrote is removed when it
// is destroyed.
class ShowSource
{
public:
    ShowSource() = default;
    ~ShowSource();
    ShowSource(const ShowSource &) = delete;
    ShowSource &operator=(const ShowSource &) = delete;

    // Returns the show file to load. Throws LauncherError or EZipMaster. Messages
    // name the files of the work folder "PATH:name", by the path as given.
    QString open(const QString &path);

    // Whether 'path' is a show file, a show archive or a free-standing show (by content).
    static bool isShow(const QString &path);
    // What an existing file or folder that is none of these is not, naming it as 'given';
    // empty for a show.
    static QString notAShowMessage(const QString &given);

    bool hasArchive() const { return !m_folder.isEmpty(); }
    // The work folder with a trailing '/', empty for a bare show file.
    QString folder() const { return m_folder; }
    // Extracts the named entries into the work folder; without an archive, or for names the
    // archive lacks, nothing happens. Returns false when extraction failed.
    bool extract(const QStringList &names);
    // The archive the show came in, or nullptr for a bare show file.
    TZipMaster *archive() { return m_folder.isEmpty() ? nullptr : &m_zip; }

private:
    QString m_folder;
    TZipMaster m_zip;
};
