#include "archive/ZipMaster.h"

#include "base/Cp1252.h"
#include "base/StopRequest.h"
#include "lazyload/LazyLibraries.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Read size of one zip_fread/write(2) round: large enough that the per-call overhead of libzip's
// source layers and of the system calls vanishes next to inflating and checking the data.
constexpr std::size_t BufferSize = std::size_t(1) << 20;

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

std::int64_t clampToInt64(zip_uint64_t value)
{
    return value > zip_uint64_t(Int64Max) ? Int64Max : std::int64_t(value);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    return a > Int64Max - b ? Int64Max : a + b;
}

QChar asciiLowerChar(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? QChar(char16_t(u + 32)) : c;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The result code of a failed create, write or close of an output file.
int writeFailureCode(int error)
{
    return error == ENOSPC || error == EDQUOT ? TZipMaster::ErrDiskFull : TZipMaster::ErrWrite;
}

// A file descriptor closed on scope exit.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    { }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    // Closes the descriptor held and holds 'fd' instead.
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    // Closes now and returns close(2)'s errno, or 0.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

// An entry opened for reading, closed on scope exit.
class EntryReader
{
public:
    explicit EntryReader(zip_file_t *file)
        : m_file(file)
    { }
    ~EntryReader()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    zip_file_t *get() const { return m_file; }
    // Closes now and returns libzip's error code, or 0.
    int close()
    {
        zip_file_t *file = m_file;
        m_file = nullptr;
        return file ? zip_fclose(file) : 0;
    }

private:
    zip_file_t *m_file;
};

bool writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Creates 'name' in the folder 'dirFd' as a new regular file. Whatever sits at the name is
// removed first, so an existing file is replaced and a symbolic link, FIFO or device planted
// there is never opened; O_EXCL makes the creation itself refuse to follow a link.
int createOutput(int dirFd, const QByteArray &name)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT)
            return -1;
        const int fd = ::openat(
            dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        // Something reappeared between the unlink and the open: try once more.
    }
    errno = EEXIST;
    return -1;
}

} // namespace

struct TZipMaster::Archive
{
    explicit Archive(zip_t *archive)
        : zip(archive)
    { }
    ~Archive() { zip_discard(zip); }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    zip_t *zip;
    // Per entry: a folder or symbolic link by its unix attributes, never extracted.
    std::vector<bool> linkOrFolder;
    // Per entry: a compression or encryption method this libzip cannot read. Such an entry is
    // refused before it is opened (a failed open of it leaks inside libzip).
    std::vector<bool> unsupportedMethod;
    // Read buffer, allocated at the first extraction and kept for the next runs.
    std::unique_ptr<char[]> buffer;
};

TZipMaster::FreeSpaceProbe TZipMaster::freeSpaceProbe = &TZipMaster::systemFreeSpace;

TZipMaster::TZipMaster() = default;
TZipMaster::~TZipMaster() = default;

QString TZipMaster::defaultPassword()
{
    return QStringLiteral("KQWZ");
}

std::int64_t TZipMaster::systemFreeSpace(const QString &folder)
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    const auto blocks = static_cast<unsigned long long>(info.f_bavail);
    const auto blockSize = static_cast<unsigned long long>(info.f_frsize);
    if (blockSize != 0 && blocks > static_cast<unsigned long long>(Int64Max) / blockSize)
        return Int64Max;
    return static_cast<std::int64_t>(blocks * blockSize);
}

