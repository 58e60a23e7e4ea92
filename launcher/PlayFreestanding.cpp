#include "launcher/PlayFreestanding.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "base/StopRequest.h"
#include "launcher/Container.h"
#include "launcher/WorkFolder.h"
#include "sound/Sound.h"
#include "window/WindowHints.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

namespace {

const QString ShowFileMasks[] = {QStringLiteral("*.dll"),
                                 QStringLiteral("*.ttf"),
                                 QStringLiteral("*.mp3"),
                                 QStringLiteral("*.wav")};

void processPendingMessages()
{
    QCoreApplication::processEvents();
}

// The caption is the file name without its last four characters ("Holiday" of "Holiday.exe").
// A name without any dot, as Linux programs are named, keeps its whole name.
QString captionFor(const QString &programFile)
{
    const QString name = Paths::namePart(programFile);
    if (!name.contains(u'.'))
        return name;
    return name.left(std::max<qsizetype>(name.size() - 4, 0));
}

} // namespace

TPlayFreeStandingForm::TPlayFreeStandingForm(const QString &programFile, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowMinimizeButtonHint)
    , Label1(new QLabel(this))
    , ProgressBar1(new QProgressBar(this))
    , m_programFile(programFile)
{
    setFixedSize(ClientWidth, ClientHeight);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    Label1->setGeometry(27, 30, 353, 13);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    ProgressBar1->setGeometry(27, 62, 353, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    ZipMaster1.OnProgress = [this](int type, std::int64_t size, const QString &name) {
        ZipMaster1Progress(type, size, name);
    };

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - OuterWidth) / 2,
             area.y() + (area.height() - OuterHeight) / 2);
    }
    FormCreate();
}

TPlayFreeStandingForm::~TPlayFreeStandingForm() = default;

void TPlayFreeStandingForm::FormCreate()
{
    setWindowTitle(captionFor(m_programFile));
    // A program named like a screen saver shows no task-bar button.
    if (Paths::asciiLower(Paths::extension(m_programFile)) == u".scr")
        WindowHints::setSkipTaskbar(this);
}

void TPlayFreeStandingForm::closeEvent(QCloseEvent *event)
{
    // While the launcher works a close request would leave the work folder behind.
    if (m_launching) {
        event->ignore();
        return;
    }
    processPendingMessages();
    event->accept();
}

