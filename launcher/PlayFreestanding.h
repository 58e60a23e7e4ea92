#pragma once

#include "archive/ZipMaster.h"
#include "document/ImageList.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

// The launcher window: a small status window that pulls the attached show out of the program
// file into a private work folder, extracts what the show needs, hands the show to the player
// and removes everything it wrote when the show has ended.
class TPlayFreeStandingForm : public QWidget
{
    Q_OBJECT
public:
    // Outer size of the window, and the client area inside a frame of 4 pixels each side and a
    // title bar.
    static constexpr int OuterWidth = 414;
    static constexpr int OuterHeight = 135;
    static constexpr int ClientWidth = OuterWidth - 8;
    static constexpr int ClientHeight = OuterHeight - 27;
    static constexpr int ProgressMaximum = 1001;

    // 'programFile' names the window and the work folder (the program's own file, or the show
    // executable given on the command line).
    explicit TPlayFreeStandingForm(const QString &programFile, QWidget *parent = nullptr);
    ~TPlayFreeStandingForm() override;

    // Runs the whole launcher sequence on 'programFile' and posts the close request.
    void Launch();
    // Reads the container from 'containerFile', extracts, plays and cleans up. A show archive
    // (a zip file) is extracted from where it lies, without a container.
    void PlayAttachedShow(const QString &containerFile);
    // The archive component's progress event.
    void ZipMaster1Progress(int ProgrType, std::int64_t FileSize, const QString &Filename);

    // Plays the extracted show (set by the program once a player exists; the show file path and
    // the archive for on-demand extraction are given). Without it the launcher goes from the
    // extraction straight to the clean-up.
    std::function<void(const QString &showFile, TZipMaster &archive)> PlayShow;

    QLabel *Label1;
    QProgressBar *ProgressBar1;
    TZipMaster ZipMaster1;

    std::int64_t TotalBytes = 0;
    std::int64_t DoneBytes = 0;

    QString WorkFolder;
    QStringList EntryNames;

    // How messages name the program file (the files of the work folder as "NAME:file"): the
    // name the user knows it by; its file name when empty.
    QString DisplayName;

    // The thumbnails of the show being played (the Go To Slide list shows them); the show
    // sets its image size and empties it when it is freed.
    TImageList ThumbnailList;

    // Whether the last PlayAttachedShow ended on the failure path.
    bool failed() const { return m_failed; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FailLaunch(const QString &message);
    void runExtraction(const QString &archive, int &resultCode);
    void cleanUp();
    void removeWorkFolder();

    QString m_programFile;
    QString m_rememberedFolder;
    QFile m_container;
    bool m_failed = false;
    bool m_launching = false;
    bool m_showPlaying = false; // PlayShow runs: its extractions are not the launcher's
};