void TZipMaster::setZipFileName(const QString &path)
{
    // The old archive goes first: after a failed selection no archive is selected.
    m_archive.reset();
    m_entries.clear();
    m_zipFileName.clear();
    if (path.isEmpty())
        return;

    const QString quoted = QLatin1Char('"') + path + QLatin1Char('"');
    std::string missing;
    if (!LazyLibraries::load("zip", missing))
        throw EZipMaster(QStringLiteral("Cannot open archive %1: %2")
                             .arg(quoted, QString::fromStdString(missing)));
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EZipMaster(QStringLiteral("Cannot open archive %1: %2").arg(quoted, reason));
    }
    auto archive = std::make_unique<Archive>(zip);
    if (const QString overlap = findOverlap(path); !overlap.isEmpty())
        throw EZipMaster(QStringLiteral("Cannot open archive %1: %2").arg(quoted, overlap));

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    std::vector<ZipDirEntry> entries;
    entries.reserve(std::size_t(count > 0 ? count : 0));
    archive->linkOrFolder.reserve(entries.capacity());
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, index, ZIP_FL_ENC_GUESS, &stat) != 0
            || !(stat.valid & ZIP_STAT_NAME))
            throw EZipMaster(QStringLiteral("Cannot read the directory of archive %1: %2")
                                 .arg(quoted, QString::fromLocal8Bit(zip_strerror(zip))));
        ZipDirEntry entry;
        entry.FileName = QString::fromUtf8(stat.name);
        entry.UncompressedSize = (stat.valid & ZIP_STAT_SIZE) ? clampToInt64(stat.size) : 0;
        entry.CompressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) ? clampToInt64(stat.comp_size) : 0;
        entry.Encrypted
            = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        entries.push_back(std::move(entry));
        const bool badEncryption = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
            && stat.encryption_method != ZIP_EM_NONE
            && !zip_encryption_method_supported(stat.encryption_method, 0);
        const bool badCompression = (stat.valid & ZIP_STAT_COMP_METHOD)
            && !zip_compression_method_supported(stat.comp_method, 0);
        archive->unsupportedMethod.push_back(badEncryption || badCompression);

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        bool linkOrFolder = false;
        if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX) {
            const zip_uint32_t type = (attributes >> 16) & S_IFMT;
            linkOrFolder = type == S_IFLNK || type == S_IFDIR;
        }
        archive->linkOrFolder.push_back(linkOrFolder);
    }

    m_archive = std::move(archive);
    m_entries = std::move(entries);
    m_zipFileName = path;
}

QString TZipMaster::findOverlap(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return QString();
    const qint64 fileSize = file.size();
    const uchar *data = file.map(0, fileSize);
    if (!data)
        return QString();
    const auto u16 = [&](qint64 at) -> quint64 { return data[at] | (quint64(data[at + 1]) << 8); };
    const auto u32 = [&](qint64 at) -> quint64 { return u16(at) | (u16(at + 2) << 16); };
    const auto u64 = [&](qint64 at) -> quint64 { return u32(at) | (u32(at + 4) << 32); };
    const auto fits = [&](quint64 at, quint64 size) {
        return at <= quint64(fileSize) && size <= quint64(fileSize) - at;
    };
    const auto signatureAt = [&](quint64 at, quint32 signature) {
        return fits(at, 4) && u32(qint64(at)) == signature;
    };

    // The end of central directory record: the last signature that leaves room for it.
    qint64 eocd = -1;
    for (qint64 at = fileSize - 22; at >= 0 && at >= fileSize - 22 - 65535; --at) {
        if (signatureAt(quint64(at), 0x06054b50)) {
            eocd = at;
            break;
        }
    }
    if (eocd < 0)
        return QString();
    quint64 count = u16(eocd + 10);
    quint64 directory = u32(eocd + 16);
    if ((count == 0xffff || directory == 0xffffffff) && eocd >= 20
        && signatureAt(quint64(eocd - 20), 0x07064b50)) {
        const quint64 zip64 = u64(eocd - 20 + 8);
        if (fits(zip64, 56) && signatureAt(zip64, 0x06064b50)) {
            count = u64(qint64(zip64) + 32);
            directory = u64(qint64(zip64) + 48);
        }
    }

    struct Span
    {
        quint64 start;
        quint64 end;
        quint64 entry;
    };
    std::vector<Span> spans;
    quint64 at = directory;
    for (quint64 i = 0; i < count; ++i) {
        if (!fits(at, 46) || !signatureAt(at, 0x02014b50))
            return QString(); // libzip reports a damaged directory itself
        const qint64 h = qint64(at);
        quint64 compressed = u32(h + 20);
        const quint64 uncompressed = u32(h + 24);
        const quint64 nameLength = u16(h + 28);
        const quint64 extraLength = u16(h + 30);
        const quint64 commentLength = u16(h + 32);
        quint64 local = u32(h + 42);
        if (!fits(at + 46, nameLength + extraLength))
            return QString();
        // The zip64 extra field holds the values whose 32-bit fields are all ones, in order.
        for (quint64 e = at + 46 + nameLength; e + 4 <= at + 46 + nameLength + extraLength;) {
            const quint64 id = u16(qint64(e));
            const quint64 size = u16(qint64(e) + 2);
            if (id == 0x0001) {
                quint64 field = e + 4;
                const quint64 fieldEnd = std::min(e + 4 + size, at + 46 + nameLength + extraLength);
                if (uncompressed == 0xffffffff && field + 8 <= fieldEnd)
                    field += 8;
                if (compressed == 0xffffffff && field + 8 <= fieldEnd) {
                    compressed = u64(qint64(field));
                    field += 8;
                }
                if (local == 0xffffffff && field + 8 <= fieldEnd)
                    local = u64(qint64(field));
                break;
            }
            e += 4 + size;
        }
        // The entry occupies its local header, name, extra field and data.
        quint64 end = local;
        if (fits(local, 30) && signatureAt(local, 0x04034b50)) {
            const quint64 header = 30 + u16(qint64(local) + 26) + u16(qint64(local) + 28);
            end = compressed > Int64Max - local - header ? quint64(Int64Max)
                                                         : local + header + compressed;
        } else {
            end = local + 30;
        }
        spans.push_back({local, end, i});
        at += 46 + nameLength + extraLength + commentLength;
    }

    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        return a.start < b.start || (a.start == b.start && a.entry < b.entry);
    });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].start < spans[i - 1].end)
            return QStringLiteral("entries %1 and %2 overlap (an archive made to inflate far more "
                                  "than it holds)")
                .arg(std::min(spans[i - 1].entry, spans[i].entry) + 1)
                .arg(std::max(spans[i - 1].entry, spans[i].entry) + 1);
    }
    if (!spans.empty() && spans.back().end > directory)
        return QStringLiteral("entry %1 overlaps the central directory")
            .arg(spans.back().entry + 1);
    return QString();
}

