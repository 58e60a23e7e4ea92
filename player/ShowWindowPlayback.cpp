// The playback engine of the show window: one slide change per posted WM_SHOWSLIDE, the slide
// timer and the ends of slides.

#include "player/ShowWindow.h"

#include "base/Clock.h"
#include "base/Paths.h"
#include "base/Trunc.h"
#include "player/PlaybackTiming.h"
#include "player/SlideCanvas.h"
#include "render/ComposeSlide.h"
#include "render/PictureFileTypes.h"
#include "render/Resample.h"
#include "sound/Sound.h"
#include "transitions/TransitionExec.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Milliseconds worked out in 64 bits, held in the engine's 32-bit fields: times beyond the
// range (a slide time of -2^31 less the transition) stand at its ends instead of wrapping.
std::int32_t saturated(std::int64_t ms)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

void TSlidePrepForm::WMShowSlide()
{
    const std::int64_t t0 = Clock::instance().now();
    if (OnChangeStarted)
        OnChangeStarted();

    if (PausePending) {
        SetCursorVisible(true);
        if (ForeChannel)
            ForeChannel->Pause();
        if (BackChannel)
            BackChannel->Pause();
        if (Animate1->mode() == TMediaPlayer::mpPlaying) {
            Animate1->Notify = false;
            Animate1->Wait = true;
            Animate1->Pause();
        }
        const TSlide *stored = CurrentShow->Slide(CurrentIndex);
        btnResume->setText(QStringLiteral("Slide Show paused at Slide no. ")
                           + QString::number(CurrentIndex + 1) + u' ' + stored->FileNamePart()
                           + QStringLiteral(". Click here to resume."));
        btnResume->show();
        btnAbort->show();
        btnResume->raise();
        btnAbort->raise();
        btnResume->setFocus();
        if (Observer)
            Observer->paused({showTime(), CurrentIndex});
        return;
    }
    if (StopPending) {
        FreeSounds();
        FinishSlide();
        return;
    }

    // A timer armed since the slide ended (a sound that ended during the pause or with the key
    // that ended the slide) belongs to the slide that is going: it must not tick in this change.
    SlideTimer->stop();
    Remaining = 0;
    const TSlide &stored = *CurrentShow->Slide(NextIndex);
    TSlide effective;
    ApplyStyleSheet(effective, stored, CurrentShow->StyleSheet, false);
    const bool timerOn = RunTransition(effective, stored);
    CurrentIndex = NextIndex;
    AdvanceNextIndex();
    if (StopPending)
        SlideTimerTimer();
    if (NextIndex < CurrentShow->SlideCount() && !StopPending)
        PrepareNextSlide();

    switch (effective.Duration) {
    case sdTimeElapsed:
        Remaining
            = saturated(std::int64_t {effective.Additional_Time} - (Clock::instance().now() - t0));
        break;
    case sdForeSoundSync:
        Remaining = ForeChannel
            ? saturated(std::int64_t {effective.Additional_Time} - ForeChannel->Position())
            : PlaybackTiming::SyncWithoutChannelMs;
        break;
    case sdBackSoundSync:
        Remaining = BackChannel
            ? saturated(std::int64_t {effective.Additional_Time} - BackChannel->Position())
            : PlaybackTiming::SyncWithoutChannelMs;
        break;
    default:
        break;
    }
    const std::int32_t interval
        = Remaining < 1 ? 1 : std::min(Remaining, PlaybackTiming::MaxTimerStepMs);
    setSlideTimer(interval, timerOn);

    if (NextIndex >= CurrentShow->SlideCount() && !RepeatShow)
        StopPending = true;

    if (IsAviFile(effective.FileName)) {
        // Found without regard to case, as every other file of a show.
        const QString found = Paths::findCaseInsensitive(effective.FileName);
        Animate1->FileName = found.isEmpty() ? effective.FileName : found;
        Animate1->Display = SlideCanvas;
        if (!Animate1->Open()) {
            // A video that cannot be played (missing, damaged) has ended at once: the slide
            // runs its time after the video, on every clock.
            Animate1Stop();
        } else {
            // The video plays where the slide's picture would be drawn.
            Animate1->SetDisplayRect(
                slidePictureBox(effective, QSize(DesignWidth, DesignHeight), SlideCanvas->size()));
            Animate1->Notify = true;
            Animate1->Play();
        }
    }
}

