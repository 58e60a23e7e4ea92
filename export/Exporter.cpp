#include "export/Exporter.h"

#include "base/Clock.h"
#include "base/StopRequest.h"
#include "document/SlideShow.h"
#include "export/FrameConverter.h"
#include "export/VideoSlidePlayer.h"
#include "lazyload/LazyLibraries.h"
#include "player/ShowWindow.h"
#include "player/SlideCanvas.h"
#include "render/ComposeSlide.h"
#include "sound/ManualAudioDevice.h"
#include "transitions/TransitionEffect.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QSaveFile>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Exporter {

namespace {

std::atomic<int> interrupted {0}; // the stop signal's number

void onSignal(int signalNumber)
{
    interrupted.store(signalNumber);
}

// SIGINT and SIGTERM stop the export while it runs; the previous handlers come back after.
class SignalScope
{
public:
    SignalScope()
    {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int i = 0; i < 3; ++i)
            ::sigaction(stopSignals[i], &action, &m_previous[i]);
    }
    ~SignalScope()
    {
        for (int i = 0; i < 3; ++i)
            ::sigaction(stopSignals[i], &m_previous[i], nullptr);
    }

private:
    static constexpr int stopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[3];
};

// What the playback hands the encoder: the sound up to a frame, then the frame; or something
// else for the file to be done in its turn (the cover, a cue, the chapters).
struct Item
{
    Item() = default;
    Item(std::vector<std::int16_t> sound, QImage picture, bool end)
        : audio(std::move(sound))
        , frame(std::move(picture))
        , last(end)
    { }
    explicit Item(std::function<void(VideoEncoder &)> work)
        : task(std::move(work))
    { }

    std::vector<std::int16_t> audio;
    QImage frame; // null: sound only
    bool last = false;
    std::function<void(VideoEncoder &)> task;
};

// The same, the frame converted to the video stream's pixels.
struct Converted
{
    std::vector<std::int16_t> audio;
    std::shared_ptr<const EncodedPicture> picture; // null: sound only
    bool last = false;
    std::function<void(VideoEncoder &)> task;
};

// The frames on their way from the playback (the GUI thread) to the file: a converter thread
// turns each distinct frame into the stream's pixels once, an encoder thread feeds
// VideoEncoder. Both queues are bounded by the bytes they hold, so that memory follows the
// output's size: a frame repeated (a still slide) costs nothing more, a distinct one its
// size. The playback waits when the first queue is full, the converter when the second is.
class EncoderPipeline
{
public:
    EncoderPipeline(std::unique_ptr<VideoEncoder> encoder, QSize size, bool lossless)
        : m_encoder(std::move(encoder))
        , m_converter(size, lossless)
        // One frame waits while the converter works on the one before it.
        , m_frameBudget(std::size_t(size.width()) * std::size_t(size.height()) * 4)
        // Enough for the encoder to go on while the playback composes the next slide (a large
        // picture takes a few hundred ms): about 20 frames at 1080p, 5 at 4K.
        , m_pictureBudget(
              std::max<std::size_t>(64 << 20, 2 * FrameConverter::pictureBytes(size, lossless)))
        , m_converterThread([this] { convertAll(); })
        , m_encoderThread([this] { encodeAll(); })
    { }
    ~EncoderPipeline() { stop(); }

    // Queues 'item', waiting while the queue is full; false when the pipeline has failed.
    bool push(Item item)
    {
        std::unique_lock lock(m_mutex);
        std::size_t bytes = costOf(item.audio);
        if (!item.frame.isNull() && item.frame.cacheKey() != m_lastFrameKey) {
            m_lastFrameKey = item.frame.cacheKey();
            bytes += std::size_t(item.frame.sizeInBytes());
        }
        m_changed.wait(lock, [&] {
            return m_frames.empty() || m_frameBytes + bytes <= m_frameBudget || m_error;
        });
        if (m_error)
            return false;
        m_frameBytes += bytes;
        m_frames.push_back({std::move(item), bytes});
        m_changed.notify_all();
        return true;
    }
    bool failed() const
    {
        std::lock_guard lock(m_mutex);
        return m_error != nullptr;
    }
    // Waits for the end and throws the first error of either thread, if any.
    void finish()
    {
        push(Item {{}, {}, true});
        if (m_converterThread.joinable())
            m_converterThread.join();
        if (m_encoderThread.joinable())
            m_encoderThread.join();
        if (m_error)
            std::rethrow_exception(m_error);
    }
    // Drops what is queued and ends both threads.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_frames.clear();
            m_pictures.clear();
            m_abandoned = true;
            m_changed.notify_all();
        }
        if (m_converterThread.joinable())
            m_converterThread.join();
        if (m_encoderThread.joinable())
            m_encoderThread.join();
    }

