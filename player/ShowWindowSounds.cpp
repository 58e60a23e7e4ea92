// The slide sounds on the two channels: starting, continuing, restarting after a jump, and the
// end of a channel ending its slide.

#include "player/ShowWindow.h"

#include "archive/ZipMaster.h"
#include "base/Clock.h"
#include "base/Paths.h"
#include "player/PlaybackTiming.h"
#include "sound/Sound.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <memory>

namespace {

// The file a sound entry names, found without regard to case.
QString soundFile(const QString &fileName)
{
    const QString found = Paths::findCaseInsensitive(fileName);
    return found.isEmpty() ? fileName : found;
}

// Whether the slide waits for the end of the channel of 'kind', which then must not loop.
bool waitsForEnd(const TSlide &slide, std::uint8_t kind)
{
    return (kind == 0 && slide.Duration == sdForeSoundEnded)
        || (kind == 1 && slide.Duration == sdBackSoundEnded);
}

// The sound kinds of the two channels, also their index in a pair of channel records.
constexpr std::uint8_t ForeKind = 0;
constexpr std::uint8_t BackKind = 1;

ShowEvent::Channel channelOf(std::uint8_t kind)
{
    return kind == ForeKind ? ShowEvent::Channel::Fore : ShowEvent::Channel::Back;
}

const TSlideSound &channelSound(const TSlide &slide, std::uint8_t kind)
{
    return kind == ForeKind ? slide.ForeSound : slide.BackSound;
}

// The slide whose sound a channel plays at 'target': the last one up to 'target' that starts a
// sound on it, or the first slide.
int soundStartSlide(const TSlideShow &show, int target, std::uint8_t kind)
{
    for (int i = target; i > 0; --i)
        if (channelSound(*show.Slide(i), kind).Play_Sound)
            return i;
    return 0;
}

// One channel while the slides before a jump's target are played over in thought: the sound it
// would be playing, opened but not started, its position and length in milliseconds (the
// position is negative while the slide's transition runs before the sound starts) and its volume.
struct ChannelReplay
{
    std::unique_ptr<TSound> pending;
    std::int64_t position = 0;
    std::int64_t length = 0;
    std::uint16_t volume = 0;
};

// The slide's sound entry on the channel: a new sound starts after the slide's transition, and a
// fade down to silence ends it when the fade does.
void enterSlide(ChannelReplay &channel,
                const TSlideSound &sound,
                std::uint8_t kind,
                std::int64_t transitionMs)
{
    if (sound.Play_Sound) {
        channel.pending = std::make_unique<TSound>(soundFile(sound.FileName), kind);
        channel.pending->Open();
        channel.position = -transitionMs;
        channel.length = channel.pending->Length;
    }
    if (sound.FadeOption == foFadeDown && sound.Volume == 0
        && channel.length - sound.FadeTime > channel.position)
        channel.length = channel.position + sound.FadeTime;
}

// The slide ended with the end of 'ended''s sound: the other channel moved on by what was left.
void advanceToEnd(ChannelReplay &ended, ChannelReplay &other, std::int64_t extraMs)
{
    other.position = other.position + (ended.length - ended.position) + extraMs;
    ended.length = 0;
    ended.position = 0;
}

// The slide lasted until 'synced' reached 'atMs', if it had not yet.
void advanceToSync(ChannelReplay &synced, ChannelReplay &other, std::int64_t atMs)
{
    if (atMs > synced.position) {
        other.position += atMs - synced.position;
        synced.position = atMs;
    }
}

// Moves both channels on by the time the slide showed, by its duration rule.
void advanceChannels(std::array<ChannelReplay, 2> &channels, const TSlide &slide)
{
    ChannelReplay &fore = channels[ForeKind];
    ChannelReplay &back = channels[BackKind];
    const std::int64_t extra = slide.Additional_Time;
    switch (slide.Duration) {
    case sdTimeElapsed:
        fore.position += extra;
        back.position += extra;
        break;
    case sdForeSoundEnded:
        advanceToEnd(fore, back, extra);
        break;
    case sdBackSoundEnded:
        advanceToEnd(back, fore, extra);
        break;
    case sdForeSoundSync:
        advanceToSync(fore, back, extra);
        break;
    case sdBackSoundSync:
        advanceToSync(back, fore, extra);
        break;
    default:
        fore.position += PlaybackTiming::ViewerWaitStandInMs;
        back.position += PlaybackTiming::ViewerWaitStandInMs;
        break;
    }
}

// The slide over, the channel has its volume; a sound past its end or silent is dropped.
void leaveSlide(ChannelReplay &channel, const TSlideSound &sound)
{
    channel.volume = sound.Volume;
    if (channel.length < channel.position || channel.volume == 0)
        channel.length = 0;
    if (channel.length == 0)
        channel.pending.reset();
}

// The channels as they stand when the show reaches 'target', played from 'start' on: a sound
// that has ended, plays silent or has not started yet by then is dropped.
std::array<ChannelReplay, 2> replayChannels(const TSlideShow &show, int start, int target)
{
    std::array<ChannelReplay, 2> channels;
    for (int i = start; i < target; ++i) {
        TSlide slide;
        ApplyStyleSheet(slide, *show.Slide(i), show.StyleSheet, false);
        const std::int64_t transitionMs
            = slide.Transition.TransitionNumber == DefaultTransitionNumber
            ? 0
            : slide.Transition.Milliseconds;
        for (const std::uint8_t kind : {ForeKind, BackKind})
            enterSlide(channels[kind], channelSound(slide, kind), kind, transitionMs);
        advanceChannels(channels, slide);
        for (const std::uint8_t kind : {ForeKind, BackKind})
            leaveSlide(channels[kind], channelSound(slide, kind));
    }
    for (ChannelReplay &channel : channels)
        if (channel.position < 0)
            channel.pending.reset();
    return channels;
}

} // namespace