bool TZipMaster::isZipFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = file.read(4);
    return magic == QByteArray("PK\x03\x04", 4) || magic == QByteArray("PK\x05\x06", 4);
}

bool TZipMaster::matchesMask(const QString &name, const QString &mask)
{
    // Greedy matching that backtracks to the last '*' only: linear for the usual masks.
    qsizetype n = 0;
    qsizetype m = 0;
    qsizetype starMask = -1;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask.at(m) == u'*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size()
                   && (mask.at(m) == u'?'
                       || asciiLowerChar(mask.at(m)) == asciiLowerChar(name.at(n)))) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}

QString TZipMaster::safeOutputName(const QString &entryName)
{
    const qsizetype cut = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
    const QString name = entryName.mid(cut + 1);
    if (name.isEmpty() || name == u"." || name == u"..")
        return QString();
    return name;
}

// One run of Extract(): the entries it copies, the folder they go to, and how a failure is
// reported (ErrCode and Message of the component).
class TZipMaster::Extraction
{
public:
    explicit Extraction(TZipMaster &master)
        : m_master(master)
        , m_archive(*master.m_archive)
        , m_password(unicodeToCp1252(master.Password))
        , m_folder(master.ExtrBaseDir.endsWith(u'/') ? master.ExtrBaseDir
                                                     : master.ExtrBaseDir + u'/')
    { }

    // Picks the entries FSpecArgs asks for; false when there are none.
    bool selectJobs();
    // Opens the target folder; false when it is not named or cannot be opened.
    bool openFolder();
    // Whether the selected entries fit the free space of the target folder.
    bool fitsFreeSpace();
    // Copies the selected entries in order until one fails or a stop signal arrives; returns
    // the number of files written.
    int copyAll();

private:
    struct Job
    {
        zip_uint64_t index;
        QString name;
        std::int64_t size;
    };

    bool copyEntry(const Job &job);
    bool copyBlocks(const Job &job, zip_file_t *file, int out, const QString &outPath);
    bool closeEntry(const Job &job, EntryReader &reader);
    bool closeOutput(UniqueFd &out, const QString &outPath);
    bool stopped();

    void fail(int code, const QString &message);
    void failData(const Job &job, const QString &detail);
    void failEntry(const Job &job, int zipError, const char *reason);
    void report(int type, std::int64_t size, const QString &name) const;

