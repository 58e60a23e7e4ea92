// Thumbnails: decoding bitmap files, the image list, its rebuild and the capacity message.

#include "DocumentFixture.h"
#include "document/BitmapDecoder.h"

#include <QBuffer>
#include <QImageWriter>

namespace {

// The channels step by 7 per column, 13 per row and 1 per diagonal, so a swapped row, column or
// channel shows up as a wrong pixel: (2, 1) is (14, 13, 3).
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x + y) % 256));
    return image;
}

// Qt's own BMP writer supplies the palette cases, which keeps them independent of
// ShowWriter::bitmapFile.
QByteArray qtBitmap(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "BMP");
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

void put32(QByteArray &bytes, int at, std::uint32_t value)
{
    // The four bytes go in host order, which fits BMP's little-endian fields on a little-endian
    // machine. data() detaches a shared array, so patching a copy leaves the array it was copied
    // from as it was. The caller must keep at + 4 within the size.
    std::memcpy(bytes.data() + at, &value, 4);
}

void expectSamePixels(const QImage &actual, const QImage &expected)
{
    // The size comes first because the loops index both pictures by the expected one. A failed
    // ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(actual.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            ASSERT_EQ(actual.pixel(x, y), expected.pixel(x, y) | 0xFF000000u) << x << "," << y;
}

} // namespace

TEST(BitmapDecoder, DecodesTheFormatsOfThumbnailsAsOpaquePictures)
{
    const QImage source = picture(13, 7);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QImage expected;
    };
    // Reducing to a palette can change colours, so the expected picture is this reduced image
    // turned back to RGB32, not the source.
    QImage indexed = source.convertToFormat(QImage::Format_Indexed8);
    QImage mono = source.convertToFormat(QImage::Format_Mono);
    QByteArray topDown = ShowWriter::bitmapFile(source, 24);
    // Offset 22 holds the height. Negative means that the first stored row is the top one; as the
    // rows themselves stay in bottom-up order, the result is the source flipped vertically.
    put32(topDown, 22, std::uint32_t(-7));
    const Case cases[] = {
        {"32 bpp, fourth byte 0", ShowWriter::bitmapFile(source, 32, 0), source},
        {"32 bpp, fourth byte 0x80", ShowWriter::bitmapFile(source, 32, 0x80), source},
        {"24 bpp", ShowWriter::bitmapFile(source, 24), source},
        {"24 bpp top-down", topDown, source.mirrored(false, true)},
        {"8 bpp palette", qtBitmap(indexed), indexed.convertToFormat(QImage::Format_RGB32)},
        {"1 bpp", qtBitmap(mono), mono.convertToFormat(QImage::Format_RGB32)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = decodeBitmapFile(c.bytes);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        expectSamePixels(image, c.expected);
    }
}

TEST(BitmapDecoder, DecodesBitFieldMasks)
{
    // A 2 x 1 picture of 16 bits per pixel in 5-6-5 with the masks after a 40-byte header.
    QByteArray bytes(14 + 40 + 12 + 4, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Pixels start at 66, after the 14-byte file header, the 40-byte info header and three 4-byte
    // masks. One row of two 16-bit pixels is 4 bytes, so it needs no padding.
    put32(bytes, 10, 14 + 40 + 12);
    put32(bytes, 14, 40);
    put32(bytes, 18, 2);
    put32(bytes, 22, 1);
    bytes[26] = 1;
    bytes[28] = 16;
    // Compression 3 is BI_BITFIELDS: the channel layout comes from the red, green and blue masks
    // that follow the header.
    put32(bytes, 30, 3);
    put32(bytes, 54, 0xF800);
    put32(bytes, 58, 0x07E0);
    put32(bytes, 62, 0x001F);
    // 0xF800 is red 31 of 31; 0x07FF is green 63 of 63 with blue 31 of 31. Full fields must scale
    // to 255, where a plain shift of 31 by three bits would give 248.
    const std::uint16_t pixels[2] = {0xF800, 0x07FF};
    std::memcpy(bytes.data() + 66, pixels, 4);
    const QImage image = decodeBitmapFile(bytes);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 255, 255));
}

TEST(BitmapDecoder, RefusesWhatIsNoBitmapOrLacksItsPixels)
{
    // Each patched copy differs from this valid file in one header field, so a refusal can be put
    // down to that field: 18 width, 22 height, 28 bits per pixel, 30 compression (4 is an embedded
    // JPEG).
    const QByteArray good = ShowWriter::bitmapFile(picture(60, 60));
    QByteArray hugeWidth = good;
    put32(hugeWidth, 18, 0x7FFFFFFF);
    QByteArray hugeHeight = good;
    // Even with rows of four bytes this height needs 2^32 bytes, which would wrap to 0 in 32-bit
    // arithmetic and pass a naive length check.
    put32(hugeHeight, 22, 0x40000000);
    QByteArray badDepth = good;
    badDepth[28] = 7;
    QByteArray jpegInside = good;
    put32(jpegInside, 30, 4);
    QByteArray zeroWidth = good;
    put32(zeroWidth, 18, 0);
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("BM"),
        QByteArray("XX") + good.mid(2),
        good.left(good.size() - 1),
        good.left(60),
        hugeWidth,
        hugeHeight,
        badDepth,
        jpegInside,
        zeroWidth,
    };
    for (const QByteArray &bytes : cases)
        EXPECT_THROW(decodeBitmapFile(bytes), InvalidGraphicError) << bytes.size();
}

