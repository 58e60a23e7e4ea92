#pragma once

#include "base/Error.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Raised when an archive cannot be opened or its directory cannot be read.
class EZipMaster : public Error
{
public:
    using Error::Error;
};

// One entry of the archive's central directory.
struct ZipDirEntry
{
    QString FileName; // the name as stored in the archive (may carry folders)
    std::int64_t UncompressedSize = 0;
    std::int64_t CompressedSize = 0;
    bool Encrypted = false;
};

// The archive component: reads a zip archive and extracts entries into one folder, without
// folder names. Nothing is ever written into an archive.
//
// Safety: an entry is written only by its base name (after the last '/' or '\') directly into
// ExtrBaseDir; entries whose base name is empty, "." or "..", folders and symbolic links are
// skipped; a run that would not fit the free space of the target file system is refused.
class TZipMaster
{
public:
    // ProgrType of a progress event.
    enum ProgressType : int {
        ProgressFileBegins = 0, // FileSize = its size, Filename = its name
        ProgressBytesDone = 1, // bytes processed since the last report
        ProgressFileEnded = 2,
        ProgressRunEnded = 3,
        ProgressTotalBytes = 4, // total bytes of the run (sent first)
    };
    using ProgressEvent
        = std::function<void(int ProgrType, std::int64_t FileSize, const QString &Filename)>;

    // Result codes of Extract() (ErrCode). 0 is success.
    enum : int {
        ErrNone = 0,
        ErrNoArchive = 1, // no archive selected
        ErrWrite = 2, // an output file could not be created or written
        ErrDiskFull = 3, // not enough free space for the run
        ErrCorrupt = 4, // damaged entry data (CRC, size or compression error)
        ErrPassword = 5, // encrypted entry that the password does not open
        ErrUnsupported = 6, // compression or encryption method not supported
        ErrNothingToDo = 100, // no entry matched FSpecArgs
        ErrStopped = 7, // a stop signal arrived (StopRequest); the partial file is removed
    };

    TZipMaster();
    ~TZipMaster();
    TZipMaster(const TZipMaster &) = delete;
    TZipMaster &operator=(const TZipMaster &) = delete;

    // The folder the unzip library would be loaded from. The reader is built in: loading and
    // unloading do nothing.
    QString DLLDirectory;
    void Load_Unz_Dll() { }
    void Unload_Unz_Dll() { }

    // Selects the archive and reads its directory at once; throws EZipMaster when the file is
    // missing or not a readable zip archive, or when the data of two entries overlap (an
    // archive built to inflate far more than it holds). An empty name releases the archive.
    void setZipFileName(const QString &path);
    QString ZipFileName() const { return m_zipFileName; }

    // The folder extracted files go to (without a trailing slash).
    QString ExtrBaseDir;

    int Count() const { return static_cast<int>(m_entries.size()); }
    const ZipDirEntry &dirEntry(int index) const { return m_entries.at(index); }

    // Names or masks ('*' and '?') of the entries to extract, matched without regard to case
    // against the entry's name or its base name.
    QStringList FSpecArgs;

    // Extracts every matching entry, overwriting existing files. Returns the number of files
    // written; sets ErrCode and Message. Raises OnProgress events. A stop signal
    // (StopRequest::raised()) ends the run between two blocks of at most 1 MiB.
    int Extract();

    int ErrCode = 0;
    QString Message;

    // Password for entries stored with the zip format's traditional encryption.
    QString Password = defaultPassword();
    static QString defaultPassword();

    ProgressEvent OnProgress;

    // Whether the file at 'path' starts like a zip archive (a local header or an empty archive).
    static bool isZipFile(const QString &path);
    // Whether 'name' matches 'mask' ('*' any run, '?' one character), ignoring ASCII case.
    static bool matchesMask(const QString &name, const QString &mask);
    // The name an entry is written under, or an empty string when the entry is skipped.
    static QString safeOutputName(const QString &entryName);
    // A text naming two entries of the zip archive at 'path' whose local headers and data
    // overlap, or an empty string when none do (or the directory cannot be read).
    static QString findOverlap(const QString &path);

    // Free bytes available to an unprivileged writer on the file system holding 'folder', or -1
    // when unknown (the check is then left to the writes). Replaceable so tests can simulate a
    // full disk.
    using FreeSpaceProbe = std::int64_t (*)(const QString &folder);
    static FreeSpaceProbe freeSpaceProbe;
    static std::int64_t systemFreeSpace(const QString &folder);

private:
    struct Archive;
    class Extraction;
    std::unique_ptr<Archive> m_archive;
    std::vector<ZipDirEntry> m_entries;
    QString m_zipFileName;
};