    const char *passwordData() const
    {
        return m_password.isEmpty() ? nullptr : m_password.constData();
    }

    TZipMaster &m_master;
    Archive &m_archive;
    const QByteArray m_password;
    const QString m_folder;
    std::vector<Job> m_jobs;
    std::int64_t m_total = 0;
    UniqueFd m_dir;
};

int TZipMaster::Extract()
{
    ErrCode = ErrNone;
    Message.clear();
    if (!m_archive) {
        ErrCode = ErrNoArchive;
        Message = QStringLiteral("No archive selected");
        return 0;
    }
    Extraction run(*this);
    if (!run.selectJobs() || !run.openFolder() || !run.fitsFreeSpace())
        return 0;
    return run.copyAll();
}

bool TZipMaster::Extraction::selectJobs()
{
    const std::vector<ZipDirEntry> &entries = m_master.m_entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipDirEntry &entry = entries[i];
        QString name = safeOutputName(entry.FileName);
        if (name.isEmpty() || m_archive.linkOrFolder[i])
            continue;
        const QStringList &masks = m_master.FSpecArgs;
        const bool wanted = std::any_of(masks.begin(), masks.end(), [&](const QString &mask) {
            return matchesMask(entry.FileName, mask) || matchesMask(name, mask);
        });
        if (!wanted)
            continue;
        m_jobs.push_back({zip_uint64_t(i), std::move(name), entry.UncompressedSize});
        m_total = saturatingAdd(m_total, entry.UncompressedSize);
    }
    if (m_jobs.empty()) {
        fail(ErrNothingToDo,
             QStringLiteral("No files to extract: no entry matches the names asked for"));
        return false;
    }
    return true;
}

bool TZipMaster::Extraction::openFolder()
{
    const QString &folder = m_master.ExtrBaseDir;
    if (folder.isEmpty()) {
        fail(ErrWrite, QStringLiteral("No folder to extract to"));
        return false;
    }
    m_dir.reset(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_dir.get() < 0) {
        fail(ErrWrite,
             QStringLiteral("Cannot open folder \"%1\": %2").arg(folder, errnoText(errno)));
        return false;
    }
    return true;
}

bool TZipMaster::Extraction::fitsFreeSpace()
{
    const QString &folder = m_master.ExtrBaseDir;
    const std::int64_t freeBytes = freeSpaceProbe ? freeSpaceProbe(folder) : -1;
    if (freeBytes >= 0 && m_total > freeBytes) {
        fail(ErrDiskFull,
             QStringLiteral("No space left in \"%1\": %2 bytes needed, %3 bytes free")
                 .arg(folder)
                 .arg(m_total)
                 .arg(freeBytes));
        return false;
    }
    return true;
}

int TZipMaster::Extraction::copyAll()
{
    if (!m_archive.buffer)
        m_archive.buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
    int written = 0;
    report(ProgressTotalBytes, m_total, QString());
    for (const Job &job : m_jobs) {
        if (stopped() || !copyEntry(job))
            break;
        ++written;
        report(ProgressFileEnded, job.size, job.name);
    }
    report(ProgressRunEnded, 0, QString());
    return written;
}

// Copies one entry into a new file of its name; on failure the partial file is removed.
bool TZipMaster::Extraction::copyEntry(const Job &job)
{
    if (m_archive.unsupportedMethod[job.index]) {
        fail(ErrUnsupported,
             QStringLiteral("Cannot extract \"%1\" in the archive: its compression or "
                            "encryption method is not supported")
                 .arg(m_master.m_entries[job.index].FileName));
        return false;
    }
    EntryReader reader(zip_fopen_index_encrypted(m_archive.zip, job.index, 0, passwordData()));
    if (!reader.get()) {
        zip_error_t *error = zip_get_error(m_archive.zip);
        failEntry(job, zip_error_code_zip(error), zip_error_strerror(error));
        return false;
    }

    const QByteArray outName = QFile::encodeName(job.name);
    const QString outPath = m_folder + job.name;
    UniqueFd out(createOutput(m_dir.get(), outName));
    if (out.get() < 0) {
        const int error = errno;
        fail(writeFailureCode(error),
             QStringLiteral("Cannot create \"%1\": %2").arg(outPath, errnoText(error)));
        return false;
    }

    report(ProgressFileBegins, job.size, job.name);
    if (copyBlocks(job, reader.get(), out.get(), outPath) && closeEntry(job, reader)
        && closeOutput(out, outPath))
        return true;
    out.close();
    ::unlinkat(m_dir.get(), outName.constData(), 0);
    return false;
}

