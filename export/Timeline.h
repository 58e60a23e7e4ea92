#pragma once

#include "player/PlayerObserver.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What an export showed, slide by slide, on the file's frames: the chapters, the text track,
// the subtitle side file and the web page's cue points are made from it.
struct Timeline
{
    struct Slide
    {
        int index = 0; // 0-based, in the show
        std::int64_t startMs = 0; // show time at which the slide stood whole (its transition done)
        std::int64_t firstFrame = 0; // the first frame that shows it whole
        std::int64_t endMs = 0; // show time at which the next slide stood whole, or the close
        std::int64_t endFrame = 0; // the first frame after it
        QString caption; // the slide's own caption as drawn (tokens expanded); empty: none
        bool waited = false; // it waited for the viewer
        std::int64_t waitMs = -1; // show time at which that wait began; -1: none
    };

    int fps = 30; // frames in fpsBase seconds
    int fpsBase = 1;
    std::int64_t frames = 0; // in the file
    std::int64_t durationMs = 0; // show time of the close
    std::vector<Slide> slides;

    // Show time of frame k (whole milliseconds, rounded down, as the export samples the show).
    std::int64_t frameMs(std::int64_t k) const;
    // The first frame at or after show time 'ms'.
    std::int64_t frameAt(std::int64_t ms) const;

    // The captions as a side file: WebVTT, or SubRip when 'srt'. Slides without a caption have
    // no cue.
    QByteArray subtitles(bool srt) const;
    // A caption as a cue holds it (UTF-8): no empty lines (they end a cue), and for WebVTT the
    // characters that start markup as entities.
    static QByteArray cueText(const QString &caption, bool webvtt);
};

// Builds the timeline from the show's events.
class TimelineCollector : public PlayerObserver
{
public:
    TimelineCollector(int fps, int fpsBase);

    void slideStarted(const ShowEvent::Slide &e) override;
    void waiting(std::int64_t t) override;
    void closed(std::int64_t t) override;

    // Told each slide as it starts, and once its end is known (the next slide stands, or the
    // show closed).
    std::function<void(const Timeline::Slide &)> started;
    std::function<void(const Timeline::Slide &)> ended;

    // The timeline so far; the last slide's end is the close (or 'frames' when still open).
    Timeline finish(std::int64_t frames);

private:
    void endLast(std::int64_t t);

    Timeline m_timeline;
    bool m_open = false; // the last slide has no end yet
};