void TPlayFreeStandingForm::Launch()
{
    m_launching = true;
    Label1->setText(QStringLiteral("Initializing..."));
    show();
    processPendingMessages();
    PlayAttachedShow(m_programFile);
    processPendingMessages();
    m_launching = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TPlayFreeStandingForm::PlayAttachedShow(const QString &containerFile)
{
    m_failed = false;
    WorkFolder = createWorkFolder(Paths::baseNameWithoutExtension(m_programFile));
    // Messages name the extracted files by the program file, never by the private folder.
    Prompt::setFolderAlias(
        WorkFolder,
        (DisplayName.isEmpty() ? QFileInfo(m_programFile).fileName() : DisplayName) + u':');
    m_rememberedFolder = QDir::currentPath();
    EntryNames.clear();

    m_container.setFileName(containerFile);
    if (!m_container.open(QIODevice::ReadOnly)) {
        Prompt::instance().show(QStringLiteral("Unable to open the program file for input."),
                                QStringLiteral("Error"),
                                Prompt::Error);
        removeWorkFolder();
        return;
    }

    // A show archive given on the command line (an empty one included) is extracted from where
    // it lies.
    const QByteArray magic = m_container.peek(4);
    const bool bareArchive
        = magic == QByteArrayLiteral("PK\x03\x04") || magic == QByteArrayLiteral("PK\x05\x06");
    if (!bareArchive) {
        qint64 offset = 0;
        try {
            offset = Container::readOffset(m_container);
        } catch (const LauncherError &e) {
            FailLaunch(e.text());
            return;
        }
        if (!Container::holdsContainer(offset, m_container.size())) {
            FailLaunch(QStringLiteral("There's no slide show attached to this program!"));
            return;
        }
    }

    int resultCode = 0;
    try {
        if (WorkFolder.isEmpty())
            throw LauncherError(
                QStringLiteral("Cannot create the work folder in \"%1\".").arg(GetTempFolder()));
        if (bareArchive) {
            runExtraction(containerFile, resultCode);
        } else {
            Container::extractBlocks(m_container, WorkFolder);
            runExtraction(WorkFolder + Container::ArchiveName, resultCode);
        }
    } catch (const LauncherError &e) {
        FailLaunch(e.text());
        return;
    } catch (const EZipMaster &e) {
        FailLaunch(e.text());
        return;
    }

    m_container.close();
    showMinimized();

    if (StopRequest::raised()) {
        // A stop signal during the extraction: no show and no message, only the clean-up.
    } else if (resultCode == 0) {
        AddShowFonts(WorkFolder);
        const QString showFile = WorkFolder + TZipMaster::safeOutputName(EntryNames.value(0));
        if (PlayShow) {
            // The player's own extractions leave the (minimized) launcher window as it is: a
            // file name shown there would flash up when the show window closes.
            m_showPlaying = true;
            try {
                PlayShow(showFile, ZipMaster1);
                m_showPlaying = false;
            } catch (const std::exception &e) {
                m_showPlaying = false;
                // Reported, and the clean-up still runs so nothing stays on disk.
                Prompt::instance().show(Error::textOf(e), QStringLiteral("Whoops!"), Prompt::Error);
            }
        }
    } else {
        Prompt::instance().show(
            QStringLiteral("The following error occurred while attempting to extract your slide "
                           "show files:")
                + QChar(13) + ZipMaster1.Message + QStringLiteral(" error code = ")
                + QString::number(resultCode),
            QStringLiteral("Sorry"),
            Prompt::Error);
    }
    cleanUp();
}

void TPlayFreeStandingForm::runExtraction(const QString &archive, int &resultCode)
{
    const QString folder = WorkFolder.chopped(1);
    ZipMaster1.DLLDirectory = folder;
    ZipMaster1.Load_Unz_Dll();
    ZipMaster1.setZipFileName(archive);
    ZipMaster1.ExtrBaseDir = ZipMaster1.DLLDirectory;
    for (int i = 0; i < ZipMaster1.Count(); ++i)
        EntryNames.append(ZipMaster1.dirEntry(i).FileName);
    if (EntryNames.isEmpty())
        throw LauncherError(QStringLiteral("The slide show archive holds no files."));

    ZipMaster1.FSpecArgs.clear();
    for (const QString &mask : ShowFileMasks)
        ZipMaster1.FSpecArgs.append(mask);
    ZipMaster1.Extract();
    if (ZipMaster1.ErrCode == 0 || ZipMaster1.ErrCode == TZipMaster::ErrNothingToDo) {
        ZipMaster1.ErrCode = 0;
        ZipMaster1.FSpecArgs.clear();
        ZipMaster1.FSpecArgs.append(EntryNames.at(0));
        ZipMaster1.Extract();
    }
    resultCode = ZipMaster1.ErrCode;

    Label1->clear();
    ProgressBar1->setValue(ProgressBar1->maximum());
    processPendingMessages();
}

void TPlayFreeStandingForm::ZipMaster1Progress(int ProgrType,
                                               std::int64_t FileSize,
                                               const QString &Filename)
{
    if (m_showPlaying)
        return;
    switch (ProgrType) {
    case TZipMaster::ProgressFileBegins:
        Label1->setText(QStringLiteral("Extracting ") + Filename);
        processPendingMessages();
        break;
    case TZipMaster::ProgressBytesDone:
        DoneBytes += FileSize;
        if (TotalBytes != 0) {
            // Nearest integer of DoneBytes * 1000 / TotalBytes, in 64-bit integers.
            const std::int64_t scaled = DoneBytes * 1000;
            const std::int64_t rounded = (2 * scaled + TotalBytes) / (2 * TotalBytes);
            const std::int64_t position = std::clamp<std::int64_t>(1 + rounded, 0, ProgressMaximum);
            ProgressBar1->setValue(static_cast<int>(position));
        }
        processPendingMessages();
        break;
    case TZipMaster::ProgressTotalBytes:
        TotalBytes = FileSize;
        DoneBytes = 0;
        ProgressBar1->setMaximum(ProgressMaximum);
        ProgressBar1->setValue(1);
        processPendingMessages();
        break;
    default:
        break;
    }
}

void TPlayFreeStandingForm::FailLaunch(const QString &message)
{
    m_failed = true;
    // A stop signal is no failure to report: the run just ends, without leaving files.
    if (!StopRequest::raised())
        Prompt::instance().show(message, QStringLiteral("Whoops!"), Prompt::Error);
    m_container.close();
    ZipMaster1.setZipFileName(QString());
    ZipMaster1.Unload_Unz_Dll();
    // Nothing of a failed start stays on disk.
    removeWorkFolder();
    // The close request that Launch posts next ends the program.
}

void TPlayFreeStandingForm::cleanUp()
{
    ZipMaster1.setZipFileName(QString());
    ZipMaster1.Unload_Unz_Dll();
    RemoveShowFonts(WorkFolder);
    ProgressBar1->setValue(0);
    Label1->setText(QStringLiteral("Cleaning up..."));
    showNormal();
    processPendingMessages();
    UnloadSoundLibrary();
    Clock::instance().sleep(5);
    removeWorkFolder();
    EntryNames.clear();
}

void TPlayFreeStandingForm::removeWorkFolder()
{
    if (WorkFolder.isEmpty())
        return;
    // Back to the folder we started in; if it is gone the work folder is removed all the same.
    QDir::setCurrent(m_rememberedFolder);
    RemoveWorkFolder(WorkFolder);
    Prompt::setFolderAlias(WorkFolder, QString());
}
