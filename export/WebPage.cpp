/*
 * Turns a show into a web page in two stages. run() exports the show twice, compares the two
 * timelines and gathers paths, timeline and timing in a Content. writePage() then makes the
 * captions (webVtt) and the cue points (cuesJson) from that Content and fills the placeholders of
 * the page.html template. With singleFile everything goes into the page as text and data URLs;
 * otherwise the parts are written beside it first and the page last, so it does not appear before
 * the files it names. Failures are thrown as ExportError.
 */
#include "export/WebPage.h"

#include "document/SlideShow.h"
#include "render/CaptionText.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

// Stands outside the namespace on purpose: Q_INIT_RESOURCE declares the resource's init function
// where it is used, so inside WebPage the linker would look for a function of that name in WebPage
// and not find it.
static void initPageResources()
{
    Q_INIT_RESOURCE(webpage);
}

namespace WebPage {

namespace {

QByteArray resource(const char *name)
{
    // Registered on each call, so no caller has to do it first; without the registration a
    // resource linked in from a static library may not be found.
    initPageResources();
    QFile file(QStringLiteral(":/lumivue/web/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw ExportError(QStringLiteral("the page template %1 is missing").arg(name));
    return file.readAll();
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// "HH:MM:SS.mmm"
QString vttTime(std::int64_t ms)
{
    // A negative time would put minus signs into the fields below, so it counts as 0. Example:
    // 3725042 ms gives 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 42 ms,
    // "01:02:05.042". Hours are not wrapped; 100 hours take three digits.
    ms = std::max<std::int64_t>(ms, 0);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

// Base64 is plain ASCII without quotes, "<" or "&", so the result can stand in an HTML attribute
// unescaped. It makes four characters of every three bytes, so an embedded video grows by a third.
QString dataUrl(const char *type, const QByteArray &bytes)
{
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(type))
        + QString::fromLatin1(bytes.toBase64());
}

// The browser hashes the exact text between the tags and compares it with this value; the single
// quotes belong to the policy's syntax. One byte of difference and the script or style is refused.
QString cspHash(const QByteArray &text)
{
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64()));
}

QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the picture is brought to a format without an alpha channel
    // first.
    image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // The tests run in order: a failed open or a short write skips commit(), and QSaveFile then
    // drops its temporary file, leaving what stood at 'path' before as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ExportError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ExportError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// A caption's text on one line of a cue: no blank lines (they end a cue), no "-->".
QString cueText(const QString &caption)
{
    QStringList lines;
    for (const QString &line : caption.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        // Trimming comes before the test, so a line of spaces counts as blank too.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    // The caption keeps its line breaks: "A", "", " B " becomes the two lines "A" and "B". A
    // caption of blank lines only gives an empty text, which webVtt() takes as no cue.
    QString text = lines.join(u'\n');
    // "&" has to go first: after the others it would escape their results again, turning "&lt;"
    // into "&amp;lt;". Replacing ">" is what keeps "-->" out of the text.
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

} // namespace

bool isPageName(const QString &output)
{
    // Only the ending of the name counts: "Trip.HTML" is a page, "trip.html.mp4" is not.
    return output.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive)
        || output.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive);
}

QByteArray webVtt(const Content &content)
{
    QString vtt = QStringLiteral("WEBVTT\n");
    const auto &slides = content.timeline;
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const QString text = cueText(slides[i].caption);
        if (text.isEmpty())
            continue;
        const std::int64_t from = slides[i].startMs;
        // The last slide has no next change, so its cue ends with the video. With starts at 0,
        // 4000 and 9000 and a duration of 12000, the cues end at 4000, 9000 and 12000.
        const std::int64_t to = i + 1 < slides.size() ? slides[i + 1].startMs : content.durationMs;
        // WebVTT wants a cue to end after it starts, so a slide with no time on screen gets none.
        if (to <= from)
            continue;
        // The number is the place in the timeline counted from 1, and skipped slides leave a gap.
        // The leading line feed makes the blank line between cues. The caption goes in with the
        // last arg() call, so a "%1" inside it is not taken for a place marker.
        vtt += QStringLiteral("\nslide-%1\n%2 --> %3\n%4\n")
                   .arg(i + 1)
                   .arg(vttTime(from), vttTime(to), text);
    }
    return vtt.toUtf8();
}

QByteArray cuesJson(const Content &content, const QStringList &thumbs)
{
    QJsonArray slides;
    for (std::size_t i = 0; i < content.timeline.size(); ++i) {
        const Exporter::TimelineSlide &s = content.timeline[i];
        // The qint64 casts pick one QJsonValue constructor; where std::int64_t is a plain long,
        // the call would be ambiguous without them.
        QJsonObject slide {{QStringLiteral("index"), s.index},
                           {QStringLiteral("startMs"), qint64(s.startMs)},
                           {QStringLiteral("firstFrame"), qint64(s.firstFrame)},
                           {QStringLiteral("firstFrameMs"), qint64(s.firstFrameMs)},
                           {QStringLiteral("shownMs"), qint64(s.shownMs)},
                           {QStringLiteral("waits"), s.waits},
                           {QStringLiteral("caption"), s.caption},
                           {QStringLiteral("file"), s.file}};
        // These two keys exist only for a slide that waits, so a reader of the JSON must test
        // "waits" first.
        if (s.waits) {
            slide.insert(QStringLiteral("waitAtMs"), qint64(s.waitAtMs));
            slide.insert(QStringLiteral("holdMs"), qint64(content.waitMs));
        }
        // 'thumbs' runs parallel to the timeline but may be shorter or hold empty names; such a
        // slide gets none of the three thumb keys. The size is that of the still, which jpeg()
        // does not scale.
        if (qsizetype(i) < thumbs.size() && !thumbs[qsizetype(i)].isEmpty()) {
            slide.insert(QStringLiteral("thumb"), thumbs[qsizetype(i)]);
            slide.insert(QStringLiteral("thumbWidth"), s.still.width());
            slide.insert(QStringLiteral("thumbHeight"), s.still.height());
        }
        slides.append(slide);
    }
    const QJsonObject cues {{QStringLiteral("fps"), content.fps},
                            {QStringLiteral("frames"), qint64(content.frames)},
                            {QStringLiteral("durationMs"), qint64(content.durationMs)},
                            {QStringLiteral("waitMs"), qint64(content.waitMs)},
                            {QStringLiteral("width"), content.size.width()},
                            {QStringLiteral("height"), content.size.height()},
                            {QStringLiteral("slides"), slides}};
    return QJsonDocument(cues).toJson(QJsonDocument::Compact);
}

void writePage(const Content &content, const Options &options)
{
    const QFileInfo out(content.page);
    const QDir dir = out.absoluteDir();
    // Only the last ending is cut, so "trip.2024.html" gives "trip.2024". run() names the videos
    // by the same rule, and the two must stay alike for all the files to share one name.
    const QString base = out.completeBaseName();
    const QString title = options.title.isEmpty() ? base : options.title;
    // Script and style are read before anything is written, so if one is missing this throws with
    // the folder untouched.
    const QByteArray script = resource("page.js");
    const QByteArray style = resource("page.css");
    const QByteArray vtt = webVtt(content);

    QString csp, styleTag, scriptTag, sources, track, cuesBlock, cuesUrl;
    QStringList thumbs;
    if (options.singleFile) {
        // A slide without a still adds an empty string, not nothing, so that each entry keeps the
        // index of its slide.
        for (const Exporter::TimelineSlide &s : content.timeline)
            thumbs << (s.still.isNull() ? QString() : dataUrl("image/jpeg", jpeg(s.still)));
        // Inside the data block no "<" may stand ("</script>" would end it, "<!--" change how
        // it is read); outside strings JSON has none, inside them "\u003c" is the same text.
        QString cues = QString::fromUtf8(cuesJson(content, thumbs));
        cues.replace(u'<', QStringLiteral("\\u003c"));
        cuesBlock = QStringLiteral("<script type=\"application/json\" id=\"lumivue-cues\">") + cues
            + QStringLiteral("</script>");
        // Script and style are allowed by their hashes alone, which are taken from the file's
        // bytes. Those must come through the conversion to QString and back and the browser's
        // reading unchanged: valid UTF-8, no byte order mark, LF line ends. The JSON block is data
        // that is never run and needs no hash.
        csp = QStringLiteral("default-src 'none'; script-src %1; style-src %2; img-src data:; "
                             "media-src data:; base-uri 'none'; form-action 'none'")
                  .arg(cspHash(script), cspHash(style));
        styleTag
            = QStringLiteral("<style>") + QString::fromUtf8(style) + QStringLiteral("</style>");
        scriptTag
            = QStringLiteral("<script>") + QString::fromUtf8(script) + QStringLiteral("</script>");
        // The browser takes the first source it can play, so the WebM is preferred and the MP4 is
        // the fallback. Both videos are held in memory as text here.
        sources = QStringLiteral("<source src=\"%1\" type=\"video/webm\">\n"
                                 "<source src=\"%2\" type=\"video/mp4\">")
                      .arg(dataUrl("video/webm", readFile(content.webmFile)),
                           dataUrl("video/mp4", readFile(content.mp4File)));
        track = QStringLiteral(
                    "<track kind=\"captions\" label=\"Captions\" srclang=\"en\" src=\"%1\">")
                    .arg(dataUrl("text/vtt", vtt));
    } else {
        auto beside = [&](const QString &suffix) { return base + suffix; };
        for (std::size_t i = 0; i < content.timeline.size(); ++i) {
            const QImage &still = content.timeline[i].still;
            if (still.isNull()) {
                thumbs << QString();
                continue;
            }
            // Numbered by place in the timeline, not by the slide's own index, so a slide shown
            // twice gets two pictures and one without a still leaves a gap. The number goes in
            // before the base is joined on, so a "%1" in the page's name stays as it is.
            const QString name = beside(QStringLiteral("-%1.jpg").arg(i + 1));
            writeFile(dir.filePath(name), jpeg(still));
            thumbs << name;
        }
        // Has to follow the loop, since the JSON lists the picture names collected there. They
        // stand in it as plain file names; only names put into the HTML are percent-encoded.
        writeFile(dir.filePath(beside(QStringLiteral(".cues.json"))), cuesJson(content, thumbs));
        writeFile(dir.filePath(beside(QStringLiteral(".vtt"))), vtt);
        writeFile(dir.filePath(beside(QStringLiteral(".js"))), script);
        writeFile(dir.filePath(beside(QStringLiteral(".css"))), style);
        // Nothing is inline here, so no hashes are needed. connect-src lets a script request the
        // cue file, which the single page carries inside itself instead.
        csp = QStringLiteral("default-src 'none'; script-src 'self'; style-src 'self'; "
                             "img-src 'self'; media-src 'self'; connect-src 'self'; "
                             "base-uri 'none'; form-action 'none'");
        auto url = [](const QString &name) {
            // Without the encoding a "#" or "?" in the name would cut the address short: "Trip
            // #2.css" becomes "Trip%20%232.css". It is meant for bare names, as a "/" would be
            // encoded too.
            return QString::fromUtf8(QUrl::toPercentEncoding(name)).toHtmlEscaped();
        };
        styleTag = QStringLiteral("<link rel=\"stylesheet\" href=\"%1\">")
                       .arg(url(beside(QStringLiteral(".css"))));
        scriptTag = QStringLiteral("<script src=\"%1\"></script>")
                        .arg(url(beside(QStringLiteral(".js"))));
        sources = QStringLiteral("<source src=\"%1\" type=\"video/webm\">\n"
                                 "<source src=\"%2\" type=\"video/mp4\">")
                      .arg(url(QFileInfo(content.webmFile).fileName()),
                           url(QFileInfo(content.mp4File).fileName()));
        track = QStringLiteral(
                    "<track kind=\"captions\" label=\"Captions\" srclang=\"en\" src=\"%1\">")
                    .arg(url(beside(QStringLiteral(".vtt"))));
        cuesUrl = url(beside(QStringLiteral(".cues.json")));
    }

    // The first slide is the page's icon (without one the browser asks for /favicon.ico).
    const QString icon = thumbs.isEmpty() || thumbs.first().isEmpty()
        ? QString()
        : QStringLiteral("<link rel=\"icon\" href=\"%1\">")
              .arg(options.singleFile ? thumbs.first()
                                      : QString::fromUtf8(QUrl::toPercentEncoding(thumbs.first())));
    QString page = QString::fromUtf8(resource("page.html"));
    // Each placeholder is replaced once, in this order, so inserted text is never read again.
    const std::pair<const char *, QString> fields[] = {
        {"@CSP@", csp},
        {"@TITLE@", htmlEscaped(title)},
        {"@ICON@", icon},
        {"@STYLE@", styleTag},
        {"@CUESURL@", cuesUrl},
        {"@TITLE@", htmlEscaped(title)},
        {"@WIDTH@", QString::number(content.size.width())},
        {"@HEIGHT@", QString::number(content.size.height())},
        {"@SOURCES@", sources},
        {"@TRACK@", track},
        {"@CUES@", cuesBlock},
        {"@SCRIPT@", scriptTag},
    };
    qsizetype from = 0;
    for (const auto &[name, value] : fields) {
        // The search starts after the last insertion, so 'fields' must list the placeholders in
        // the order they have in the template, with @TITLE@ twice because it occurs twice. One
        // that stands too early is not found and ends in the error below.
        const qsizetype at = page.indexOf(QLatin1String(name), from);
        if (at < 0)
            throw ExportError(QStringLiteral("the page template has no %1").arg(name));
        page.replace(at, qsizetype(std::strlen(name)), value);
        // Steps over the inserted text: a 7-character @TITLE@ at 100 replaced by 40 characters
        // moves 'from' to 140. A title that itself reads "@SCRIPT@" therefore stays a title.
        from = at + value.size();
    }
    writeFile(content.page, page.toUtf8());
}

Exporter::Result
run(TSlideShow &show, TZipMaster *archive, const Exporter::Options &options, const Options &page)
{
    const QFileInfo out(options.output);
    // The folder is not created; this and the next test refuse a bad output before the two exports
    // start.
    if (!out.absoluteDir().exists())
        throw ExportError(QStringLiteral("no such folder: %1").arg(out.absolutePath()));
    if (out.isDir())
        throw ExportError(QStringLiteral("%1 is a folder").arg(options.output));
    const QString base = out.completeBaseName();

    // The videos are made in a folder of their own beside the page and moved beside it at the
    // end (one file: removed with the folder), so a failed export leaves nothing behind.
    QTemporaryDir work(
        out.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(out.fileName())));
    // Making the folder also shows that the target folder can be written to. Being beside the page
    // keeps it on the same file system, which std::rename() needs.
    if (!work.isValid())
        throw ExportError(
            QStringLiteral("cannot write in %1: %2").arg(out.absolutePath(), work.errorString()));
    const QDir videos(work.path());

