// Every prefix of a show file of every version loads to a document or to the defined error.

#include "DocumentFixture.h"

using ShowWriter::Version;

namespace {

ShowWriter::Show sample(Version version)
{
    // Both the itemised and the legacy slides are filled, two of each, so the one sample serves
    // every version that the tests write.
    ShowWriter::Show d;
    d.version = version;
    d.StyleSheet.RandomPool = {1, 2, 3};
    d.StyleSheet.Caption.Lines = {QStringLiteral("sheet")};
    for (int i = 0; i < 2; ++i) {
        ShowWriter::ItemisedSlide s;
        s.PictureFolder = QStringLiteral("C:\\P\\");
        s.PictureName = QStringLiteral("%1.jpg").arg(i);
        s.Caption.Lines = {QStringLiteral("a"), QStringLiteral("b")};
        s.OldSound.Name = QStringLiteral("s.wav");
        s.ForeSound.FileName = QStringLiteral("C:\\S\\f.mp3");
        // Tiny thumbnails keep the file short: the tests load it once per prefix, or up to four
        // times per byte.
        s.Thumbnail = thumbnailFile(qRgb(1, 2, 3), 4, 3);
        d.Slides.push_back(s);

        ShowWriter::LegacySlide l;
        l.PictureName = QStringLiteral("%1.bmp").arg(i);
        l.CaptionLines = {QStringLiteral("old")};
        l.Thumbnail = thumbnailFile(qRgb(4, 5, 6), 5, 5);
        d.LegacySlides.push_back(l);
    }
    return d;
}

} // namespace

TEST(Truncation, EveryPrefixOfEveryVersionLoadsOrFailsCleanly)
{
    for (Version v : {Version::Lumivue70,
                      Version::Lumivue60,
                      Version::Lumivue52,
                      Version::Lumivue50,
                      Version::Lumivue40,
                      Version::Brightfold30,
                      Version::Brightfold20}) {
        SCOPED_TRACE(ShowWriter::versionText(v).toStdString());
        ShowWriter::Layout layout;
        const QByteArray full = ShowWriter::write(sample(v), layout);
        // The end of the file joins the record starts, so the index of a boundary equals the
        // number of whole records before it: with two slides a cut at entry 1 leaves one slide and
        // a cut at entry 2 leaves both.
        layout.slideStarts.push_back(full.size());
        int loaded = 0, readErrors = 0, refused = 0;
        for (qsizetype n = 0; n <= full.size(); ++n) {
            // A new prompt, image list and show for each prefix keep the messages and counts of
            // one load apart from the next.
            RecordingPrompt prompt;
            TImageList thumbnails;
            TSlideShow show(nullptr, &thumbnails);
            QBuffer buffer;
            buffer.setData(full.left(n));
            buffer.open(QIODevice::ReadOnly);
            try {
                if (show.loadFromDevice(buffer, QStringLiteral("/x/Show.sho"))) {
                    ++loaded;
                    EXPECT_TRUE(prompt.messages.isEmpty()) << n;
                } else {
                    ++refused;
                    // Prefixes of 0 to 42 bytes are refused with one message. That makes the 43
                    // refusals counted after the loop; from 43 bytes on a load succeeds or throws
                    // ReadError.
                    EXPECT_LT(n, 43);
                    EXPECT_EQ(prompt.messages.size(), 1);
                }
            } catch (const ReadError &) {
                ++readErrors;
            }
            // This also runs after a ReadError: the slides read before the cut stay in the show,
            // and there can be no more than the two written.
            EXPECT_LE(show.SlideCount(), 2) << n;
            // A cut at a record boundary gives exactly the records before it.
            for (std::size_t i = 0; i < layout.slideStarts.size(); ++i) {
                if (n == layout.slideStarts[i]) {
                    EXPECT_EQ(show.SlideCount(), int(i)) << n;
                    EXPECT_TRUE(prompt.messages.isEmpty()) << n;
                }
            }
            // One image may be ahead of the slides, when the cut falls after a thumbnail was
            // stored but before its slide was appended.
            EXPECT_LE(thumbnails.Count(), show.SlideCount() + 1) << n;
        }
        EXPECT_EQ(refused, 43);
        EXPECT_GT(loaded, 0);
        EXPECT_GT(readErrors, 0);
    }
}

TEST(Truncation, AChangedByteAnywhereLoadsOrFailsCleanly)
{
    for (Version v : {Version::Lumivue70, Version::Lumivue60, Version::Lumivue52}) {
        SCOPED_TRACE(ShowWriter::versionText(v).toStdString());
        const QByteArray full = ShowWriter::write(sample(v));
        for (qsizetype at = 0; at < full.size(); ++at) {
            for (char value : {char(0), char(1), char(0x7F), char(0xFF)}) {
                // An unchanged byte would just load the intact file again.
                if (full.at(at) == value)
                    continue;
                QByteArray bytes = full;
                bytes[at] = value;
                RecordingPrompt prompt;
                TImageList thumbnails;
                TSlideShow show(nullptr, &thumbnails);
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                try {
                    // The result does not matter here, as a changed byte may still give a valid
                    // show. Any exception other than the two caught below escapes and fails the
                    // test.
                    show.loadFromDevice(buffer, QStringLiteral("/x/Show.sho"));
                } catch (const ReadError &) {
                } catch (const InvalidGraphicError &) { }
                // A thumbnail belongs to a slide that was appended, or to the fixed-block
                // record whose caption text then failed.
                EXPECT_LE(thumbnails.Count(), show.SlideCount() + 1) << at;
            }
        }
    }
}