TEST(ImageList, FitsImagesTo60By60AndStopsAtItsCapacity)
{
    // Capacity 2: the third Add below gets -1 instead of an index.
    TImageList list(2);
    QImage small(10, 10, QImage::Format_ARGB32);
    small.fill(Qt::white);
    EXPECT_EQ(list.Add(small), 0);
    EXPECT_EQ(list.image(0).size(), QSize(60, 60));
    // The 10 x 10 image keeps its scale in the top left corner: (5, 5) is inside it, (20, 20) is
    // in the black that fills the rest.
    EXPECT_EQ(list.image(0).pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(list.image(0).pixel(20, 20), qRgb(0, 0, 0));
    EXPECT_EQ(list.Add(small), 1);
    EXPECT_EQ(list.Add(small), -1);
    EXPECT_EQ(list.Add(QImage()), -1);
    EXPECT_THROW(list.image(2), std::out_of_range);
}

struct ThumbnailStore : DocumentFixture
{
    // One flat colour per image lets a single pixel tell which image a list entry holds.
    QImage colour(QRgb rgb) const
    {
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(rgb);
        return image;
    }
    TSlide *addSlide(int thumbnailIndex)
    {
        auto *slide = new TSlide(show.get());
        // The index is taken as it is, without a look at the image list, so a test can give a
        // slide -1 for no image or a number beyond the list.
        slide->ThumbnailIndex = static_cast<std::int16_t>(thumbnailIndex);
        slide->AddToShow(show.get(), show->SlideCount());
        return slide;
    }
};

TEST_F(ThumbnailStore, AddThumbnailNeedsAListAndABitmap)
{
    const QImage image = colour(qRgb(1, 1, 1));
    EXPECT_EQ(show->AddThumbnail(nullptr), -1);
    EXPECT_EQ(show->AddThumbnail(&image), 0);
    EXPECT_EQ(show->AddThumbnail(&image), 1);
    TSlideShow bare;
    EXPECT_EQ(bare.AddThumbnail(&image), -1);
}

TEST_F(ThumbnailStore, AFullListIsRebuiltFromTheImagesInUse)
{
    thumbnails.setCapacity(3);
    const QRgb colours[] = {qRgb(10, 0, 0), qRgb(20, 0, 0), qRgb(30, 0, 0)};
    for (QRgb c : colours) {
        const QImage image = colour(c);
        show->AddThumbnail(&image);
    }
    // The slides use images 2, none and 0, in this order. The rebuild numbers the used images in
    // slide order, so 2 becomes 0 and 0 becomes 1; image 1 is dropped and the new one takes the
    // free index 2.
    TSlide *first = addSlide(2);
    addSlide(-1);
    TSlide *third = addSlide(0); // image 1 is used by no slide

    const QImage next = colour(qRgb(40, 0, 0));
    EXPECT_EQ(show->AddThumbnail(&next), 2);
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_EQ(first->ThumbnailIndex, 0);
    EXPECT_EQ(third->ThumbnailIndex, 1);
    ASSERT_EQ(thumbnails.Count(), 3);
    EXPECT_EQ(thumbnails.image(0).pixel(0, 0), colours[2]);
    EXPECT_EQ(thumbnails.image(1).pixel(0, 0), colours[0]);
    EXPECT_EQ(thumbnails.image(2).pixel(0, 0), qRgb(40, 0, 0));
}

TEST_F(ThumbnailStore, ALoadBeyondTheCapacityShowsTheMessageForEveryLaterThumbnail)
{
    // Two of the four thumbnails fit. Both are in use by loaded slides, so a rebuild can free no
    // place, and the third and fourth thumbnail bring one message each.
    thumbnails.setCapacity(2);
    ShowWriter::Show d;
    for (int i = 0; i < 4; ++i) {
        ShowWriter::ItemisedSlide s;
        s.Thumbnail = thumbnailFile(qRgb(i * 50, 0, 0));
        d.Slides.push_back(s);
    }
    ASSERT_TRUE(load(d));
    ASSERT_EQ(show->SlideCount(), 4);
    EXPECT_EQ(slide(0).ThumbnailIndex, 0);
    EXPECT_EQ(slide(1).ThumbnailIndex, 1);
    EXPECT_LT(slide(2).ThumbnailIndex, 0);
    EXPECT_LT(slide(3).ThumbnailIndex, 0);
    ASSERT_EQ(prompt.messages.size(), 2);
    for (const auto &m : prompt.messages) {
        EXPECT_EQ(m.caption, QStringLiteral("Thumbnail Capacity Exceeded"));
        EXPECT_EQ(m.text,
                  QStringLiteral("The thumbnail image capacity has been exceeded. "
                                 "Remaining thumbnails will be blank."));
        EXPECT_EQ(m.icon, Prompt::Error);
    }
}

TEST_F(ThumbnailStore, GetSlideThumbnailIsBlankWhenTheFetchFails)
{
    const QImage image = colour(qRgb(9, 8, 7));
    show->AddThumbnail(&image);
    TSlide *inRange = addSlide(0);
    TSlide *outOfRange = addSlide(5);
    TSlide loose;
    loose.ThumbnailIndex = 0;
    TClipBoardSlide empty;
    empty.ThumbnailIndex = 0;

    QImage out;
    GetSlideThumbnail(*inRange, out);
    EXPECT_EQ(out.pixel(0, 0), qRgb(9, 8, 7));
    for (const TSlide *s : {static_cast<const TSlide *>(outOfRange),
                            static_cast<const TSlide *>(&loose),
                            static_cast<const TSlide *>(&empty)}) {
        // The buffer still holds the picture of the call before, first (9, 8, 7), so a failed
        // fetch has to overwrite it with a blank 60 x 60 image and not just return.
        GetSlideThumbnail(*s, out);
        EXPECT_EQ(out.size(), QSize(60, 60));
        EXPECT_EQ(out.pixel(30, 30), qRgb(0, 0, 0));
    }
}
