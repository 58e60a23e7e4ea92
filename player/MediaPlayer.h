#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class Timer;

// The media player of video slides: opens a video for the show window, places it at the
// slide's rectangle, plays it with an end notification, pauses, resumes and closes.
class TMediaPlayer
{
public:
    enum Mode { mpNotReady, mpStopped, mpPlaying, mpPaused };

    virtual ~TMediaPlayer();

    QString FileName;
    QWidget *Display = nullptr;
    // When set, the end of playing is reported through OnNotify.
    bool Notify = false;
    // Kept for callers that set it before closing; closing never waits here.
    bool Wait = false;
    std::function<void()> OnNotify;

    virtual bool Open() = 0;
    virtual void SetDisplayRect(const QRect &rect) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Close() = 0;
    virtual Mode mode() const = 0;

    using Factory = std::function<std::unique_ptr<TMediaPlayer>()>;
    // The player 'factory' makes (the export's) or, without one, the player for this program:
    // libmpv on a real clock when available, else the clock player.
    static std::unique_ptr<TMediaPlayer> create(const Factory &factory = {});
};

// A player that shows nothing by itself (the composed first frame stays on screen) and reports
// the end after the video's length on the Clock. Serves the manual clock of tests and
// simulations, and systems without a video library.
class ClockMediaPlayer : public TMediaPlayer
{
public:
    ClockMediaPlayer();
    ~ClockMediaPlayer() override;

    bool Open() override;
    void SetDisplayRect(const QRect &) override { } // it draws nothing
    void Play() override;
    void Pause() override;
    void Resume() override;
    void Close() override;
    Mode mode() const override { return m_mode; }

    // The length of the open video in milliseconds.
    std::int64_t length() const { return m_length; }
    // Milliseconds played so far (0 when nothing is open).
    std::int64_t position() const;

    // The length of a video file in milliseconds (FFmpeg), or -1 when it cannot be read.
    static std::int64_t videoLength(const QString &fileName);

private:
    void arm();

    Mode m_mode = mpNotReady;
    std::int64_t m_length = 0;
    std::int64_t m_position = 0; // played so far, while paused
    std::int64_t m_startedAt = 0; // clock time of the last start or resume
    std::unique_ptr<Timer> m_timer;
};
