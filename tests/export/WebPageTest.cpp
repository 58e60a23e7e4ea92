// The web page's files, written from a timeline without running the engine: the captions as
// WebVTT, the cue points, and a page whose Content-Security-Policy allows exactly what it carries.

#include "export/WebPage.h"

#include "tests/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds one timeline entry with the times that follow from its start, at a fixed 25 frames a
// second, so the fps of the content built around it has to stay 25. The index counts from zero
// while the file name counts from one, so index 0 gives slide1.png.
Exporter::TimelineSlide slide(int index, std::int64_t startMs, const char *caption, QRgb colour)
{
    Exporter::TimelineSlide s;
    s.index = index;
    s.startMs = startMs;
    // Rounds up to the first frame that does not begin before the slide does: 1750 ms gives (43750
    // + 999) / 1000 = 44, and 44 frames of 40 ms put it at 1760 ms. A start on a frame boundary
    // stays put, as 5000 ms gives frame 125 and 5000 ms again.
    s.firstFrame = (startMs * 25 + 999) / 1000;
    s.firstFrameMs = s.firstFrame * 40;
    s.shownMs = startMs + 400;
    s.file = QStringLiteral("slide%1.png").arg(index + 1);
    s.caption = QString::fromUtf8(caption);
    s.still = QImage(32, 24, QImage::Format_RGB32);
    s.still.fill(colour);
    return s;
}

// Four slides chosen for their captions: markup characters, a blank line with a trailing space, no
// text at all, and a script tag that would break out of a data block if written raw. It also
// creates the videos folder and both video files under the given directory, so a listing of that
// directory includes the folder.
WebPage::Content content(const QDir &dir)
{
    WebPage::Content c;
    c.page = dir.filePath(QStringLiteral("show.html"));
    c.webmFile = dir.filePath(QStringLiteral("videos/show.webm"));
    c.mp4File = dir.filePath(QStringLiteral("videos/show.mp4"));
    c.timeline = {slide(0, 250, "One & <two>", qRgb(200, 0, 0)),
                  slide(1, 1750, "line one\r\n\r\nline two ", qRgb(0, 200, 0)),
                  slide(2, 3650, "", qRgb(0, 0, 200)),
                  slide(3, 5000, "</script><script>window.x = 1</script>", qRgb(9, 9, 9))};
    // Only the second slide waits, at 1750 + 400 = 2150 ms, the same moment its shownMs holds. The
    // tests rely on the other slides having no wait.
    c.timeline[1].waits = true;
    c.timeline[1].waitAtMs = 2150;
    // Agrees with 150 frames of 40 ms. The last slide has no successor, so this is also where its
    // caption ends.
    c.durationMs = 6000;
    c.frames = 150;
    c.fps = 25;
    c.waitMs = 1500;
    c.size = QSize(480, 360);
    QDir().mkpath(dir.filePath(QStringLiteral("videos")));
    TestSupport::writeFile(c.webmFile, "webm bytes");
    TestSupport::writeFile(c.mp4File, "mp4 bytes");
    return c;
}

// The form in which a policy names inline code: the base64 of the SHA-256 over the UTF-8 text, in
// single quotes. The text has to be exactly what stands between the tags, white space included, or
// the hash differs.
QString cspHash(const QString &text)
{
    return QStringLiteral("'sha256-%1'")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toBase64()));
}

} // namespace

// A cue ends where the next slide starts, even if that slide has no caption: the second ends at
// 3650 although the third is skipped. Skipping does not renumber, so the last cue is slide-4. The
// blank line inside the second caption has to go because an empty line ends a cue in WebVTT.
TEST(WebPageTest, TheCaptionsAreACueForEachSlideWithText)
{
    QTemporaryDir dir;
    const WebPage::Content c = content(QDir(dir.path()));
    EXPECT_EQ(QString::fromUtf8(WebPage::webVtt(c)),
              QStringLiteral("WEBVTT\n"
                             "\nslide-1\n00:00:00.250 --> 00:00:01.750\nOne &amp; &lt;two&gt;\n"
                             "\nslide-2\n00:00:01.750 --> 00:00:03.650\nline one\nline two\n"
                             "\nslide-4\n00:00:05.000 --> 00:00:06.000\n"
                             "&lt;/script&gt;&lt;script&gt;window.x = 1&lt;/script&gt;\n"));
}

