/*
 * Joins a player program, an unzip library and a show archive into one file, and takes such a file
 * apart again. Writing goes front to back and then returns to store the player's size in the
 * offset word. Reading starts from that word: readOffset moves the file to the container, the
 * caller checks the offset with holdsContainer, and extractBlocks continues from there. The
 * reading steps hand over only the file's current position, so their order matters.
 */
#include "launcher/Container.h"

#include "base/StopRequest.h"

#include <QtEndian>

#include <limits>
#include <vector>

namespace Container {

namespace {

constexpr qint64 CopyChunk = 1 << 20;

// A 4-byte read that does not check how many bytes it got: missing bytes read as zero, so a
// truncated container gives a length of zero instead of an error.
qint32 readInt32(QFile &file)
{
    // Zeroed beforehand because a short read fills only the first bytes: a file ending after a
    // single 05 gives 5.
    uchar bytes[4] = {0, 0, 0, 0};
    file.read(reinterpret_cast<char *>(bytes), 4);
    return qFromLittleEndian<qint32>(bytes);
}

QString createError(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
}

// Copies exactly 'length' bytes from the current position of 'in' to a new file 'path'.
void copyBlock(QFile &in, qint32 length, const QString &path)
{
    // Checked before the output is opened, so a negative length leaves no file behind.
    if (length < 0)
        throw LauncherError(ReadErrorText);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw LauncherError(createError(path, out.errorString()));
    // The buffer never exceeds one chunk plus a byte, whatever length the file claims: a 10-byte
    // block takes 11 bytes, a 1 GiB block about 1 MiB.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<qint64>(length, CopyChunk)) + 1);
    qint64 left = length;
    while (left > 0) {
        if (StopRequest::raised())
            throw LauncherError(StoppedText);
        const qint64 want = std::min<qint64>(left, CopyChunk);
        const qint64 got = in.read(buffer.data(), want);
        // Bytes that did arrive are written before a short read is reported, so a truncated block
        // leaves its partial file at 'path' for the caller to remove.
        if (got > 0 && out.write(buffer.data(), got) != got)
            throw LauncherError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(path, out.errorString()));
        if (got != want)
            throw LauncherError(ReadErrorText);
        left -= got;
    }
    // Buffered data may reach the disk only now; without this check a full disk could go unnoticed
    // when the destructor closes the file.
    if (!out.flush())
        throw LauncherError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, out.errorString()));
}

} // namespace

qint64 readOffset(QFile &file)
{
    if (!file.seek(OffsetWordPosition))
        return 0; // a file shorter than the word holds no container
    const qint64 offset = readInt32(file);
    // An implausible offset is returned without an error and without the seek, so the file then
    // stands elsewhere and extractBlocks must not be called.
    if (holdsContainer(offset, file.size()) && !file.seek(offset))
        throw LauncherError(file.errorString());
    return offset;
}

bool holdsContainer(qint64 offset, qint64 fileSize)
{
    // In a 65-byte file 64 passes, in a 64-byte file it does not. Negative words fail the first
    // test. The block lengths are not looked at here.
    return offset >= MinimumOffset && offset < fileSize;
}

bool isProgram(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    static const char *const magics[] = {
        "MZ",
        "\177ELF", // octal: "\x7fE" would read the E as a hex digit
        "\xfe\xed\xfa\xce",
        "\xce\xfa\xed\xfe",
        "\xfe\xed\xfa\xcf",
        "\xcf\xfa\xed\xfe",
        "\xca\xfe\xba\xbe",
    };
    for (const char *magic : magics)
        if (head.startsWith(magic))
            return true;
    return false;
}

bool hasAttachedShow(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        return holdsContainer(readOffset(file), file.size());
    } catch (const LauncherError &) {
        return false;
    }
}

void extractBlocks(QFile &file, const QString &workFolder)
{
    char reserved[ReservedBytes];
    file.read(reserved, ReservedBytes);
    // The length is read before copyBlock starts, which leaves the file at the block's first byte;
    // the copy then ends exactly at the next length word. 'workFolder' must end in a separator, as
    // the name is appended directly.
    copyBlock(file, readInt32(file), workFolder + UnzipLibraryName);
    copyBlock(file, readInt32(file), workFolder + ArchiveName);
}

void write(const QString &output,
           const QString &player,
           const QByteArray &unzipLibrary,
           const QString &archive)
{
    QFile in(player);
    if (!in.open(QIODevice::ReadOnly))
        throw LauncherError(QStringLiteral("Cannot open \"%1\": %2").arg(player, in.errorString()));
    QFile zip(archive);
    if (!zip.open(QIODevice::ReadOnly))
        throw LauncherError(
            QStringLiteral("Cannot open \"%1\": %2").arg(archive, zip.errorString()));

    constexpr qint64 limit = std::numeric_limits<qint32>::max();
    const qint64 offset = in.size();
    // Offset and lengths are stored as signed 32-bit values, so the whole file must stay within
    // that range. The 8 stands for the two length words: 64 + 8 + 8 + 100 + 1000 gives 1180 bytes
    // for a 100-byte library and a 1000-byte archive. A refusal comes before the output is
    // truncated.
    if (offset < MinimumOffset || unzipLibrary.isEmpty()
        || offset + ReservedBytes + 8 + unzipLibrary.size() + zip.size() > limit)
        throw LauncherError(QStringLiteral("The show does not fit a container (2 GiB at most)."));

    QFile out(output);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw LauncherError(createError(output, out.errorString()));
    auto put = [&](const char *data, qint64 size) {
        if (out.write(data, size) != size)
            throw LauncherError(
                QStringLiteral("Cannot write file \"%1\". %2").arg(output, out.errorString()));
    };
    auto putInt32 = [&](qint64 value) {
        uchar bytes[4];
        qToLittleEndian<qint32>(static_cast<qint32>(value), bytes);
        put(reinterpret_cast<const char *>(bytes), 4);
    };
    auto putFile = [&](QFile &from) {
        std::vector<char> buffer(CopyChunk);
        for (;;) {
            const qint64 got = from.read(buffer.data(), CopyChunk);
            if (got < 0)
                throw LauncherError(from.errorString());
            if (got == 0)
                break;
            put(buffer.data(), got);
        }
    };

    putFile(in);
    const char reserved[ReservedBytes] = {'L', 'M', 'V', 'U', 'S', 'H', 'O', 'W'};
    put(reserved, ReservedBytes);
    putInt32(unzipLibrary.size());
    put(unzipLibrary.constData(), unzipLibrary.size());
    putInt32(zip.size());
    putFile(zip);
    // Overwrites four bytes inside the copied player, which the minimum size of 64 guarantees are
    // there. Coming last, it points at a container only once both blocks are written.
    if (!out.seek(OffsetWordPosition))
        throw LauncherError(out.errorString());
    putInt32(offset);
    out.close();
    out.setPermissions(in.permissions() | QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace Container
