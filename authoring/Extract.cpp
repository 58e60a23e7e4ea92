#include "authoring/Authoring.h"

#include "archive/ZipMaster.h"
#include "authoring/ShowOutput.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/SlideShow.h"
#include "launcher/ShowSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Authoring {

namespace {

// Removes a symbolic link at 'path' (one planted in a folder written with --force), so that
// what is written there next is a file of its own: a saved file would write through the link.
void removeLink(const QString &path)
{
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        throw AuthoringError(QStringLiteral("cannot replace the link \"%1\"").arg(path));
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    removeLink(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString()));
}

// Copies 'source' into 'folder' as 'name', written under a temporary name and renamed; a link
// planted at the name is removed first, never followed.
void copyInto(const QString &source, const QString &folder, const QString &name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw AuthoringError(
            QStringLiteral("cannot read \"%1\": %2").arg(source, in.errorString()));
    removeLink(QDir(folder).filePath(name));
    QSaveFile out(QDir(folder).filePath(name));
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(out.fileName(), out.errorString()));
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            throw AuthoringError(
                QStringLiteral("cannot read \"%1\": %2").arg(source, in.errorString()));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            throw AuthoringError(
                QStringLiteral("cannot write \"%1\": %2").arg(out.fileName(), out.errorString()));
    }
    if (!out.commit())
        throw AuthoringError(
            QStringLiteral("cannot write \"%1\": %2").arg(out.fileName(), out.errorString()));
}

// A name that is free in 'taken' (lower case), "name (2).ext" and so on when it is not.
QString freeName(const QString &name, const QSet<QString> &taken)
{
    if (!taken.contains(Paths::asciiLower(name)))
        return name;
    const QString extension = Paths::extension(name);
    const QString stem = name.left(name.size() - extension.size());
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!taken.contains(Paths::asciiLower(candidate)))
            return candidate;
    }
}

