/*
 * Plays a timed transition from the picture an ImageControl showed earlier to the one it shows
 * now. Prepare() keeps the old picture, Run() then reads the new one and steps through frames in a
 * local event loop, and Release() drops the images and tells the control that the transition has
 * ended. RenderFrame() brings both pictures to one size and format and calls render() once per
 * frame, going through an intermediate picture when there are two passes.
 */
#include "transitions/TransitionEffect.h"

#include "base/Clock.h"
#include "base/Cores.h"
#include "transitions/ImageControl.h"
#include "transitions/PixelOps.h"

#include <QEventLoop>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace {

std::atomic<int> configuredThreads {0};

// Both results have 32 bits per pixel, which the row helpers rely on. A null image counts as
// opaque.
QImage::Format frameFormat(const QImage &a, const QImage &b)
{
    auto opaque = [](const QImage &i) { return i.isNull() || !i.hasAlphaChannel(); };
    return opaque(a) && opaque(b) ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
}

} // namespace

// Never scales: a picture of another size is placed at the top left, cut off or surrounded by
// black.
QImage toFrameFormat(const QImage &image, QSize size, QImage::Format format)
{
    if (image.size() == size && image.format() == format)
        return image;
    if (image.size() == size)
        return image.convertToFormat(format);
    QImage result(size, format);
    result.fill(Qt::black);
    if (!image.isNull()) {
        QPainter painter(&result);
        // Source mode copies the alpha too, instead of blending the picture over the black fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image);
    }
    return result;
}

TTransitionEffect::TTransitionEffect() = default;

TTransitionEffect::~TTransitionEffect()
{
    if (m_image)
        Release();
}

void TTransitionEffect::setThreadCount(int count)
{
    configuredThreads = std::max(0, count);
}

int TTransitionEffect::threadCount()
{
    // Read once, so the test and the returned value agree if another thread changes the setting.
    // Zero means one thread per usable core.
    const int n = configuredThreads;
    if (n > 0)
        return n;
    return usableCores();
}

void TTransitionEffect::setup(QSize) { }

std::int64_t TTransitionEffect::totalMilliseconds() const
{
    // An effect runs within Milliseconds however many passes it has, so that slide times and
    // the sound positions computed for going back hold. Two passes share the time evenly, half
    // each, whether or not DistributedTime is set (it is kept, and read from the show, but
    // no longer doubles the run).
    return std::max<std::int32_t>(0, Milliseconds);
}

// On false the control is still held and has been told of the start, so Release() is still due;
// m_old stays null and Run() does nothing.
bool TTransitionEffect::Prepare(ImageControl &image, const QRect &rect)
{
    if (m_image)
        Release();
    m_image = &image;
    image.transitionStarted();
    const QImage current = image.picture();
    if (rect.isEmpty() || current.isNull())
        return false;
    // The whole picture is taken as it is (shared, not copied).
    const QImage old = rect == current.rect() ? current : current.copy(rect);
    m_old = toFrameFormat(old, rect.size(), frameFormat(current, current));
    // The per-size data is made now unless it was made ahead, so that the run starts with its
    // first frame.
    if (m_setupSize != rect.size())
        precompute(rect.size());
    return true;
}

void TTransitionEffect::precompute(QSize size)
{
    setup(size);
    m_setupSize = size;
}

void TTransitionEffect::Release()
{
    m_old = QImage();
    m_mid = QImage();
    m_midKey = -1;
    m_frame = QImage();
    // Forgetting the size forces a new setup, so precompute() only helps when called after the
    // Release() of the previous run.
    m_setupSize = QSize();
    // m_image is cleared before the call, so a repeated Release() does not report the end twice.
    if (ImageControl *image = std::exchange(m_image, nullptr))
        image->transitionEnded();
}

