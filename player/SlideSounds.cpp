// The slide sounds on the two channels: starting, continuing, restarting after a jump, and the
// end of a channel ending its slide.

#include "SlidePrep.h"

#include "Clock.h"
#include "Paths.h"
#include "PlaybackTiming.h"
#include "Sound.h"
#include "ZipMaster.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>

#include <memory>

namespace {

// The file a sound entry names, found without regard to case.
QString soundFile(const QString &fileName)
{
    // When nothing matches, the name goes on as written, so the caller still has a path to try.
    const QString found = Paths::findCaseInsensitive(fileName);
    return found.isEmpty() ? fileName : found;
}

// Whether the slide waits for the end of the channel of 'kind', which then must not loop.
bool waitsForEnd(const TSlide &slide, std::uint8_t kind)
{
    // Kind 0 is the foreground channel and 1 the background one; a slide timed by the other
    // channel's sound gives false.
    return (kind == 0 && slide.Duration == sdForeSoundEnded)
           || (kind == 1 && slide.Duration == sdBackSoundEnded);
}

} // namespace

// Returns false as soon as a channel fails to start, and then leaves the background entry
// unapplied. A channel with nothing to start counts as success.
bool TSlidePrepForm::ManageSound(const TSlide &Slide, bool StartPaused, int Which)
{
    // Passed to StartChannelSound through the member and cleared again below, so it holds for this
    // call only.
    m_startPaused = StartPaused;
    bool result = true;
    if (Which & ForeChannelOnly)
        result = StartChannelSound(ForeChannel, Slide, Slide.ForeSound);
    if ((Which & BackChannelOnly) && result)
        result = StartChannelSound(BackChannel, Slide, Slide.BackSound);
    m_startPaused = false;
    return result;
}

// Applies one entry to its channel. An entry that plays replaces the running sound; one that does
// not lets the sound of an earlier slide run on, with this slide's loop, fade and volume settings.
bool TSlidePrepForm::StartChannelSound(TSound *&Channel, const TSlide &Slide,
                                       const TSlideSound &Entry)
{
    bool result = true;
    if (Entry.Play_Sound) {
        if (Channel) {
            Channel->Stop();
            delete Channel;
            Channel = nullptr;
        }
        if (Archive)
            ExtractMissingSound(Entry);
        // The name is looked up after the extraction, so a file just unpacked is found even if its
        // case differs.
        Channel = new TSound(soundFile(Entry.FileName), Entry.SoundKind);
        // A looping sound would never reach its end, and a slide waiting for that end would not
        // move on.
        const bool looping = Entry.Loop && !waitsForEnd(Slide, Entry.SoundKind);
        Channel->SetLoop(looping);
        std::uint16_t volume = Entry.Volume;
        // A fade needs a fixed starting level: it runs from 4 up, or from 255 down, to the entry's
        // volume.
        if (Entry.FadeOption == foFadeUp)
            volume = 4;
        else if (Entry.FadeOption == foFadeDown)
            volume = 255;
        const bool ok = Channel->Play(volume, m_startPaused, 0);
        if (ok) {
            Channel->OnEnd = [this](TSound *sound) { SoundEnded(sound); };
            soundStarted(Entry.SoundKind == 0 ? "fore" : "back", *Channel, 0, volume);
        } else {
            delete Channel;
            Channel = nullptr;
        }
        result = ok;
    } else if (Channel) {
        // Looping can only be switched off here: a sound started without it stays that way on
        // later slides.
        Channel->SetLoop(Channel->Looping && Entry.Loop && !waitsForEnd(Slide, Channel->Kind));
    }
    // Skipped for a paused start, which keeps the volume given to Play and begins no fade.
    if (Channel && !m_startPaused) {
        switch (Entry.FadeOption) {
        case foFadeUp:
            Channel->FadeUp(Entry.FadeTime, Entry.Volume);
            break;
        case foFadeDown:
            Channel->FadeDown(Entry.FadeTime, Entry.Volume);
            break;
        default:
            Channel->SetVolume(Entry.Volume);
            break;
        }
    }
    return result;
}