QStringList extractFrom(ShowSource &source,
                        const QString &showFile,
                        const RecordingPrompt &prompt,
                        const QString &file,
                        const QString &folder)
{
    QStringList warnings;
    const QFileInfo folderInfo(folder);
    TImageList thumbnails;
    TSlideShow show(nullptr, &thumbnails);
    bool loaded = false;
    try {
        loaded = show.LoadFromFile(showFile);
    } catch (const std::exception &e) {
        throw AuthoringError(QStringLiteral("%1: %2").arg(file, Error::textOf(e)));
    }
    if (!loaded || !prompt.messages.isEmpty())
        throw AuthoringError(prompt.messages.isEmpty() ? QStringLiteral("cannot load %1").arg(file)
                                                       : prompt.messages.first().text);
    const QString showFolder = ShowFolder;

    // A new folder is filled under a temporary name beside it and renamed at the end.
    std::unique_ptr<QTemporaryDir> fresh;
    QString target = folderInfo.absoluteFilePath();
    if (!folderInfo.exists()) {
        const QString parent = folderInfo.absolutePath();
        if (!QDir().mkpath(parent))
            throw AuthoringError(QStringLiteral("cannot create \"%1\"").arg(parent));
        fresh = std::make_unique<QTemporaryDir>(
            parent + QStringLiteral("/.") + folderInfo.fileName() + QStringLiteral(".XXXXXX.part"));
        if (!fresh->isValid())
            throw AuthoringError(QStringLiteral("cannot create a folder in \"%1\"").arg(parent));
        target = fresh->path();
    }

    // The files the show names, each under the name it is written as.
    std::vector<MediaReference> refs = mediaReferences(show);
    QHash<QString, QString> written; // path as the show holds it -> name in the folder
    QSet<QString> taken;
    if (TZipMaster *archive = source.archive()) {
        QStringList wanted;
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (!name.isEmpty())
                wanted.append(name);
        }
        wanted.append(QStringLiteral("*.ttf"));
        const QString previous = archive->ExtrBaseDir;
        archive->ExtrBaseDir = target;
        archive->FSpecArgs = wanted;
        archive->Extract();
        archive->ExtrBaseDir = previous;
        if (archive->ErrCode != 0 && archive->ErrCode != TZipMaster::ErrNothingToDo)
            throw AuthoringError(
                QStringLiteral("cannot extract from %1: %2").arg(file, archive->Message));
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (name.isEmpty() || written.contains(*ref.path))
                continue;
            const QString found = TZipMaster::safeOutputName(name).isEmpty()
                ? QString()
                : Paths::findCaseInsensitive(name, target);
            if (found.isEmpty() || !QFileInfo(found).isFile()) {
                warnings.append(QStringLiteral("%1: %2 names \"%3\", which the show does not hold")
                                    .arg(file, ref.field, name));
                continue;
            }
            written.insert(*ref.path, QFileInfo(found).fileName());
        }
    } else {
        QHash<QString, QString> bySource; // canonical source -> name written
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (name.isEmpty() || written.contains(*ref.path))
                continue;
            QString found = Paths::findCaseInsensitive(*ref.path);
            if (found.isEmpty() || !QFileInfo(found).isFile())
                found = Paths::findCaseInsensitive(name, showFolder);
            if (found.isEmpty() || !QFileInfo(found).isFile()) {
                warnings.append(
                    QStringLiteral("%1: %2: no such file: %3").arg(file, ref.field, *ref.path));
                continue;
            }
            const QString key = canonical(found);
            QString out = bySource.value(key);
            if (out.isEmpty()) {
                out = TZipMaster::safeOutputName(QFileInfo(found).fileName());
                if (out.isEmpty())
                    continue;
                out = freeName(out, taken);
                copyInto(found, target, out);
                taken.insert(Paths::asciiLower(out));
                bySource.insert(key, out);
            }
            written.insert(*ref.path, out);
        }
    }

    if (thumbnails.Count() > 0) {
        const QString thumbs = QDir(target).filePath(ThumbnailFolder);
        removeLink(thumbs);
        if (!QDir().mkpath(thumbs))
            throw AuthoringError(QStringLiteral("cannot create \"%1\"").arg(thumbs));
        for (int i = 0; i < thumbnails.Count(); ++i) {
            const QString out = QDir(thumbs).filePath(thumbnailName(i));
            removeLink(out);
            QSaveFile save(out);
            if (!save.open(QIODevice::WriteOnly) || !thumbnails.image(i).save(&save, "PNG")
                || !save.commit())
                throw AuthoringError(QStringLiteral("cannot write \"%1\"").arg(out));
        }
    }

    const QString showPath = show.FileName;
    const QString json = ShowJson::write(show, [&](const QString &path) -> QString {
        if (path == showPath)
            return Paths::namePart(path);
        const QString name = Paths::namePart(path);
        if (name.isEmpty())
            return QString();
        return written.value(path, name);
    });
    writeFileAtomically(QDir(target).filePath(DocumentName), json.toUtf8() + '\n');

    if (fresh) {
        if (std::rename(QFile::encodeName(target).constData(),
                        QFile::encodeName(folderInfo.absoluteFilePath()).constData())
            != 0)
            throw AuthoringError(QStringLiteral("cannot create \"%1\": %2")
                                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        fresh->setAutoRemove(false);
        QFile::setPermissions(folderInfo.absoluteFilePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ExeOther);
    }
    return warnings;
}

} // namespace

QStringList extract(const QString &file, const QString &folder, bool force)
{
    const QFileInfo folderInfo(folder);
    if (folderInfo.exists() && !folderInfo.isDir())
        throw AuthoringError(QStringLiteral("\"%1\" exists and is not a folder").arg(folder));
    if (folderInfo.isDir() && !force
        && !QDir(folder)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty())
        throw AuthoringError(
            QStringLiteral("\"%1\" is not empty (add --force to write into it)").arg(folder));
    if (!QFileInfo::exists(file))
        throw AuthoringError(QStringLiteral("no such file: %1").arg(file));
    if (const QString notAShow = ShowSource::notAShowMessage(file); !notAShow.isEmpty())
        throw AuthoringError(notAShow);

    // Messages of the show loader become the error text.
    RecordingPrompt prompt;
    ShowSource source;
    QString showFile;
    try {
        showFile = source.open(file);
    } catch (const Error &e) { // LauncherError or EZipMaster
        throw AuthoringError(Prompt::withFolderAliases(e.text()));
    }
    // Files of the private folder the show is unpacked into are named by the show they came
    // from: the folder is gone once the command ends.
    try {
        QStringList warnings = extractFrom(source, showFile, prompt, file, folder);
        for (QString &warning : warnings)
            warning = Prompt::withFolderAliases(warning);
        return warnings;
    } catch (const AuthoringError &e) {
        throw AuthoringError(Prompt::withFolderAliases(e.text()));
    }
}

} // namespace Authoring