// The result refers to m_mid and is valid until the next call or Release().
const QImage &TTransitionEffect::intermediate(const QImage &from, const QImage &to)
{
    const TTEPass2OptionsType defaults;
    const TTEPass2OptionsType &o = Pass2Options ? *Pass2Options : defaults;
    // The picture is rebuilt only when size, format or key change; the key is the colour itself or
    // a mix of both images' cache keys.
    const std::int64_t key = o.UseSolidColor ? std::int64_t(o.SolidColor & 0xFFFFFF)
                                             : std::int64_t(from.cacheKey() ^ (to.cacheKey() << 1));
    if (m_mid.size() == from.size() && m_mid.format() == from.format() && m_midKey == key)
        return m_mid;
    m_mid = QImage(from.size(), from.format());
    if (o.UseSolidColor) {
        const TColor c = o.SolidColor;
        // Red is in the lowest byte: 0x0000FF gives qRgb(255, 0, 0).
        m_mid.fill(qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    } else {
        Pixels::parallelRows(
            from.height(),
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const std::uint32_t *a = Pixels::row(from, y);
                    const std::uint32_t *b = Pixels::row(to, y);
                    std::uint32_t *m = Pixels::row(m_mid, y);
                    for (int x = 0; x < from.width(); ++x)
                        m[x] = Pixels::lerp(a[x], b[x], 128);
                }
            },
            from.width());
    }
    m_midKey = key;
    return m_mid;
}

void TTransitionEffect::RenderFrame(const QImage &from, const QImage &to, double t, QImage &out)
{
    const QImage::Format format = frameFormat(from, to);
    const QImage a = toFrameFormat(from, from.size(), format);
    const QImage b = toFrameFormat(to, from.size(), format);
    // The caller's buffer is reused from frame to frame while it still fits.
    if (out.size() != a.size() || out.format() != format)
        out = QImage(a.size(), format);
    if (a.isNull())
        return;
    if (m_setupSize != a.size()) {
        setup(a.size());
        m_setupSize = a.size();
    }
    t = std::clamp(t, 0.0, 1.0);
    if (!twoPasses()) {
        render(a, b, t, out);
        return;
    }
    const QImage &mid = intermediate(a, b);
    // Each half of t is stretched to 0..1, so t = 0.75 is the middle of the second pass. Reversed
    // plays that pass from b to mid backwards, from 1 down to 0, and so still ends on b.
    if (t < 0.5)
        render(a, mid, t * 2, out);
    else if (Pass2Options && Pass2Options->Reversed)
        render(b, mid, 1.0 - (t - 0.5) * 2, out);
    else
        render(mid, b, (t - 0.5) * 2, out);
}

void TTransitionEffect::Run()
{
    if (!m_image || m_old.isNull())
        return;
    ImageControl &image = *m_image;
    // The picture is read again here, so the new one must be set between Prepare() and Run().
    const QImage target
        = toFrameFormat(image.picture(), m_old.size(), frameFormat(m_old, image.picture()));
    Clock &clock = Clock::instance();
    const std::int64_t total = totalMilliseconds();
    const std::int64_t start = clock.now();
    std::unique_ptr<Timer> timer(clock.createTimer());
    timer->setSingleShot(true);
    QEventLoop loop;
    bool finished = false;
    std::exception_ptr error;

    auto finish = [&] {
        finished = true;
        image.presentPicture();
        loop.quit();
    };
    auto step = [&] {
        try {
            bool abort = false;
            if (OnAbortQuery)
                OnAbortQuery(abort);
            const std::int64_t elapsed = clock.now() - start;
            // A total of 0 ends here at once, before the division by total below.
            if (abort || elapsed >= total) {
                finish();
                return;
            }
            RenderFrame(m_old, target, double(elapsed) / double(total), m_frame);
            image.presentFrame(m_frame);
            // Frames sit on a fixed grid from the start; the last tick falls on the end.
            const std::int64_t next = m_frameSchedule
                ? std::min(total, std::max(elapsed + 1, m_frameSchedule(clock.now()) - start))
                : std::min(total, (elapsed / FrameInterval + 1) * FrameInterval);
            // The clock is read again since rendering took time; a tick already overdue fires with
            // no delay.
            timer->start(static_cast<int>(std::max<std::int64_t>(0, start + next - clock.now())));
        } catch (...) {
            // Exceptions must not pass through the Qt event loop, so the error is kept and
            // rethrown after the loop has ended.
            error = std::current_exception();
            finish();
        }
    };
    QObject::connect(timer.get(), &Timer::timeout, &loop, step);
    step();
    // The first step may already have finished, and a quit() before exec() has no effect, so the
    // loop would not end.
    if (!finished)
        loop.exec();
    timer.reset();
    if (error)
        std::rethrow_exception(error);
}
