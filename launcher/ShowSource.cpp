/*
 * Recognises what kind of show a path holds and makes its show file available on disk. open
 * returns a bare show file unchanged; for an archive or a program with a show attached it creates
 * a work folder, points m_zip at the archive and extracts the show file and fonts. The non-empty
 * m_folder then marks that an archive is in use, which extract and the destructor rely on. Because
 * the folder is kept in the object, it is also cleaned up when open throws halfway.
 */
#include "launcher/ShowSource.h"

#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ShowSource::~ShowSource()
{
    // The order matters: the archive may itself lie in the work folder, so it is let go first, and
    // fonts are unregistered before their files are deleted.
    m_zip.setZipFileName(QString());
    if (!m_folder.isEmpty()) {
        RemoveShowFonts(m_folder);
        RemoveWorkFolder(m_folder);
        Prompt::setFolderAlias(m_folder, QString());
    }
}

bool ShowSource::isShow(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    const QString absolute = info.absoluteFilePath();
    // The container test runs only for a file that isProgram accepts, and only when neither of the
    // two simpler formats matched.
    return isShowFile(absolute) || TZipMaster::isZipFile(absolute)
        || (Container::isProgram(absolute) && Container::hasAttachedShow(absolute));
}

QString ShowSource::notAShowMessage(const QString &given)
{
    const QFileInfo info(given);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a free-standing show, a show archive or a "
                              "show file")
            .arg(given);
    if (Paths::isSpecialFile(given))
        return QStringLiteral("%1 is a special file, not a free-standing show, a show archive or "
                              "a show file")
            .arg(given);
    // A path that does not exist also gives an empty string, so an empty result alone does not
    // prove that there is a show.
    if (!info.exists() || isShow(given))
        return QString();
    return QStringLiteral("%1 is not a free-standing show, a show archive or a show file")
        .arg(given);
}

QString ShowSource::open(const QString &path)
{
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    if (!info.isFile())
        throw LauncherError(QStringLiteral("No such file: %1").arg(path));
    // A show file's own bytes may look like a container's offset word: its header decides.
    if (isShowFile(absolute))
        return absolute;
    const bool zip = TZipMaster::isZipFile(absolute);
    if (!zip && !(Container::isProgram(absolute) && Container::hasAttachedShow(absolute)))
        return absolute; // let the show loader say what is wrong with it

    m_folder = createWorkFolder(Paths::baseNameWithoutExtension(absolute));
    if (m_folder.isEmpty())
        throw LauncherError(
            QStringLiteral("Cannot create a folder in \"%1\".").arg(GetTempFolder()));
    // Set before anything is extracted, so messages during extraction already use the alias.
    Prompt::setFolderAlias(m_folder, path + u':');
    QString zipPath = absolute;
    if (!zip) {
        QFile file(absolute);
        if (!file.open(QIODevice::ReadOnly))
            throw LauncherError(QStringLiteral("Cannot open \"%1\".").arg(path));
        if (!Container::holdsContainer(Container::readOffset(file), file.size()))
            throw LauncherError(QStringLiteral("There's no slide show attached to this program!"));
        // The archive is among the extracted blocks; from here on a program and a plain zip file
        // are handled alike.
        Container::extractBlocks(file, m_folder);
        zipPath = m_folder + Container::ArchiveName;
    }
    const QString base = m_folder.chopped(1);
    m_zip.DLLDirectory = base;
    m_zip.Load_Unz_Dll();
    m_zip.setZipFileName(zipPath);
    m_zip.ExtrBaseDir = base;
    if (m_zip.Count() == 0)
        throw LauncherError(QStringLiteral("The slide show archive holds no files."));
    const QString first = m_zip.dirEntry(0).FileName;
    m_zip.FSpecArgs = QStringList {first};
    m_zip.Extract();
    if (m_zip.ErrCode != 0)
        throw LauncherError(QStringLiteral("Cannot extract \"%1\": %2").arg(first, m_zip.Message));
    // The show's fonts, as the launcher registers them before the show plays.
    m_zip.FSpecArgs = QStringList {QStringLiteral("*.ttf")};
    // ErrCode is not examined here, so a show without fonts opens normally.
    m_zip.Extract();
    AddShowFonts(m_folder);
    return m_folder + TZipMaster::safeOutputName(first);
}

bool ShowSource::extract(const QStringList &names)
{
    if (m_folder.isEmpty() || names.isEmpty())
        return true;
    m_zip.FSpecArgs = names;
    m_zip.Extract();
    // Finding no matching entry counts as success.
    return m_zip.ErrCode == 0 || m_zip.ErrCode == TZipMaster::ErrNothingToDo;
}