bool TSlidePrepForm::ManageSound(const TSlide &Slide, bool StartPaused, int Which)
{
    m_startPaused = StartPaused;
    bool result = true;
    if (Which & ForeChannelOnly)
        result = StartChannelSound(ForeChannel, Slide, Slide.ForeSound);
    if ((Which & BackChannelOnly) && result)
        result = StartChannelSound(BackChannel, Slide, Slide.BackSound);
    m_startPaused = false;
    return result;
}

bool TSlidePrepForm::StartChannelSound(TSound *&Channel,
                                       const TSlide &Slide,
                                       const TSlideSound &Entry)
{
    // The channel whose end ends the slide must end, by the rule the slide plays by.
    TSlide effective;
    ApplyStyleSheet(effective, Slide, CurrentShow->StyleSheet, false);
    bool result = true;
    if (Entry.Play_Sound) {
        if (Channel) {
            Channel->Stop();
            delete Channel;
            Channel = nullptr;
        }
        if (Archive)
            ExtractMissingSound(Entry);
        Channel = new TSound(soundFile(Entry.FileName), Entry.SoundKind);
        const bool looping = Entry.Loop && !waitsForEnd(effective, Entry.SoundKind);
        Channel->SetLoop(looping);
        std::uint16_t volume = Entry.Volume;
        if (Entry.FadeOption == foFadeUp)
            volume = 4;
        else if (Entry.FadeOption == foFadeDown)
            volume = 255;
        const bool ok = Channel->Play(volume, m_startPaused, 0);
        if (ok) {
            Channel->OnEnd = [this](TSound *sound) { SoundEnded(sound); };
            soundStarted(channelOf(Entry.SoundKind), *Channel, 0, volume);
        } else {
            delete Channel;
            Channel = nullptr;
        }
        result = ok;
    } else if (Channel) {
        Channel->SetLoop(Channel->Looping && Entry.Loop && !waitsForEnd(effective, Channel->Kind));
    }
    if (Channel && !m_startPaused) {
        switch (Entry.FadeOption) {
        case foFadeUp:
            Channel->FadeUp(Entry.FadeTime, Entry.Volume);
            soundFaded(*Channel, Entry);
            break;
        case foFadeDown:
            Channel->FadeDown(Entry.FadeTime, Entry.Volume);
            soundFaded(*Channel, Entry);
            break;
        default:
            Channel->SetVolume(Entry.Volume);
            break;
        }
    }
    return result;
}