    Content content;
    content.page = out.absoluteFilePath();
    content.webmFile = videos.filePath(base + QStringLiteral(".webm"));
    content.mp4File = videos.filePath(base + QStringLiteral(".mp4"));

    // A copy of the caller's options in which only the output name changes, so both videos get the
    // same size, frame rate and waits.
    Exporter::Options each = options;
    each.output = content.webmFile;
    const Exporter::Result webm = Exporter::run(show, archive, each);
    each.output = content.mp4File;
    Exporter::Result result = Exporter::run(show, archive, each);
    // The engine plays a show the same way each time; a page whose two videos disagreed would
    // jump to different places in different browsers.
    bool same = webm.frames == result.frames && webm.timeline.size() == result.timeline.size();
    // 'same' starts with equal sizes and is tested before each step, so neither timeline is read
    // past its end, and the loop stops at the first difference. Captions and stills are not
    // compared.
    for (std::size_t i = 0; same && i < webm.timeline.size(); ++i)
        same = webm.timeline[i].startMs == result.timeline[i].startMs
            && webm.timeline[i].index == result.timeline[i].index;
    if (!same)
        throw ExportError(QStringLiteral("the two videos of the page came out different"));

    if (!page.singleFile) {
        // Goes through pointers so that the paths in 'content' follow the files; writePage() takes
        // the names for the page's sources from them. For a single file the videos stay in 'work',
        // which must live until writePage() has read them.
        for (QString *video : {&content.webmFile, &content.mp4File}) {
            const QString target = out.absoluteDir().filePath(QFileInfo(*video).fileName());
            // std::rename() replaces a video left by an earlier export on POSIX systems, where
            // QFile::rename() would refuse.
            if (std::rename(QFile::encodeName(*video).constData(),
                            QFile::encodeName(target).constData())
                != 0)
                throw ExportError(QStringLiteral("cannot write %1: %2")
                                      .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
            *video = target;
        }
    }
    content.timeline = result.timeline;
    // The title: the show's first fixed caption without tokens (they change per slide), else
    // the page's name.
    Options named = page;
    for (const TCaption &fixed : show.StyleSheet.FixedCaptions) {
        const QString text = GetText(fixed).simplified();
        // The first fitting caption wins, and a title the caller gave is kept because it is not
        // empty. If none fits, the title stays empty and writePage() uses the page's name.
        if (named.title.isEmpty() && !text.contains(u'\u00ab'))
            named.title = text;
    }
    content.durationMs = result.durationMs;
    content.frames = result.frames;
    // The rate is a fraction: 30000 over 1001 gives about 29.97. A base below 1 counts as 1, which
    // rules out a division by zero.
    content.fps = double(options.fps) / std::max(options.fpsBase, 1);
    content.waitMs = options.waitMs;
    content.size = options.size;
    writePage(content, named);
    // Without a progress stream nothing is printed.
    if (options.progress) {
        const QString line
            = QStringLiteral("lumivue: wrote %1: %2 slides shown, %3\n")
                  .arg(options.output)
                  .arg(content.timeline.size())
                  .arg(page.singleFile
                           ? QStringLiteral("all in the one file")
                           : QStringLiteral("with %1.webm, %1.mp4 and its files beside it")
                                 .arg(base));
        std::fputs(line.toLocal8Bit().constData(), options.progress);
        std::fflush(options.progress);
    }
    // This is the result of the second export, the MP4; the frame count and the slides' starts
    // match the first. Returning also removes 'work' and what is still in it.
    return result;
}

} // namespace WebPage