bool TSlidePrepForm::RunTransition(TSlide &Effective, const TSlide &Stored)
{
    // The bitmap was composed at the canvas size; it is resampled only when the window changed.
    const QImage scaled = NextBitmap.size() == SlideCanvas->size()
        ? NextBitmap
        : hermiteResample(NextBitmap, SlideCanvas->size());
    std::unique_ptr<TTransitionEffect> effect = std::move(m_nextEffect);
    if (!effect || m_nextEffectIndex != NextIndex || m_nextEffectSize != SlideCanvas->size())
        effect = makeEffect(Effective.Transition);
    m_nextEffectIndex = -1;
    holdEvents(true);
    try {
        Execute(
            std::move(effect), scaled, *SlideCanvas, [this](bool &abort) { CheckAbort(abort); });
    } catch (...) {
        holdEvents(false);
        throw;
    }
    holdEvents(false);
    slideStarted(Effective);

    if (StopPending)
        return false;
    const bool isVideo = IsAviFile(Effective.FileName);
    if (isVideo
        && (Effective.Duration == sdForeSoundEnded || Effective.Duration == sdBackSoundEnded
            || Effective.Duration == sdForeSoundSync || Effective.Duration == sdBackSoundSync)) {
        Effective.Duration = sdTimeElapsed;
        Effective.Additional_Time = PlaybackTiming::VideoTailMs;
    }
    if (!isVideo)
        ManageSound(Stored, false, BothChannels);

    bool result = false;
    switch (Effective.Duration) {
    case sdEnterPressed:
        result = false;
        break;
    case sdTimeElapsed:
    case sdForeSoundSync:
    case sdBackSoundSync:
        result = true;
        break;
    case sdForeSoundEnded:
        result = ForeChannel == nullptr;
        break;
    case sdBackSoundEnded:
        result = BackChannel == nullptr;
        break;
    }
    return result && !isVideo;
}

void TSlidePrepForm::AdvanceNextIndex()
{
    for (;;) {
        ++NextIndex;
        if (NextIndex >= CurrentShow->SlideCount()) {
            if (RepeatShow)
                NextIndex = 0;
            return;
        }
        if (CurrentShow->Slide(NextIndex)->Schedule.IsActiveNow())
            return;
    }
}

void TSlidePrepForm::SlideTimerTimer()
{
    SlideTimer->stop();
    Animate1->Notify = false;
    Animate1->Wait = true;
    Animate1->Close();
    // A pending stop closes the window when the slide's time is up, not at a step of a long
    // wait (FinishSlide sets Remaining to 0, so a stop request still closes at once).
    Remaining = saturated(std::int64_t {Remaining} - m_slideInterval);
    if (Remaining > 0)
        setSlideTimer(std::min(Remaining, PlaybackTiming::MaxTimerStepMs), true);
    else if (StopPending && !PausePending)
        postClose();
    else
        postShowSlide();
}

void TSlidePrepForm::FinishSlide()
{
    SlideTimer->stop();
    Remaining = 0;
    SlideTimerTimer();
}

void TSlidePrepForm::Animate1Stop()
{
    Animate1->Close();
    setSlideTimer(CurrentShow->Slide(CurrentIndex)->Additional_Time, true);
}

void TSlidePrepForm::slideStarted(const TSlide &Effective)
{
    if (Observer)
        Observer->slideStarted(
            {showTime(), NextIndex, Effective.FileNamePart(), slideCaptionText(Effective)});
}
