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

#include <sys/stat.h>

#include <algorithm>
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

QStringList extractFrom(ShowSource &source,
                        const QString &showFile,
                        const RecordingPrompt &prompt,
                        const QString &file,
                        const QString &folder,
                        const QString &mediaFrom)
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
    // What the folder holds besides the media: a file of the show named so is written under
    // another name.
    QSet<QString> taken {Paths::asciiLower(DocumentName), Paths::asciiLower(ThumbnailFolder)};
    if (TZipMaster *archive = source.archive()) {
        QStringList wanted;
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (!name.isEmpty())
                wanted.append(name);
        }
        wanted.append(QStringLiteral("*.ttf"));
        // Extracted beside the folder's files first, then moved in under names that are free.
        QTemporaryDir staging(target + QStringLiteral("/.extract-XXXXXX"));
        if (!staging.isValid())
            throw AuthoringError(QStringLiteral("cannot write into \"%1\"").arg(folder));
        const QString previous = archive->ExtrBaseDir;
        archive->ExtrBaseDir = staging.path();
        archive->FSpecArgs = wanted;
        archive->Extract();
        archive->ExtrBaseDir = previous;
        if (archive->ErrCode != 0 && archive->ErrCode != TZipMaster::ErrNothingToDo)
            throw AuthoringError(
                QStringLiteral("cannot extract from %1: %2").arg(file, archive->Message));
        QHash<QString, QString> moved; // name in the staging folder -> name in the folder
        auto moveIn = [&](const QString &staged) {
            const QString key = QFileInfo(staged).fileName();
            if (const auto it = moved.constFind(key); it != moved.constEnd())
                return *it;
            const QString out = freeName(key, taken);
            if (std::rename(QFile::encodeName(staged).constData(),
                            QFile::encodeName(QDir(target).filePath(out)).constData())
                != 0)
                throw AuthoringError(QStringLiteral("cannot write \"%1\": %2")
                                         .arg(QDir(folder).filePath(out),
                                              QString::fromLocal8Bit(std::strerror(errno))));
            taken.insert(Paths::asciiLower(out));
            moved.insert(key, out);
            return out;
        };
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (name.isEmpty() || written.contains(*ref.path))
                continue;
            const QString found = TZipMaster::safeOutputName(name).isEmpty()
                ? QString()
                : Paths::findCaseInsensitive(name, staging.path());
            if (found.isEmpty() || !QFileInfo(found).isFile()) {
                warnings.append(QStringLiteral("%1: %2 names \"%3\", which the show does not hold")
                                    .arg(file, ref.field, name));
                continue;
            }
            written.insert(*ref.path, moveIn(found));
        }
        for (const QFileInfo &font : QDir(staging.path()).entryInfoList(QDir::Files))
            moveIn(font.absoluteFilePath());
    } else {
        QHash<QString, QString> bySource; // canonical source -> name written
        // A bare show file may name any file of this machine: only what lies under its own
        // folder (or the folder the user names) is copied.
        QStringList roots {canonical(showFolder)};
        if (!mediaFrom.isEmpty())
            roots.append(canonical(mediaFrom));
        auto inside = [&](const QString &path) {
            if (path.isEmpty() || !QFileInfo(path).isFile())
                return false;
            const QString real = canonical(path);
            return std::any_of(roots.begin(), roots.end(), [&](const QString &root) {
                return real.startsWith(root.endsWith(u'/') ? root : root + u'/');
            });
        };
        for (const MediaReference &ref : refs) {
            const QString name = Paths::namePart(*ref.path);
            if (name.isEmpty() || written.contains(*ref.path))
                continue;
            // The file as named, else by name beside the show, else by name in --media-from:
            // the first that lies under one of the folders is taken.
            QStringList candidates {Paths::findCaseInsensitive(*ref.path),
                                    Paths::findCaseInsensitive(name, showFolder)};
            if (!mediaFrom.isEmpty())
                candidates.append(Paths::findCaseInsensitive(name, mediaFrom));
            QString found, outside;
            for (const QString &candidate : candidates) {
                if (inside(candidate)) {
                    found = candidate;
                    break;
                }
                if (outside.isEmpty() && !candidate.isEmpty() && QFileInfo(candidate).isFile())
                    outside = candidate;
            }
            if (found.isEmpty()) {
                if (!outside.isEmpty())
                    warnings.append(QStringLiteral("%1: %2: left out: \"%3\" lies outside the "
                                                   "show's folder (--media-from DIR takes "
                                                   "files from DIR)")
                                        .arg(file, ref.field, *ref.path));
                else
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

    const QString json = ShowJson::write(
        show,
        [&](const QString &path) -> QString {
            const QString name = Paths::namePart(path);
            if (name.isEmpty())
                return QString();
            return written.value(path, name);
        },
        // Which picture each thumbnail stands for, so that build makes a new one for another.
        [&](int i) -> std::optional<QString> {
            const TSlide &slide = *show.Slide(i);
            if (slide.ThumbnailIndex < 0)
                return std::nullopt;
            const auto it = written.constFind(slide.FileName);
            return it == written.constEnd() ? QString() : pictureDigest(QDir(target).filePath(*it));
        });
    writeFileAtomically(QDir(target).filePath(DocumentName), json.toUtf8() + '\n');

    if (fresh) {
        if (std::rename(QFile::encodeName(target).constData(),
                        QFile::encodeName(folderInfo.absoluteFilePath()).constData())
            != 0)
            throw AuthoringError(QStringLiteral("cannot create \"%1\": %2")
                                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        fresh->setAutoRemove(false);
        ::chmod(QFile::encodeName(folderInfo.absoluteFilePath()).constData(),
                mode_t(modeUnderUmask(true)));
    }
    return warnings;
}

} // namespace

QStringList
extract(const QString &file, const QString &folder, bool force, const QString &mediaFrom)
{
    if (!mediaFrom.isEmpty() && !QFileInfo(mediaFrom).isDir())
        throw AuthoringError(QStringLiteral("--media-from: no such folder: %1").arg(mediaFrom));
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
        QStringList warnings = extractFrom(source, showFile, prompt, file, folder, mediaFrom);
        for (QString &warning : warnings)
            warning = Prompt::withFolderAliases(warning);
        return warnings;
    } catch (const AuthoringError &e) {
        throw AuthoringError(Prompt::withFolderAliases(e.text()));
    }
}

} // namespace Authoring
