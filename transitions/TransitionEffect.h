#pragma once

#include "document/TransitionUnit.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class ImageControl;

// Options of the second pass of a two-pass effect: old picture -> intermediate -> new picture.
class TTEPass2OptionsType
{
public:
    bool DistributedTime = true; // kept for the record: two passes always share Milliseconds
    bool Reversed = false; // the second pass runs backwards
    TColor SolidColor = clBlack; // 0x00BBGGRR
    bool UseSolidColor = true; // intermediate is SolidColor; otherwise a half blend of both
};

// Asked between frames; setting 'abort' stops the effect (the new picture is shown at once).
using TAbortQuery = std::function<void(bool &abort)>;

// The base of the effect classes. An effect renders any frame of its run deterministically from
// the progress (RenderFrame), and runs on an image control timed by the Clock (Prepare, Run,
// Release).
class TTransitionEffect
{
public:
    TTransitionEffect();
    virtual ~TTransitionEffect();
    TTransitionEffect(const TTransitionEffect &) = delete;
    TTransitionEffect &operator=(const TTransitionEffect &) = delete;

    std::int32_t Milliseconds = 3000;
    TTEPassSettingType PassSetting = teOnePass;
    std::unique_ptr<TTEPass2OptionsType> Pass2Options;
    TAbortQuery OnAbortQuery;

    // Whether the effect can run a second pass.
    virtual bool supportsPass2() const { return true; }

    // Records what 'image' shows now as the old picture for a run over 'rect' (its client
    // rectangle). Not ready when the rectangle is empty or the control holds no picture yet.
    bool Prepare(ImageControl &image, const QRect &rect);
    // Animates from the recorded picture to the control's picture within the running time,
    // asking OnAbortQuery before every frame; always ends with the control's picture shown.
    // Frames are timed by Clock::instance() inside a nested event loop.
    void Run();
    // Forgets the recorded picture and the precomputed data; tells the control.
    void Release();

    // Whether the run has two passes (teTwoPasses; palette-dependent is one pass on our
    // 32-bit frames).
    bool twoPasses() const { return PassSetting == teTwoPasses && supportsPass2(); }
    // The whole running time: Milliseconds, for one pass or two (half each).
    virtual std::int64_t totalMilliseconds() const;

    // Renders the frame at 't' (0 = start, 1 = end of the whole run, both passes) from 'from' to
    // 'to' into 'out'. 'to' must have the size of 'from'; 'out' is reallocated when its size or
    // format does not fit. Frames at 0 equal 'from', at 1 equal 'to'.
    void RenderFrame(const QImage &from, const QImage &to, double t, QImage &out);

    // Makes the per-size data for runs over 'size' ahead of time (Prepare then skips it), so
    // that a slide change can start with its first frame.
    void precompute(QSize size);

    // Threads that render a frame (default: the available cores).
    static void setThreadCount(int count);
    static int threadCount();

    // Time between frames of a run.
    static constexpr int FrameInterval = 16;

    // Where the frames of a run fall: by default every FrameInterval ms from its start. A
    // schedule gives the clock time of the next frame after 'now' instead (an export renders one
    // frame at each of its own frame times). Empty: the default.
    using FrameSchedule = std::function<std::int64_t(std::int64_t now)>;
    void setFrameSchedule(FrameSchedule schedule) { m_frameSchedule = std::move(schedule); }

protected:
    // Precomputes what frames of 'size' need; called before the first frame of a size.
    virtual void setup(QSize size);
    // One pass from 'from' to 'to' at progress 'p' (0..1). All three images have one size and
    // the format Format_RGB32 or Format_ARGB32_Premultiplied.
    virtual void render(const QImage &from, const QImage &to, double p, QImage &out) = 0;

private:
    const QImage &intermediate(const QImage &from, const QImage &to);

    ImageControl *m_image = nullptr;
    QImage m_old;
    QSize m_setupSize;
    QImage m_mid;
    std::int64_t m_midKey = -1;
    QImage m_frame;
    FrameSchedule m_frameSchedule;
};

// Converts 'image' to size 'size' and to the frame format (Format_RGB32 when opaque, otherwise
// Format_ARGB32_Premultiplied); areas outside the picture are black.
QImage toFrameFormat(const QImage &image, QSize size, QImage::Format format);