private:
    template<typename T> struct Queued
    {
        T item;
        std::size_t bytes;
    };

    static std::size_t costOf(const std::vector<std::int16_t> &audio)
    {
        return audio.size() * sizeof(std::int16_t) + 64;
    }

    void fail()
    {
        std::lock_guard lock(m_mutex);
        if (!m_error)
            m_error = std::current_exception();
        m_frames.clear();
        m_pictures.clear();
        m_changed.notify_all();
    }

    void convertAll()
    {
        std::shared_ptr<const EncodedPicture> previous;
        try {
            for (;;) {
                Item item;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock,
                                   [&] { return !m_frames.empty() || m_abandoned || m_error; });
                    if (m_abandoned || m_error)
                        return;
                    item = std::move(m_frames.front().item);
                    m_frameBytes -= m_frames.front().bytes;
                    m_frames.pop_front();
                    m_changed.notify_all();
                }
                Converted converted {
                    std::move(item.audio), nullptr, item.last, std::move(item.task)};
                if (!item.frame.isNull())
                    converted.picture = m_converter.convert(item.frame);
                item.frame = QImage(); // its memory goes before the wait below
                std::size_t bytes = costOf(converted.audio);
                if (converted.picture && converted.picture != previous) {
                    previous = converted.picture;
                    bytes += converted.picture->bytes();
                }
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_pictures.empty() || m_pictureBytes + bytes <= m_pictureBudget
                        || m_abandoned || m_error;
                });
                if (m_abandoned || m_error)
                    return;
                m_pictureBytes += bytes;
                m_pictures.push_back({std::move(converted), bytes});
                m_changed.notify_all();
                if (item.last)
                    return;
            }
        } catch (...) {
            fail();
        }
    }

    void encodeAll()
    {
        try {
            for (;;) {
                Converted item;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock,
                                   [&] { return !m_pictures.empty() || m_abandoned || m_error; });
                    if (m_abandoned || m_error)
                        return;
                    item = std::move(m_pictures.front().item);
                    m_pictureBytes -= m_pictures.front().bytes;
                    m_pictures.pop_front();
                    m_changed.notify_all();
                }
                if (item.task)
                    item.task(*m_encoder);
                m_encoder->addAudio(item.audio.data(),
                                    std::int64_t(item.audio.size()) / VideoEncoder::Channels);
                if (item.picture)
                    m_encoder->addPicture(*item.picture);
                if (item.last) {
                    m_encoder->finish();
                    return;
                }
            }
        } catch (...) {
            fail();
        }
    }

    std::unique_ptr<VideoEncoder> m_encoder;
    FrameConverter m_converter; // the converter thread's
    const std::size_t m_frameBudget;
    const std::size_t m_pictureBudget;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Queued<Item>> m_frames;
    std::size_t m_frameBytes = 0;
    qint64 m_lastFrameKey = 0;
    std::deque<Queued<Converted>> m_pictures;
    std::size_t m_pictureBytes = 0;
    std::exception_ptr m_error;
    bool m_abandoned = false;
    std::thread m_converterThread;
    std::thread m_encoderThread;
};

