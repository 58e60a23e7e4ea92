/*
 * Finds the file a show was started from and prepares the program file that a new free-standing
 * show begins with. showProgram asks portableHead for a ready-made head; without one it throws or
 * falls back to stripped, whose shortened image it writes into the scratch folder. ownFile stands
 * apart and changes the process environment, so its first answer is the one to keep.
 */
#include "launcher/ProgramImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstdlib>

namespace ProgramImage {

QString ownFile()
{
    const QByteArray named = qgetenv(AttachedShowVariable);
    // The variable is gone after this branch, so a second call in the same process answers with
    // the target of /proc/self/exe instead.
    if (!named.isEmpty()) {
        ::unsetenv(AttachedShowVariable);
        return QFile::decodeName(named);
    }
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QByteArray stripped(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray image = file.readAll();
    const auto *bytes = reinterpret_cast<const uchar *>(image.constData());
    // ELF64, little-endian: the program headers say which bytes are loaded.
    if (image.size() < 64
        || !image.startsWith("\x7f"
                             "ELF")
        || bytes[4] != 2 || bytes[5] != 1)
        return image;
    // Offset, entry size and count of the program header table. With a table at 64 and 13 entries
    // of 56 bytes, end starts at 64 + 728 = 792, so the table itself is kept.
    const quint64 headers = qFromLittleEndian<quint64>(bytes + 32);
    const quint16 entrySize = qFromLittleEndian<quint16>(bytes + 54);
    const quint16 count = qFromLittleEndian<quint16>(bytes + 56);
    quint64 end = headers + quint64(entrySize) * count;
    // A 64-bit program header takes 56 bytes and the loop reads up to byte 40 of each; smaller
    // entries or a table running past the file leave the image uncut.
    if (entrySize < 56 || end > quint64(image.size()))
        return image;
    for (quint16 i = 0; i < count; ++i) {
        const uchar *header = bytes + headers + quint64(i) * entrySize;
        const quint64 offset = qFromLittleEndian<quint64>(header + 8);
        const quint64 size = qFromLittleEndian<quint64>(header + 32);
        // Subtracting after the first test avoids the wrap-around that offset + size could have
        // with huge values.
        if (offset > quint64(image.size()) || size > quint64(image.size()) - offset)
            return image;
        end = std::max(end, offset + size);
    }
    image.truncate(qsizetype(end));
    // No section headers: e_shoff, e_shnum and e_shstrndx cleared.
    uchar *out = reinterpret_cast<uchar *>(image.data());
    // The cut may have removed the section header table, so the header must no longer point to it.
    qToLittleEndian<quint64>(0, out + 40);
    qToLittleEndian<quint16>(0, out + 60);
    qToLittleEndian<quint16>(0, out + 62);
    return image;
}

QString portableHead(const QString &program)
{
    const QDir folder = QFileInfo(program).absoluteDir();
    for (const char *relative :
         {"../runtime/lumivue-portable", "../lib/lumivue/lumivue-portable"}) {
        const QString candidate = QDir::cleanPath(folder.filePath(QString::fromLatin1(relative)));
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString showProgram(Runtime runtime,
                    bool chosen,
                    const QString &program,
                    const QString &scratchFolder,
                    QString *warning)
{
    if (runtime == Runtime::Portable) {
        const QString head = portableHead(program);
        if (!head.isEmpty())
            return head;
        const QString missing
            = QStringLiteral("no portable runtime beside \"%1\" (made by make portable)")
                  .arg(program);
        if (chosen)
            throw LauncherError(QStringLiteral("There is %1.").arg(missing));
        if (warning)
            *warning = missing + QStringLiteral(": the show plays only where Lumivue is installed");
    }
    const QByteArray image = stripped(program);
    if (image.isEmpty())
        throw LauncherError(QStringLiteral("Cannot open \"%1\".").arg(program));
    QFile copy(scratchFolder + QStringLiteral("lumivue"));
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || copy.write(image) != image.size()
        || !copy.flush())
        throw LauncherError(QStringLiteral("Cannot write file \"%1\". %2")
                                .arg(copy.fileName(), copy.errorString()));
    copy.close();
    // Mode 0755: a file newly created by QFile carries no execute permission.
    copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return copy.fileName();
}

} // namespace ProgramImage
