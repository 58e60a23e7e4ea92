/*
 * Maps show time to frame numbers and back, collects the slides from the show's events, and writes
 * their captions as subtitle cues. In TimelineCollector a slide is open from slideStarted() until
 * the next slideStarted(), closed() or finish() ends it through endLast(), so consecutive slides
 * share one boundary frame. finish() then trims the ends to the number of frames it is given, and
 * subtitles() leaves out slides with no frames of their own.
 */
#include "export/Timeline.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

std::int64_t Timeline::frameMs(std::int64_t k) const
{
    return k * 1000 * fpsBase / fps;
}

std::int64_t Timeline::frameAt(std::int64_t ms) const
{
    // The least k with k * 1000 * base / fps >= ms: ms * fps / (1000 * base) rounded up.
    if (ms <= 0)
        return 0;
    // Rounding up undoes the rounding down in frameMs(): at 30 fps frame 1 is at 33 ms, and (990 +
    // 999) / 1000 gives 1 again, while 34 ms gives 2.
    const std::int64_t unit = 1000 * std::int64_t(fpsBase);
    return (ms * fps + unit - 1) / unit;
}

namespace {

// h:mm:ss.mmm (WebVTT) or hh:mm:ss,mmm (SubRip).
QByteArray cueTime(std::int64_t ms, bool srt)
{
    ms = std::max<std::int64_t>(ms, 0);
    const std::int64_t hours = ms / 3600000;
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int millis = int(ms % 1000);
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(srt ? ',' : '.'))
        .arg(millis, 3, 10, QLatin1Char('0'))
        .toLatin1();
}

} // namespace

QByteArray Timeline::cueText(const QString &caption, bool webvtt)
{
    QStringList lines;
    for (const QString &line : caption.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    QString text = lines.join(u'\n');
    if (webvtt) {
        // The ampersand goes first, or the ones in the entities added below would be escaped
        // again.
        text.replace(u'&', QLatin1String("&amp;"));
        text.replace(u'<', QLatin1String("&lt;"));
        text.replace(u'>', QLatin1String("&gt;"));
    }
    return text.toUtf8();
}

QByteArray Timeline::subtitles(bool srt) const
{
    QByteArray out = srt ? QByteArray() : QByteArray("WEBVTT\n\n");
    int number = 0;
    for (const Slide &slide : slides) {
        const QByteArray text = cueText(slide.caption, !srt);
        if (text.isEmpty() || slide.endFrame <= slide.firstFrame)
            continue;
        // Counted after the skip, so SubRip numbers run from 1 without gaps.
        ++number;
        if (srt)
            out += QByteArray::number(number) + '\n';
        out += cueTime(frameMs(slide.firstFrame), srt) + " --> "
            + cueTime(frameMs(slide.endFrame), srt) + '\n' + text + "\n\n";
    }
    return out;
}

TimelineCollector::TimelineCollector(int fps, int fpsBase)
{
    m_timeline.fps = fps;
    m_timeline.fpsBase = fpsBase;
}

void TimelineCollector::endLast(std::int64_t t)
{
    if (!m_open)
        return;
    m_open = false;
    Timeline::Slide &last = m_timeline.slides.back();
    last.endMs = t;
    last.endFrame = m_timeline.frameAt(t);
    if (ended)
        ended(last);
}

void TimelineCollector::slideStarted(const ShowEvent::Slide &e)
{
    // The old slide must be ended while it is still the last in the list.
    endLast(e.t);
    Timeline::Slide slide;
    slide.index = e.index;
    slide.startMs = e.t;
    slide.firstFrame = m_timeline.frameAt(e.t);
    slide.caption = e.caption;
    m_timeline.slides.push_back(slide);
    m_open = true;
    if (started)
        started(m_timeline.slides.back());
}

void TimelineCollector::waiting(std::int64_t t)
{
    if (!m_open)
        return;
    Timeline::Slide &slide = m_timeline.slides.back();
    // If a slide waits more than once, the first time is kept.
    if (!slide.waited) {
        slide.waited = true;
        slide.waitMs = t;
    }
}

void TimelineCollector::closed(std::int64_t t)
{
    m_timeline.durationMs = t;
    endLast(t);
}

Timeline TimelineCollector::finish(std::int64_t frames)
{
    if (m_open)
        endLast(m_timeline.frameMs(frames));
    m_timeline.frames = frames;
    // A show closed at 10010 ms ends at frame 301 for 30 fps; with 300 frames in the file the end
    // becomes 300.
    for (Timeline::Slide &slide : m_timeline.slides)
        slide.endFrame = std::min(slide.endFrame, frames);
    return m_timeline;
}