// Runs the same content through both forms of the page, one file with everything embedded and one
// with its parts beside it. Each pass gets a new temporary directory, so files from the first
// cannot appear in the listing of the second.
TEST(WebPageTest, ThePageCarriesWhatItsPolicyAllowsAndNothingElse)
{
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single);
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const WebPage::Content c = content(folder);
        WebPage::Options options;
        options.singleFile = single;
        options.title = QStringLiteral("A & B");
        WebPage::writePage(c, options);

        // Listed in the name order in which QDir returns entries, since the lists are compared
        // element by element. Hidden files are asked for too, so a leftover working file would
        // fail the comparison.
        const QStringList expected = single
            ? QStringList {QStringLiteral("show.html"), QStringLiteral("videos")}
            : QStringList {QStringLiteral("show-1.jpg"),
                           QStringLiteral("show-2.jpg"),
                           QStringLiteral("show-3.jpg"),
                           QStringLiteral("show-4.jpg"),
                           QStringLiteral("show.css"),
                           QStringLiteral("show.cues.json"),
                           QStringLiteral("show.html"),
                           QStringLiteral("show.js"),
                           QStringLiteral("show.vtt"),
                           QStringLiteral("videos")};
        EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  expected);
        const QString page = QString::fromUtf8(TestSupport::readFile(c.page));
        EXPECT_TRUE(page.contains(QStringLiteral("<title>A &amp; B</title>")));

        // The policy is captured up to the next double quote, which works because its own keywords
        // and hashes are in single quotes.
        const QRegularExpressionMatch csp
            = QRegularExpression(
                  QStringLiteral(
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"([^\"]*)\">"))
                  .match(page);
        ASSERT_TRUE(csp.hasMatch());
        const QString policy = csp.captured(1);
        EXPECT_TRUE(policy.startsWith(QStringLiteral("default-src 'none'; ")))
            << policy.toStdString();
        // Covers every keyword of that family, such as 'unsafe-inline'. Without it a browser
        // ignores style attributes, which is why the page may not contain one.
        EXPECT_FALSE(policy.contains(QStringLiteral("unsafe"))) << policy.toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral(" style=")));
        EXPECT_FALSE(page.contains(QStringLiteral("http:")));
        EXPECT_FALSE(page.contains(QStringLiteral("https:")));

        // Inline code and style only with their hashes named; the cue points' data block
        // cannot be ended early by a caption.
        const QRegularExpression inlineScript(QStringLiteral("<script>(.*?)</script>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        // Both patterns want a tag without attributes, so neither the JSON block nor a script tag
        // with a src is taken for inline code. The lazy match stops at the first closing tag, as a
        // browser would.
        const QRegularExpression inlineStyle(QStringLiteral("<style>(.*?)</style>"),
                                             QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch script = inlineScript.match(page);
        const QRegularExpressionMatch style = inlineStyle.match(page);
        EXPECT_EQ(script.hasMatch(), single);
        EXPECT_EQ(style.hasMatch(), single);
        if (single) {
            EXPECT_TRUE(
                policy.contains(QStringLiteral("script-src ") + cspHash(script.captured(1))))
                << policy.toStdString();
            EXPECT_TRUE(policy.contains(QStringLiteral("style-src ") + cspHash(style.captured(1))))
                << policy.toStdString();
            // One closing tag belongs to the cue data and one to the inline script. The last
            // caption holds two more, so a raw copy of it anywhere in the page would raise the
            // count.
            EXPECT_EQ(page.count(QStringLiteral("</script>")), 2);
            EXPECT_TRUE(page.contains(QStringLiteral("data:video/webm;base64,")
                                      + QString::fromLatin1(QByteArray("webm bytes").toBase64())));
            EXPECT_TRUE(page.contains(QStringLiteral("data:video/mp4;base64,")
                                      + QString::fromLatin1(QByteArray("mp4 bytes").toBase64())));
        } else {
            EXPECT_TRUE(policy.contains(QStringLiteral("script-src 'self'; style-src 'self'")));
            EXPECT_TRUE(page.contains(QStringLiteral("<script src=\"show.js\"></script>")));
            EXPECT_TRUE(
                page.contains(QStringLiteral("<source src=\"show.webm\" type=\"video/webm\">")));
            EXPECT_TRUE(
                page.contains(QStringLiteral("<source src=\"show.mp4\" type=\"video/mp4\">")));
        }

        // The cue points, from the file or from the data block.
        QByteArray json;
        if (single) {
            const QRegularExpressionMatch block
                = QRegularExpression(QStringLiteral("<script type=\"application/json\" "
                                                    "id=\"lumivue-cues\">(.*?)</script>"))
                      .match(page);
            // Fatal, because everything below reads the captured text.
            ASSERT_TRUE(block.hasMatch());
            json = block.captured(1).toUtf8();
            // With no '<' in the block, the caption's closing tag can only be there as a JSON
            // escape; the caption comparison further down shows that parsing restores it
            // unchanged.
            EXPECT_FALSE(json.contains('<'));
        } else {
            json = TestSupport::readFile(folder.filePath(QStringLiteral("show.cues.json")));
        }
        QJsonParseError error;
        const QJsonObject cues = QJsonDocument::fromJson(json, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(cues.value(QStringLiteral("fps")).toInt(), 25);
        EXPECT_EQ(cues.value(QStringLiteral("durationMs")).toInteger(), 6000);
        const QJsonArray slides = cues.value(QStringLiteral("slides")).toArray();
        // The slide without a caption is counted here, although it has no cue in the WebVTT. The
        // check is fatal because the entries are indexed up to 3 below.
        ASSERT_EQ(slides.size(), 4);
        const QJsonObject waiting = slides[1].toObject();
        EXPECT_TRUE(waiting.value(QStringLiteral("waits")).toBool());
        EXPECT_EQ(waiting.value(QStringLiteral("waitAtMs")).toInteger(), 2150);
        EXPECT_EQ(waiting.value(QStringLiteral("holdMs")).toInteger(), 1500);
        EXPECT_EQ(waiting.value(QStringLiteral("firstFrameMs")).toInteger(), 1760);
        // A slide that does not wait leaves the key out instead of carrying a zero, which could be
        // read as a wait at the very start.
        EXPECT_FALSE(slides[0].toObject().contains(QStringLiteral("waitAtMs")));
        EXPECT_EQ(slides[3].toObject().value(QStringLiteral("caption")).toString(),
                  c.timeline[3].caption);
        const QString thumb = slides[0].toObject().value(QStringLiteral("thumb")).toString();
        EXPECT_EQ(thumb.startsWith(QStringLiteral("data:image/jpeg;base64,")), single)
            << thumb.left(40).toStdString();
        if (!single) {
            EXPECT_EQ(thumb, QStringLiteral("show-1.jpg"));
        }
    }
}
