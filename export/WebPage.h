#pragma once

#include "export/Exporter.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TSlideShow;
class TZipMaster;

// The show as a web page: the exported video (.webm and .mp4, the browser picks) under the page's
// own small script, which steps through the slides by the export's timeline (next, back, pause,
// Go To Slide, waits for the viewer), with the captions as a text track and full screen on
// request. The page carries a strict Content-Security-Policy: no inline code or style unless its
// hash is named, nothing loaded from elsewhere.
namespace WebPage {

// True for an output the page is written to (a name ending in .html or .htm).
bool isPageName(const QString &output);

struct Options
{
    // One .html with the videos, captions, thumbnails, script and style inside as data URLs;
    // otherwise they are files beside the page, named after it (NAME.webm, NAME.mp4,
    // NAME.vtt, NAME.cues.json, NAME.js, NAME.css, NAME-N.jpg).
    bool singleFile = false;
    QString title; // empty: run() takes the show's first fixed caption, else the page's name
};

// What the page is made of, given the exported videos and their timeline.
struct Content
{
    QString page; // the .html file to write
    QString webmFile; // the two videos as exported (beside the page unless it is one file)
    QString mp4File;
    std::vector<Exporter::TimelineSlide> timeline;
    std::int64_t durationMs = 0;
    std::int64_t frames = 0;
    double fps = 30; // frames a second
    std::int64_t waitMs = 0;
    QSize size;
};

// The captions as WebVTT: each slide's caption for its time on screen (from its change to the
// next one's); slides without caption have no cue.
QByteArray webVtt(const Content &content);

// The cue points as JSON; 'thumbs' names each slide's picture (a file name or a data URL).
QByteArray cuesJson(const Content &content, const QStringList &thumbs);

// Writes the page (and the files beside it); each file is written under a temporary name and
// renamed. Throws ExportError.
void writePage(const Content &content, const Options &options);

// Exports 'show' as the page named by options.output: the show is exported twice by the engine
// (VP9 + Opus, then H.264 + AAC), then the page is written. Throws ExportError.
Exporter::Result
run(TSlideShow &show, TZipMaster *archive, const Exporter::Options &options, const Options &page);

} // namespace WebPage