void TSlidePrepForm::ExtractMissingSound(const TSlideSound &Entry)
{
    if (!Entry.Play_Sound || !Archive)
        return;
    const QString found = Paths::findCaseInsensitive(Entry.FileName);
    if (!found.isEmpty() && QFileInfo(found).isFile())
        return;
    Archive->FSpecArgs.clear();
    Archive->FSpecArgs.append(Entry.FileNamePart());
    ExtractPending();
}

void TSlidePrepForm::RestartSounds(int Target)
{
    FreeSounds();
    if (Target < 0 || Target >= CurrentShow->SlideCount())
        return;

    const int start = std::min(soundStartSlide(*CurrentShow, Target, ForeKind),
                               soundStartSlide(*CurrentShow, Target, BackKind));
    std::array<ChannelReplay, 2> channels = replayChannels(*CurrentShow, start, Target);

    for (const std::uint8_t kind : {ForeKind, BackKind}) {
        ChannelReplay &channel = channels[kind];
        if (!channel.pending)
            continue;
        TSound *&live = kind == ForeKind ? ForeChannel : BackChannel;
        live = channel.pending.release();
        const auto at
            = static_cast<std::int32_t>(std::clamp<std::int64_t>(channel.position, 0, INT32_MAX));
        if (live->Play(channel.volume, false, at)) {
            live->OnEnd = [this](TSound *sound) { SoundEnded(sound); };
            soundStarted(channelOf(kind), *live, at, channel.volume);
        } else {
            delete live;
            live = nullptr;
        }
    }
}

void TSlidePrepForm::SoundEnded(TSound *Sound)
{
    if (!Sound)
        return;
    Sound->Stop();
    // The rule and time the slide plays by, the style sheet's where it takes them from there.
    TSlide slide;
    ApplyStyleSheet(slide, *CurrentShow->Slide(CurrentIndex), CurrentShow->StyleSheet, false);
    if (waitsForEnd(slide, Sound->Kind)) {
        Remaining = slide.Additional_Time;
        setSlideTimer(std::clamp(slide.Additional_Time, 1, PlaybackTiming::MaxTimerStepMs), true);
    }
    if (Observer)
        Observer->soundEnded({showTime(), channelOf(Sound->Kind)});
    if (Sound->Kind == 0 && ForeChannel == Sound)
        ForeChannel = nullptr;
    else if (Sound->Kind == 1 && BackChannel == Sound)
        BackChannel = nullptr;
    // This runs inside the sound's own message handler: free it once that has returned.
    Sound->OnEnd = nullptr;
    QMetaObject::invokeMethod(
        qApp, [Sound] { delete Sound; }, Qt::QueuedConnection);
}

void TSlidePrepForm::FreeSounds()
{
    delete ForeChannel;
    ForeChannel = nullptr;
    delete BackChannel;
    BackChannel = nullptr;
}

void TSlidePrepForm::soundStarted(ShowEvent::Channel channel,
                                  const TSound &sound,
                                  std::int32_t position,
                                  std::uint16_t volume)
{
    if (Observer)
        Observer->soundStarted({showTime(),
                                channel,
                                Paths::namePart(sound.FileName),
                                position,
                                volume,
                                sound.Looping});
}

void TSlidePrepForm::soundFaded(const TSound &sound, const TSlideSound &entry)
{
    if (Observer)
        Observer->soundFaded({showTime(),
                              channelOf(sound.Kind),
                              Paths::namePart(sound.FileName),
                              entry.FadeOption == foFadeUp,
                              entry.Volume,
                              entry.FadeTime});
}
