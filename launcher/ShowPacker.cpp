#include "ShowPacker.h"

#include "Container.h"
#include "LazyLibraries.h"
#include "Paths.h"

#include <QFile>
#include <QSet>

#include <zip.h>

namespace ShowPacker {

namespace {

bool alreadyCompressed(const QString &name)
{
    static const QSet<QString> types = {QStringLiteral(".jpg"),
                                        QStringLiteral(".jpeg"),
                                        QStringLiteral(".png"),
                                        QStringLiteral(".gif"),
                                        QStringLiteral(".mp3"),
                                        QStringLiteral(".ogg"),
                                        QStringLiteral(".wma"),
                                        QStringLiteral(".avi"),
                                        QStringLiteral(".zip"),
                                        QStringLiteral(".flac")};
    return types.contains(Paths::asciiLower(Paths::extension(name)));
}

QString zipErrorText(zip_t *archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

} // namespace

void writeArchive(const QString &output, const QString &showFile, const QStringList &media)
{
    QStringList files {showFile};
    files += media;

    QSet<QString> names;
    for (const QString &file : files) {
        const QString name = Paths::namePart(file);
        if (name.isEmpty())
            throw LauncherError(QStringLiteral("\"%1\" is not a file name.").arg(file));
        if (!QFile::exists(file))
            throw LauncherError(QStringLiteral("Cannot open \"%1\": no such file.").arg(file));
        // The player finds media by name without regard to case.
        const QString key = Paths::asciiLower(name);
        if (names.contains(key))
            throw LauncherError(QStringLiteral("Two files are named \"%1\".").arg(name));
        names.insert(key);
    }

    std::string missing;
    if (!LazyLibraries::load("zip", missing))
        throw LauncherError(QStringLiteral("Cannot create \"%1\": %2")
                                .arg(output, QString::fromStdString(missing)));
    QFile::remove(output);
    int error = 0;
    zip_t *archive
        = zip_open(QFile::encodeName(output).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_error_t z;
        zip_error_init_with_code(&z, error);
        const QString reason = QString::fromUtf8(zip_error_strerror(&z));
        zip_error_fini(&z);
        throw LauncherError(QStringLiteral("Cannot create \"%1\": %2").arg(output, reason));
    }
    for (const QString &file : files) {
        zip_source_t *source = zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1);
        const QByteArray name = Paths::namePart(file).toUtf8();
        const zip_int64_t index
            = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            const QString reason = zipErrorText(archive);
            zip_discard(archive);
            throw LauncherError(QStringLiteral("Cannot add \"%1\": %2").arg(file, reason));
        }
        zip_set_file_compression(archive,
                                 static_cast<zip_uint64_t>(index),
                                 alreadyCompressed(file) ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0);
    }
    if (zip_close(archive) != 0) {
        const QString reason = zipErrorText(archive);
        zip_discard(archive);
        QFile::remove(output);
        throw LauncherError(QStringLiteral("Cannot write \"%1\": %2").arg(output, reason));
    }
}

QByteArray placeholderUnzipLibrary()
{
    return QByteArrayLiteral("Lumivue: the unzip library is built into the player.\n");
}

} // namespace ShowPacker