// Unpacks the entry's file only when no regular file of that name, in whatever case, is on disk.
void TSlidePrepForm::ExtractMissingSound(const TSlideSound &Entry)
{
    if (!Entry.Play_Sound || !Archive)
        return;
    const QString found = Paths::findCaseInsensitive(Entry.FileName);
    if (!found.isEmpty() && QFileInfo(found).isFile())
        return;
    // The argument list belongs to the shared archive object, so names left from an earlier call
    // must go first.
    Archive->FSpecArgs.clear();
    Archive->FSpecArgs.append(Entry.FileNamePart());
    Archive->Extract();
}

// Rebuilds what would be heard on arriving at Target by replaying the timing of the slides before
// it, without waiting. Target's own entries are not applied here. An index out of range just
// leaves both channels silent.
void TSlidePrepForm::RestartSounds(int Target)
{
    FreeSounds();
    const int count = CurrentShow->SlideCount();
    if (Target < 0 || Target >= count)
        return;

    // The slide at which a channel's current sound began: Target itself, else the nearest earlier
    // slide that plays one, else slide 0.
    auto lastStart = [&](bool fore) {
        auto plays = [&](int i) {
            const TSlide *s = CurrentShow->Slide(i);
            return fore ? s->ForeSound.Play_Sound : s->BackSound.Play_Sound;
        };
        if (plays(Target))
            return Target;
        for (int i = Target - 1; i > 0; --i)
            if (plays(i))
                return i;
        return 0;
    };
    // The earlier of the two starts, so both channels are covered: with sounds begun on slides 5
    // and 2, the replay starts at 2.
    const int start = std::max(std::min(lastStart(true), lastStart(false)), 0);

    std::int64_t posF = 0, posB = 0, lenF = 0, lenB = 0;
    std::uint16_t volF = 0, volB = 0;
    std::unique_ptr<TSound> pendingF, pendingB;

    for (int i = start; i < Target; ++i) {
        TSlide s;
        ApplyStyleSheet(s, *CurrentShow->Slide(i), CurrentShow->StyleSheet, false);
        const std::int64_t t = s.Transition.TransitionNumber == DefaultTransitionNumber
                                   ? 0
                                   : s.Transition.Milliseconds;
        if (s.ForeSound.Play_Sound) {
            pendingF = std::make_unique<TSound>(soundFile(s.ForeSound.FileName), 0);
            pendingF->Open();
            // The position starts below zero by the transition's length: after a 1000 ms
            // transition and 5000 ms of elapsed time the sound stands at 4000.
            posF = -t;
            lenF = pendingF->Length;
        }
        if (s.BackSound.Play_Sound) {
            pendingB = std::make_unique<TSound>(soundFile(s.BackSound.FileName), 1);
            pendingB->Open();
            posB = -t;
            lenB = pendingB->Length;
        }
        // A fade down to silence ends the sound early: at position 10000 of 60000, a 3000 ms fade
        // cuts the length to 13000.
        if (s.ForeSound.FadeOption == foFadeDown && s.ForeSound.Volume == 0
            && lenF - s.ForeSound.FadeTime > posF)
            lenF = posF + s.ForeSound.FadeTime;
        if (s.BackSound.FadeOption == foFadeDown && s.BackSound.Volume == 0
            && lenB - s.BackSound.FadeTime > posB)
            lenB = posB + s.BackSound.FadeTime;

        const std::int64_t a = s.Additional_Time;
        switch (s.Duration) {
        case sdTimeElapsed:
            posF += a;
            posB += a;
            break;
        case sdForeSoundEnded:
            // The background moves on by the rest of the foreground sound plus the extra time:
            // length 8000, position 2000 and 500 extra add 6500. Zeroing the length then drops the
            // finished sound below.
            posB = posB + (lenF - posF) + a;
            lenF = 0;
            posF = 0;
            break;
        case sdBackSoundEnded:
            posF = posF + (lenB - posB) + a;
            lenB = 0;
            posB = 0;
            break;
        // Here the time is a position in the foreground sound: for 9000 with the sound at 4000,
        // both move on 5000. A position already passed adds nothing.
        case sdForeSoundSync:
            if (a > posF) {
                posB += a - posF;
                posF = a;
            }
            break;
        case sdBackSoundSync:
            if (a > posB) {
                posF += a - posB;
                posB = a;
            }
            break;
        // How long a viewer would have stayed is unknown, so a fixed time stands in.
        default:
            posF += PlaybackTiming::ViewerWaitStandInMs;
            posB += PlaybackTiming::ViewerWaitStandInMs;
            break;
        }
        // The last slide before Target decides the volume. A sound that has run past its length or
        // is at volume 0 is dropped for good.
        volF = s.ForeSound.Volume;
        volB = s.BackSound.Volume;
        if (lenF < posF || volF == 0)
            lenF = 0;
        if (posB > lenB || volB == 0)
            lenB = 0;
        if (lenF == 0)
            pendingF.reset();
        if (lenB == 0)
            pendingB.reset();
    }
    // Still below zero means the transition time was not used up, so the sound is not started.
    if (posF < 0)
        pendingF.reset();
    if (posB < 0)
        pendingB.reset();

    auto startPending = [this](std::unique_ptr<TSound> &pending, TSound *&channel,
                               std::uint16_t volume, std::int64_t position, const char *name) {
        if (!pending)
            return;
        // Ownership passes to the raw channel pointer, which FreeSounds or SoundEnded later
        // releases.
        channel = pending.release();
        const auto at = static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, INT32_MAX));
        if (channel->Play(volume, false, at)) {
            channel->OnEnd = [this](TSound *sound) { SoundEnded(sound); };
            soundStarted(name, *channel, at, volume);
        } else {
            delete channel;
            channel = nullptr;
        }
    };
    startPending(pendingF, ForeChannel, volF, posF, "fore");
    startPending(pendingB, BackChannel, volB, posB, "back");
}

