// Preparing the next slide: the files it needs are extracted from the show archive, the slide is
// composed into NextBitmap, and the pictures and textures extracted for it are deleted again.

#include "player/ShowWindow.h"

#include "archive/ZipMaster.h"
#include "base/Clock.h"
#include "base/Paths.h"
#include "player/SlideCanvas.h"
#include "render/ComposeSlide.h"
#include "render/PictureFileTypes.h"
#include "transitions/TransitionExec.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Names from a show are found without regard to case: shows are written on case-blind file
// systems.
bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString found = Paths::findCaseInsensitive(path);
    return !found.isEmpty() && QFileInfo(found).isFile();
}

} // namespace

void TSlidePrepForm::PrepareNextSlide()
{
    // Past the last slide of a show that does not repeat there is nothing to prepare: every
    // path that gets here then ends the show.
    if (NextIndex < 0 || NextIndex >= CurrentShow->SlideCount())
        return;
    TSlide effective;
    ApplyStyleSheet(effective, *CurrentShow->Slide(NextIndex), CurrentShow->StyleSheet, false);
    NextBitmap = QImage();
    BuildSlideBitmap(
        effective, SlideCanvas->size(), Archive, NextBitmap, QSize(DesignWidth, DesignHeight));
    // Its transition too, so that the change starts with its first frame.
    m_nextEffectSize = SlideCanvas->size();
    m_nextEffect = makeEffect(effective.Transition);
    m_nextEffectIndex = NextIndex;
}

std::unique_ptr<TTransitionEffect> TSlidePrepForm::makeEffect(const TTransition &settings) const
{
    std::unique_ptr<TTransitionEffect> effect = prepareEffect(settings,
                                                              SlideCanvas->size(),
                                                              QSize(DesignWidth, DesignHeight),
                                                              CurrentShow->StyleSheet.RandomPool);
    if (effect)
        effect->setFrameSchedule(m_engine.frameSchedule);
    return effect;
}

void TSlidePrepForm::BuildSlideBitmap(
    const TSlide &Slide, QSize Canvas, TZipMaster *AArchive, QImage &Bitmap, QSize DesignSize)
{
    Bitmap = QImage(Canvas, QImage::Format_RGB32);
    Bitmap.fill(Qt::white);
    QStringList extracted;
    if (AArchive) {
        try {
            AArchive->FSpecArgs.clear();
            if (!Slide.FileNamePart().isEmpty() && !fileExists(Slide.FileName)) {
                const QString name = Paths::namePart(Slide.FileName);
                AArchive->FSpecArgs.append(name);
                extracted.append(name);
            }
            if (Slide.Background.Use_Texture) {
                const QString texture = trimText(Slide.Background.Texture);
                const QString name = Paths::namePart(texture);
                if (!name.isEmpty() && !fileExists(texture)) {
                    AArchive->FSpecArgs.append(name);
                    extracted.append(name);
                }
            }
            for (const TSlideSound *sound : {&Slide.ForeSound, &Slide.BackSound}) {
                if (!sound->Play_Sound)
                    continue;
                const QString name = trimText(Paths::namePart(sound->FileName));
                if (!name.isEmpty() && !fileExists(sound->FileName))
                    AArchive->FSpecArgs.append(name);
            }
            if (!AArchive->FSpecArgs.isEmpty())
                ExtractPending();
        } catch (const std::exception &) {
            // The slide is composed with whatever files exist.
        }
    }
    try {
        // A texture that cannot be read is left out; the rest of the slide is drawn.
        ComposeSlide(Slide, DesignSize, Bitmap, TextureFailure::LeaveOut);
    } catch (const std::exception &) {
        // Pictures and textures that cannot be read are left out inside; what still fails here
        // (memory for a huge picture) leaves the slide as drawn so far.
    }
    if (!AArchive)
        return;
    // Videos stay for the media player; sounds were never in the list.
    for (const QString &name : extracted) {
        if (IsAviFile(name))
            continue;
        const QString onDisk = Paths::findCaseInsensitive(name, AArchive->ExtrBaseDir);
        if (!onDisk.isEmpty())
            QFile::remove(onDisk);
    }
}