QString clockText(double seconds)
{
    const auto total = static_cast<long long>(seconds < 0 ? 0 : seconds);
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// The progress bar (a terminal) or the summary line (anything else).
class ProgressReport
{
public:
    ProgressReport(std::FILE *out, std::FILE *json, int slides)
        : m_out(out)
        , m_json(json)
        , m_terminal(out && ::isatty(::fileno(out)))
        , m_slides(slides)
    {
        m_timer.start();
    }

    void slideStarted() { ++m_slide; }

    void frame(std::int64_t index, std::int64_t showMs)
    {
        if (m_json && (m_jsonAt < 0 || m_timer.elapsed() - m_jsonAt >= 1000)) {
            m_jsonAt = m_timer.elapsed();
            writeJson(index, showMs, false);
        }
        if (!m_terminal || m_timer.elapsed() - m_drawnAt < 200)
            return;
        m_drawnAt = m_timer.elapsed();
        const double real = double(m_timer.elapsed()) / 1000.0;
        const double show = double(showMs) / 1000.0;
        const double speed = real > 0 ? show / real : 0;
        const int done = std::max(0, m_slide - 1);
        const double fraction = m_slides > 0 ? double(done) / m_slides : 0;
        const double left = done > 0 ? real * (m_slides - done) / done : -1;
        constexpr int width = 24;
        const int filled = static_cast<int>(fraction * width);
        const QString bar = QString(filled, u'#') + QString(width - filled, u'-');
        const QString line = QStringLiteral("\r[%1] slide %2 of %3  %4  %5x  %6 left ")
                                 .arg(bar)
                                 .arg(std::max(m_slide, 1))
                                 .arg(m_slides)
                                 .arg(clockText(show))
                                 .arg(speed, 0, 'f', 1)
                                 .arg(left < 0 ? QStringLiteral("-:--") : clockText(left));
        std::fputs(line.toLocal8Bit().constData(), m_out);
        std::fflush(m_out);
    }

    void finished(const QString &output, const Result &result, QSize size, const QString &fps)
    {
        if (m_json)
            writeJson(result.frames, result.durationMs, true);
        if (!m_out)
            return;
        if (m_terminal)
            std::fputs("\r\033[K", m_out);
        const double show = double(result.durationMs) / 1000.0;
        const QString line
            = QStringLiteral("lumivue: wrote %1: %2 s, %3 frames at %4x%5, %6 fps, in %7 s (%8x "
                             "real time)\n")
                  .arg(output)
                  .arg(show, 0, 'f', 2)
                  .arg(result.frames)
                  .arg(size.width())
                  .arg(size.height())
                  .arg(fps)
                  .arg(result.seconds, 0, 'f', 2)
                  .arg(result.seconds > 0 ? show / result.seconds : 0.0, 0, 'f', 1);
        std::fputs(line.toLocal8Bit().constData(), m_out);
        std::fflush(m_out);
    }

    void abandoned()
    {
        if (m_terminal && m_drawnAt > 0) {
            std::fputs("\n", m_out);
            std::fflush(m_out);
        }
    }

private:
    // {"frame":N,"time":S,"speed":X,"slide":N,"slides":N,"remaining":S} with the show's time,
    // its speed against real time and the real seconds still to go (null while unknown).
    void writeJson(std::int64_t index, std::int64_t showMs, bool done)
    {
        const double real = double(m_timer.elapsed()) / 1000.0;
        const double show = double(showMs) / 1000.0;
        const int played = std::max(0, m_slide - 1);
        QJsonObject line {{QStringLiteral("frame"), qint64(index)},
                          {QStringLiteral("time"), show},
                          {QStringLiteral("speed"), real > 0 ? show / real : 0.0},
                          {QStringLiteral("slide"), std::max(m_slide, 1)},
                          {QStringLiteral("slides"), m_slides}};
        if (done)
            line.insert(QStringLiteral("remaining"), 0);
        else if (played > 0)
            line.insert(QStringLiteral("remaining"), real * (m_slides - played) / played);
        else
            line.insert(QStringLiteral("remaining"), QJsonValue::Null);
        if (done)
            line.insert(QStringLiteral("done"), true);
        std::fprintf(
            m_json, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(m_json);
    }

    std::FILE *m_out;
    std::FILE *m_json;
    qint64 m_jsonAt = -1;
    bool m_terminal;
    int m_slides;
    int m_slide = 0;
    QElapsedTimer m_timer;
    qint64 m_drawnAt = 0;
};

// About the index of the frame at 'ms' (never above it) for a frame time function.
std::int64_t frameIndexAt(const std::function<std::int64_t(std::int64_t)> &frameMs, std::int64_t ms)
{
    // frameMs is k * 1000 * base / fps rounded down: one frame is frameMs(1000) / 1000 ms.
    const std::int64_t thousand = frameMs(1000);
    return thousand > 0 ? ms * 1000 / thousand - 1 : 0;
}

// The engine as the export runs it.
EngineSettings exportEngine(const std::function<std::int64_t(std::int64_t)> &frameMs,
                            const std::function<std::int64_t()> &origin)
{
    EngineSettings engine;
    engine.mixRate = VideoEncoder::SampleRate;
    engine.mixChannels = 3; // the third plays the sound of video slides
    // One frame of a transition at every frame time of the file.
    engine.frameSchedule = [frameMs, origin](std::int64_t now) {
        const std::int64_t start = origin();
        std::int64_t k = std::max<std::int64_t>(0, frameIndexAt(frameMs, now - start));
        while (start + frameMs(k) <= now)
            ++k;
        return start + frameMs(k);
    };
    engine.mediaPlayer = VideoSlidePlayer::factory();
    return engine;
}

// The file's timeline: where each slide's change begins and its slide stands, its wait for the
// viewer, its caption, and a small copy of its last frame.
class TimelineRecorder
{
public:
    // A slide change begins at show time 't'; 'frame' is the next frame to be taken, at
    // 'frameMs'.
    void changeStarted(std::int64_t t, std::int64_t frame, std::int64_t frameMs)
    {
        keepStill(); // the slide going, as it stands before the change
        m_changeAt = t;
        m_changeFrame = frame;
        m_changeFrameMs = frameMs;
    }
    // The slide stands (its transition has ended).
    void slideShown(std::int64_t t, int index, const QString &file, const QString &caption)
    {
        TimelineSlide slide;
        slide.index = index;
        slide.startMs = m_changeAt >= 0 ? m_changeAt : t;
        slide.firstFrame = m_changeFrame;
        slide.firstFrameMs = m_changeFrameMs;
        slide.shownMs = t;
        slide.file = file;
        slide.caption = caption;
        m_slides.push_back(slide);
        m_changeAt = -1;
    }
    void waiting(std::int64_t t)
    {
        if (!m_slides.empty() && !m_slides.back().waits) {
            m_slides.back().waits = true;
            m_slides.back().waitAtMs = t;
        }
    }
    // The frame just taken.
    void captured(const QImage &frame) { m_last = frame; }
    std::vector<TimelineSlide> finish()
    {
        keepStill();
        return std::move(m_slides);
    }

private:
    void keepStill()
    {
        if (m_slides.empty() || m_last.isNull() || !m_slides.back().still.isNull())
            return;
        QImage &still = m_slides.back().still;
        still = m_last.width() > StillSide || m_last.height() > StillSide
            ? m_last.scaled(StillSide, StillSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : m_last.copy();
    }

    std::vector<TimelineSlide> m_slides;
    std::int64_t m_changeAt = -1;
    std::int64_t m_changeFrame = 0;
    std::int64_t m_changeFrameMs = 0;
    QImage m_last;
};

// What the export learns from the show: slide starts for the progress and the timeline, waits
// for the timeline, messages for the terminal, the close for the file's length.
class ExportObserver : public PlayerObserver
{
public:
    ExportObserver(ProgressReport &progress, TimelineRecorder &timeline, std::FILE *messages)
        : m_progress(progress)
        , m_timeline(timeline)
        , m_messages(messages)
    { }

    void slideStarted(const ShowEvent::Slide &e) override
    {
        m_progress.slideStarted();
        m_timeline.slideShown(e.t, e.index, e.file, e.caption);
    }
    void waiting(std::int64_t t) override { m_timeline.waiting(t); }
    void message(const ShowEvent::Message &e) override
    {
        if (m_messages)
            std::fprintf(m_messages,
                         "lumivue: %s: %s\n",
                         e.caption.toLocal8Bit().constData(),
                         e.text.toLocal8Bit().constData());
    }
    void closed(std::int64_t t) override { closedAt = t; }

    std::int64_t closedAt = -1; // show time of the close; -1 while open
private:
    ProgressReport &m_progress;
    TimelineRecorder &m_timeline;
    std::FILE *m_messages;
};

// The file being written: unnamed where the file system can (nothing is left if the process
// dies), else a hidden name beside the output, locked while it is written so that a later
// export to the same output removes what a killed one left.
class PartFile
{
public:
    explicit PartFile(const QFileInfo &out)
        : m_folder(out.absolutePath())
        , m_prefix(QStringLiteral(".%1.").arg(out.fileName()))
    {
        const QByteArray folder = QFile::encodeName(m_folder);
        if (qEnvironmentVariableIsEmpty("LUMIVUE_TEST_NO_TMPFILE"))
            m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::access(procPath().constData(), F_OK) == 0) {
            m_unnamed = true;
            return;
        }
        if (m_fd >= 0)
            ::close(m_fd);
        removeStale();
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            m_name = uniqueName();
            m_fd = ::open(QFile::encodeName(m_name).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            throw ExportError(QStringLiteral("cannot write in %1: %2")
                                  .arg(m_folder, QString::fromLocal8Bit(std::strerror(errno))));
        ::flock(m_fd, LOCK_EX);
    }
    ~PartFile()
    {
        if (!m_name.isEmpty())
            ::unlink(QFile::encodeName(m_name).constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // The name the encoder opens.
    QString path() const { return m_unnamed ? QFile::decodeName(procPath()) : m_name; }

    // Puts the written file in place of 'target' in one step.
    void commit(const QString &target)
    {
        if (m_unnamed) {
            // Given a name first: a link cannot replace an existing file.
            for (int attempt = 0; attempt < 100 && m_name.isEmpty(); ++attempt) {
                const QString name = uniqueName();
                if (::linkat(AT_FDCWD,
                             procPath().constData(),
                             AT_FDCWD,
                             QFile::encodeName(name).constData(),
                             AT_SYMLINK_FOLLOW)
                    == 0)
                    m_name = name;
                else if (errno != EEXIST)
                    break;
            }
            if (m_name.isEmpty())
                throw ExportError(QStringLiteral("cannot write %1: %2")
                                      .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (::rename(QFile::encodeName(m_name).constData(), QFile::encodeName(target).constData())
            != 0)
            throw ExportError(QStringLiteral("cannot write %1: %2")
                                  .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
        m_name.clear();
    }

private:
    QByteArray procPath() const { return "/proc/self/fd/" + QByteArray::number(m_fd); }

    QString uniqueName() const
    {
        static const char letters[]
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
        return m_folder + u'/' + m_prefix + tag + QStringLiteral(".part");
    }

    // Part files of this output whose writer is gone: ours, and no lock on them.
    void removeStale() const
    {
        const QStringList names = QDir(m_folder).entryList(
            {m_prefix + QStringLiteral("??????.part")}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const QByteArray path = QFile::encodeName(m_folder + u'/' + name);
            const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st;
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlink(path.constData());
            ::close(fd);
        }
    }

    QString m_folder;
    QString m_prefix;
    QString m_name; // the named file, while there is one
    int m_fd = -1;
    bool m_unnamed = false;
};

// Takes the slides from 'count' on out of the show: it ends after slide 'count'.
void keepSlides(TSlideShow &show, int count)
{
    TSlideList &list = *show.Slides;
    std::vector<TSlideList::Entry> kept(list.begin(), list.end());
    for (std::size_t i = std::size_t(count); i < kept.size(); ++i)
        delete kept[i].Slide;
    kept.resize(std::size_t(count));
    list.Clear();
    for (int i = 0; i < count; ++i)
        list.Insert(i, kept[std::size_t(i)].Name, kept[std::size_t(i)].Slide);
}

// Whether a slide from 'first' on shows a caption of its own.
bool anyCaption(const TSlideShow &show, int first)
{
    for (int i = first; i < show.SlideCount(); ++i) {
        TSlide slide;
        ApplyStyleSheet(slide, *show.Slide(i), show.StyleSheet, false);
        slide.SlideNumber = i + 1;
        if (!slideCaptionText(slide).isEmpty())
            return true;
    }
    return false;
}

// The title: the first fixed caption with text, as the first slide shows it; else 'fallback'.
QString showTitle(const TSlideShow &show, int first, const QString &fallback)
{
    TSlide slide;
    ApplyStyleSheet(slide, *show.Slide(first), show.StyleSheet, false);
    slide.SlideNumber = first + 1;
    for (const TCaption &fixed : show.StyleSheet.FixedCaptions) {
        const QString text = fixedCaptionText(slide, fixed).simplified();
        if (!text.isEmpty())
            return text;
    }
    return fallback;
}

// The chapters: one a slide, from its first whole frame on, named by its caption.
std::vector<VideoEncoder::Span> chaptersOf(const Timeline &timeline)
{
    std::vector<VideoEncoder::Span> chapters;
    for (const Timeline::Slide &slide : timeline.slides) {
        if (slide.endFrame <= slide.firstFrame)
            continue;
        const QString caption = slide.caption.simplified();
        chapters.push_back(
            {slide.firstFrame,
             slide.endFrame,
             caption.isEmpty() ? QStringLiteral("Slide %1").arg(slide.index + 1) : caption});
    }
    return chapters;
}

} // namespace

std::int64_t creationTime()
{
    const QByteArray epoch = qgetenv("SOURCE_DATE_EPOCH").trimmed();
    bool ok = !epoch.isEmpty();
    for (char c : epoch)
        ok = ok && c >= '0' && c <= '9';
    const qint64 seconds = ok ? epoch.toLongLong(&ok) : 0;
    return ok ? seconds : QDateTime::currentSecsSinceEpoch();
}

void checkOptions(const Options &options)
{
    const std::optional<VideoEncoder::Format> format = VideoEncoder::formatFor(options.output);
    if (!format)
        throw ExportError(
            QStringLiteral("cannot tell the format of %1: the name must end in .mp4, .mkv or .webm")
                .arg(options.output));
    if (options.lossless && *format != VideoEncoder::Mkv)
        throw ExportError(QStringLiteral("the archive preset writes .mkv only"));
    for (const char *library : {"avutil", "avcodec", "avformat", "swscale"}) {
        std::string reason;
        if (!LazyLibraries::load(library, reason))
            throw ExportError(QString::fromStdString(reason));
    }
    QString missing;
    if (!VideoEncoder::encodersAvailable(*format, options.lossless, &missing))
        throw ExportError(
            QStringLiteral("the FFmpeg libraries here have no %1 encoder").arg(missing));
    const QSize size = options.size;
    if (size.width() < 16 || size.height() < 16 || size.width() > MaxSide || size.height() > MaxSide
        || size.width() % 2 || size.height() % 2)
        throw ExportError(
            QStringLiteral("--size needs even numbers WxH from 16x16 to %1x%1").arg(MaxSide));
    if (options.fps < 1 || options.fpsBase < 1 || options.fpsBase > MaxFpsBase
        || options.fps > std::int64_t(MaxFps) * options.fpsBase)
        throw ExportError(QStringLiteral("--fps needs a rate from 1 to %1").arg(MaxFps));
    if (options.waitMs < 0)
        throw ExportError(QStringLiteral("--wait needs milliseconds (0 or more)"));
    if (!options.subtitles.isEmpty()) {
        const QString suffix = QFileInfo(options.subtitles).suffix().toLower();
        if (suffix != u"vtt" && suffix != u"srt")
            throw ExportError(QStringLiteral("--subtitles needs a file ending in .vtt or .srt"));
        const QFileInfo side(options.subtitles);
        if (side.isDir())
            throw ExportError(QStringLiteral("%1 is a folder").arg(options.subtitles));
        if (!side.absoluteDir().exists())
            throw ExportError(QStringLiteral("no such folder: %1").arg(side.absolutePath()));
    }
    if (options.quality < 0 || options.quality > 100)
        throw ExportError(QStringLiteral("--quality needs a number from 0 to 100"));
    const QFileInfo out(options.output);
    if (out.isDir())
        throw ExportError(QStringLiteral("%1 is a folder").arg(options.output));
    if (!out.absoluteDir().exists())
        throw ExportError(QStringLiteral("no such folder: %1").arg(out.absolutePath()));
}

int stopSignal()
{
    return interrupted.load();
}

Result run(TSlideShow &show, TZipMaster *archive, const Options &options)
{
    checkOptions(options);
    const int count = show.SlideCount();
    if (options.firstSlide < 0 || options.firstSlide >= count)
        throw ExportError(QStringLiteral("--start %1: the show has %2 slides")
                              .arg(options.firstSlide + 1)
                              .arg(count));
    if (options.lastSlide >= 0
        && (options.lastSlide < options.firstSlide || options.lastSlide >= count))
        throw ExportError(QStringLiteral("--end %1: the show has %2 slides, from %3 on")
                              .arg(options.lastSlide + 1)
                              .arg(count)
                              .arg(options.firstSlide + 1));
    if (options.lastSlide >= 0)
        keepSlides(show, options.lastSlide + 1);
    const int slides = show.SlideCount() - options.firstSlide;
    interrupted.store(0);
    // A stop signal that came while the show was being opened (recorded by StopRequest, before
    // the handlers below) interrupts the export as one during it does.
    if (StopRequest::raised())
        interrupted.store(StopRequest::signal());
    SignalScope signalScope;
    QElapsedTimer realTime;
    realTime.start();

    // The file is written unnamed or under a temporary name beside the output, and put in
    // place at the end.
    const QFileInfo out(options.output);
    PartFile temp(out);

    VideoEncoder::Settings encoding;
    encoding.path = temp.path();
    encoding.format = *VideoEncoder::formatFor(options.output);
    encoding.size = options.size;
    encoding.fps = options.fps;
    encoding.fpsBase = options.fpsBase;
    encoding.quality = options.quality;
    encoding.audioBitRate = options.audioBitRate;
    encoding.level = options.level;
    encoding.lossless = options.lossless;
    encoding.threads = options.threads;
    encoding.title = showTitle(
        show,
        options.firstSlide,
        options.title.isEmpty() ? QFileInfo(options.output).completeBaseName() : options.title);
    encoding.creationTime = options.creationTime >= 0 ? options.creationTime : creationTime();
    encoding.writer = QStringLiteral("lumivue " LUMIVUE_VERSION);
    encoding.textTrack = options.subtitles.isEmpty() && anyCaption(show, options.firstSlide);
    encoding.cover = encoding.format != VideoEncoder::Webm;
    encoding.speed = options.speed;
    EncoderPipeline encoder(
        std::make_unique<VideoEncoder>(encoding), options.size, options.lossless);

    TSlidePrepForm *form = nullptr;
    auto origin = [&form]() -> std::int64_t { return form ? form->startedAt() : 0; };
    // Frame k is what the screen shows k frames after the show's start, in whole milliseconds
    // of the clock (rounded down: a slide at t is on the first frame whose time is t or later).
    const auto frameMs = [fps = std::int64_t(options.fps), base = std::int64_t(options.fpsBase)](
                             std::int64_t k) { return k * 1000 * base / fps; };
    auto device = std::make_shared<ManualAudioDevice>();
    device->setRecording(true); // the sound track, taken at every frame

    ProgressReport progress(options.progress, options.progressJson, slides);
    TimelineRecorder timeline;
    std::int64_t frame = 0; // the next frame
    std::int64_t audioSkip = -1; // frames the device played before the show started
    std::int64_t audioSent = 0;
    bool stopped = false;
    std::vector<std::int16_t> audio;
    QImage onScreen; // the last picture or transition frame presented
    // The last frame made from what is on screen (the overlay drawn on it or scaled) and what
    // it was made from.
    struct FrameSource
    {
        qint64 image = 0;
        qint64 overlay = 0;
        QRect overlayRect;
        bool operator==(const FrameSource &) const = default;
    };
    FrameSource lastSource;
    QImage lastMade;

    // The device's sound since the last frame, from the show's start on.
    auto takeAudio = [&] {
        audio.clear();
        device->take(audio);
        if (audioSkip < 0 && device->openedAt() >= 0 && form)
            audioSkip = (form->startedAt() - device->openedAt()) * VideoEncoder::SampleRate / 1000;
        if (audioSkip > 0) {
            const auto drop = std::min<std::int64_t>(
                audioSkip, std::int64_t(audio.size()) / VideoEncoder::Channels);
            audio.erase(audio.begin(), audio.begin() + drop * VideoEncoder::Channels);
            audioSkip -= drop;
        }
        audioSent += std::int64_t(audio.size()) / VideoEncoder::Channels;
    };
    auto stopShow = [&] {
        if (stopped || !form)
            return;
        stopped = true;
        form->closeNow();
    };
    // Sends 'image', with the overlay on it, as the next frame.
    auto encodeFrame = [&](QImage image) {
        const std::int64_t k = frame++;
        const SlideCanvasWidget &canvas = *form->SlideCanvas;
        if (!canvas.overlay().isNull() || image.size() != options.size) {
            // The same picture under the same overlay is the frame made last, the same buffer.
            const FrameSource source {
                image.cacheKey(), canvas.overlay().cacheKey(), canvas.overlayRect()};
            if (source == lastSource) {
                image = lastMade;
            } else {
                lastSource = source;
                if (!canvas.overlay().isNull()) {
                    image = image.copy();
                    QPainter painter(&image);
                    painter.drawImage(canvas.overlayRect(), canvas.overlay());
                }
                if (image.size() != options.size)
                    image = image.scaled(
                        options.size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                lastMade = image;
            }
        }
        timeline.captured(image);
        takeAudio();
        if (options.encoded)
            options.encoded(
                audio.data(), std::int64_t(audio.size()) / VideoEncoder::Channels, image);
        if (!encoder.push(Item {audio, image, false}))
            stopShow();
        progress.frame(k, frameMs(k));
    };
    auto capture = [&] {
        if (interrupted.load() != 0 || encoder.failed()) {
            ++frame;
            stopShow();
            return;
        }
        VideoSlidePlayer::presentAll();
        encodeFrame(onScreen.isNull() ? form->SlideCanvas->shown() : onScreen);
    };
    // The engine may move the clock past frame times in one step (the black pause before the
    // first slide is one sleep): before a new picture replaces the old, the frames due in
    // that step are taken with the old one.
    auto catchUp = [&] {
        if (!form || stopped || interrupted.load() != 0 || encoder.failed())
            return;
        const std::int64_t now = Clock::instance().now() - form->startedAt();
        while (frameMs(frame) < now && !stopped) {
            if (onScreen.isNull()) {
                onScreen = QImage(form->SlideCanvas->size(), QImage::Format_RGB32);
                onScreen.fill(Qt::black);
            }
            encodeFrame(onScreen);
        }
    };

    // Each slide's caption goes into the text track once its end is known.
    TimelineCollector shown(options.fps, options.fpsBase);
    if (encoding.textTrack) {
        shown.ended = [&encoder](const Timeline::Slide &slide) {
            if (slide.caption.isEmpty())
                return;
            const VideoEncoder::Span cue {slide.firstFrame, slide.endFrame, slide.caption};
            encoder.push(Item([cue](VideoEncoder &e) { e.addCue(cue); }));
        };
    }
    // The first slide, once it stands whole, is the cover.
    bool coverSent = !encoding.cover;
    shown.started = [&](const Timeline::Slide &) {
        if (coverSent || !form)
            return;
        coverSent = true;
        encoder.push(Item(
            [cover = form->SlideCanvas->shown().copy()](VideoEncoder &e) { e.setCover(cover); }));
    };

    Simulation::Driver driver;
    driver.waitMs = options.waitMs;
    driver.audioDevice = [device] { return device; };
    driver.nextStop = [&] { return stopped ? -1 : frameMs(frame); };
    driver.stopped = capture;
    ExportObserver observer(progress, timeline, options.progress);
    JsonEventWriter events(options.events);

    Simulation::Settings settings;
    settings.start.noLoop = true; // played once
    settings.start.start = options.firstSlide;
    settings.observers = {&observer, &shown};
    if (options.events)
        settings.observers.push_back(&events);
    settings.engine = exportEngine(frameMs, origin);
    settings.driver = driver;
    settings.attached = [&](TSlidePrepForm *f) {
        form = f;
        // A change that shows a slide (not the pause screen or the stop) begins.
        f->OnChangeStarted = [&timeline, &frame, &frameMs, f] {
            if (f->isPaused() || f->StopPending)
                return;
            // The first frame taken at or after the change (frames due earlier may still be
            // waiting to be taken, as before the first slide).
            const std::int64_t t = f->showTime();
            std::int64_t k = frame;
            while (frameMs(k) < t)
                ++k;
            timeline.changeStarted(t, k, frameMs(k));
        };
        // What the screen shows is what was presented last: a transition draws the new picture
        // on the canvas before its first frame.
        f->SlideCanvas->onPresented = [&onScreen, &catchUp, canvas = f->SlideCanvas] {
            catchUp();
            // A transition's frame is its effect's buffer, overwritten for the next one.
            onScreen = canvas->presentingFrame() ? canvas->shown().copy() : canvas->shown();
        };
    };

    Result result;
    try {
        Simulation::run(show, archive, options.script, settings);
        form = nullptr;
        if (interrupted.load() != 0)
            throw ExportError(QStringLiteral("interrupted"));
        if (encoder.failed()) {
            encoder.finish(); // throws the encoder's error
        }
        if (observer.closedAt < 0)
            throw ExportError(QStringLiteral("the show did not play to its end"));
        // The rest of the sound, then silence to the end of the last frame.
        takeAudio();
        const std::int64_t total = frame * VideoEncoder::SampleRate * options.fpsBase / options.fps;
        if (audioSent < total)
            audio.resize(audio.size() + std::size_t(total - audioSent) * VideoEncoder::Channels, 0);
        if (options.encoded)
            options.encoded(
                audio.data(), std::int64_t(audio.size()) / VideoEncoder::Channels, QImage());
        if (!encoder.push(Item {audio, {}, false}))
            encoder.finish();
        result.shown = shown.finish(frame);
        encoder.push(Item(
            [chapters = chaptersOf(result.shown)](VideoEncoder &e) { e.setChapters(chapters); }));
        encoder.finish();
        if (!options.subtitles.isEmpty()) {
            QSaveFile side(options.subtitles);
            const QByteArray text
                = result.shown.subtitles(QFileInfo(options.subtitles).suffix().toLower() == u"srt");
            if (!side.open(QIODevice::WriteOnly) || side.write(text) != text.size()
                || !side.commit())
                throw ExportError(QStringLiteral("cannot write %1: %2")
                                      .arg(options.subtitles, side.errorString()));
        }
    } catch (...) {
        progress.abandoned();
        encoder.stop();
        throw;
    }

    // Replaces an existing output in one step.
    temp.commit(out.absoluteFilePath());
    // The temporary file was private; the video gets the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(out.absoluteFilePath()).constData(), 0666 & ~mask);

    result.durationMs = observer.closedAt;
    result.frames = frame;
    result.seconds = double(realTime.nsecsElapsed()) / 1e9;
    result.timeline = timeline.finish();
    progress.finished(options.output,
                      result,
                      options.size,
                      options.fpsBase == 1
                          ? QString::number(options.fps)
                          : QString::number(double(options.fps) / options.fpsBase, 'f', 3));
    return result;
}

} // namespace Exporter