// Handles a sound reaching its end: starts the closing wait if the current slide was timed by it,
// reports it and gives up the channel.
void TSlidePrepForm::SoundEnded(TSound *Sound)
{
    if (!Sound)
        return;
    Sound->Stop();
    const TSlide *stored = CurrentShow->Slide(CurrentIndex);
    if (waitsForEnd(*stored, Sound->Kind)) {
        // Remaining keeps the whole wait while the timer gets at most one step of it. The lower
        // bound of 1 matters because an interval of 0 gives no tick.
        Remaining = stored->Additional_Time;
        setSlideTimer(std::clamp(stored->Additional_Time, 1, PlaybackTiming::MaxTimerStepMs), true);
    }
    emitEvent({{QStringLiteral("event"), QStringLiteral("sound-end")},
               {QStringLiteral("channel"), Sound->Kind == 0 ? QStringLiteral("fore")
                                                            : QStringLiteral("back")}});
    // Cleared only if the channel still holds this sound, so a newer one in its place is kept.
    if (Sound->Kind == 0 && ForeChannel == Sound)
        ForeChannel = nullptr;
    else if (Sound->Kind == 1 && BackChannel == Sound)
        BackChannel = nullptr;
    // This runs inside the sound's own message handler: free it once that has returned.
    Sound->OnEnd = nullptr;
    QMetaObject::invokeMethod(
        qApp, [Sound] { delete Sound; }, Qt::QueuedConnection);
}

// The pointers are nulled because later code tests them to see whether a channel has a sound.
void TSlidePrepForm::FreeSounds()
{
    delete ForeChannel;
    ForeChannel = nullptr;
    delete BackChannel;
    BackChannel = nullptr;
}

// Reports the file name without its folder, and the volume at the start, before a fade has changed
// it.
void TSlidePrepForm::soundStarted(const char *channel, const TSound &sound, std::int32_t position,
                                  std::uint16_t volume)
{
    emitEvent({{QStringLiteral("event"), QStringLiteral("sound-start")},
               {QStringLiteral("channel"), QString::fromLatin1(channel)},
               {QStringLiteral("file"), Paths::namePart(sound.FileName)},
               {QStringLiteral("position"), position},
               {QStringLiteral("volume"), volume},
               {QStringLiteral("loop"), sound.Looping}});
}