// Copies the entry's data block by block, with a stop check before each block, and checks
// that it has the declared size.
bool TZipMaster::Extraction::copyBlocks(const Job &job,
                                        zip_file_t *file,
                                        int out,
                                        const QString &outPath)
{
    char *const buffer = m_archive.buffer.get();
    std::int64_t remaining = job.size;
    for (;;) {
        if (stopped())
            return false;
        const zip_int64_t n = zip_fread(file, buffer, BufferSize);
        if (n < 0) {
            zip_error_t *error = zip_file_get_error(file);
            failEntry(job, zip_error_code_zip(error), zip_error_strerror(error));
            return false;
        }
        if (n == 0)
            break;
        if (n > remaining) {
            failData(job, QStringLiteral("more than the declared %1 bytes").arg(job.size));
            return false;
        }
        if (!writeAll(out, buffer, std::size_t(n))) {
            const int error = errno;
            fail(writeFailureCode(error),
                 QStringLiteral("Cannot write \"%1\": %2").arg(outPath, errnoText(error)));
            return false;
        }
        remaining -= n;
        report(ProgressBytesDone, n, job.name);
    }
    if (remaining != 0) {
        failData(
            job,
            QStringLiteral("%1 of the declared %2 bytes").arg(job.size - remaining).arg(job.size));
        return false;
    }
    return true;
}

// Closes the entry; libzip checks its CRC here.
bool TZipMaster::Extraction::closeEntry(const Job &job, EntryReader &reader)
{
    const int zipError = reader.close();
    if (zipError == 0)
        return true;
    zip_error_t error;
    zip_error_init_with_code(&error, zipError);
    failEntry(job, zipError, zip_error_strerror(&error));
    zip_error_fini(&error);
    return false;
}

bool TZipMaster::Extraction::closeOutput(UniqueFd &out, const QString &outPath)
{
    const int error = out.close();
    if (error == 0)
        return true;
    fail(writeFailureCode(error),
         QStringLiteral("Cannot write \"%1\": %2").arg(outPath, errnoText(error)));
    return false;
}

bool TZipMaster::Extraction::stopped()
{
    if (!StopRequest::raised())
        return false;
    fail(ErrStopped, QStringLiteral("Extraction stopped by signal %1").arg(StopRequest::signal()));
    return true;
}

void TZipMaster::Extraction::fail(int code, const QString &message)
{
    m_master.ErrCode = code;
    m_master.Message = message;
}

// Damaged data of an entry. The traditional encryption's one-byte check lets about one wrong
// password in 256 through, and such data then fails to inflate, to match its CRC or to have its
// size: for an encrypted entry the password is the likelier cause.
void TZipMaster::Extraction::failData(const Job &job, const QString &detail)
{
    const ZipDirEntry &entry = m_master.m_entries[job.index];
    const QString what = QStringLiteral("\"%1\" in the archive: %2").arg(entry.FileName, detail);
    if (entry.Encrypted)
        fail(ErrPassword, QStringLiteral("Wrong password or damaged data for ") + what);
    else
        fail(ErrCorrupt, QStringLiteral("Damaged data in ") + what);
}

// Maps a libzip failure on an entry to the run's result.
void TZipMaster::Extraction::failEntry(const Job &job, int zipError, const char *reason)
{
    const QString detail = QString::fromLocal8Bit(reason);
    const QString what = QStringLiteral("\"%1\" in the archive: %2")
                             .arg(m_master.m_entries[job.index].FileName, detail);
    switch (zipError) {
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        fail(ErrPassword, QStringLiteral("Wrong password for ") + what);
        break;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
        fail(ErrUnsupported, QStringLiteral("Cannot extract ") + what);
        break;
    default:
        failData(job, detail);
        break;
    }
}

void TZipMaster::Extraction::report(int type, std::int64_t size, const QString &name) const
{
    if (m_master.OnProgress)
        m_master.OnProgress(type, size, name);
}
