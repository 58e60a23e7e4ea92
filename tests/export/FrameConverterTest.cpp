// The conversion of canvas frames into the video stream's pixels: each distinct frame once.

#include "export/FrameConverter.h"
#include "lazyload/LazyLibraries.h"

#include <gtest/gtest.h>

#include <QImage>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>
#include <string>

namespace {

// The picture's planes, row by row without their padding.
QByteArray planes(const EncodedPicture &picture, bool lossless)
{
    const AVFrame *f = picture.frame();
    QByteArray bytes;
    const int count = lossless ? 1 : 3;
    for (int p = 0; p < count; ++p) {
        const int width = lossless ? f->width * 4 : p == 0 ? f->width : f->width / 2;
        const int height = p == 0 ? f->height : f->height / 2;
        for (int y = 0; y < height; ++y)
            bytes.append(reinterpret_cast<const char *>(f->data[p] + y * f->linesize[p]), width);
    }
    return bytes;
}

} // namespace

// The same buffer again (a still slide's frames) is the same picture, not converted again; a
// copy of it is converted afresh to the same pixels; the sizes are the stream's.
TEST(FrameConverterTest, EachDistinctFrameIsConvertedOnceToTheStreamsPixels)
{
    for (const char *library : {"avutil", "swscale"}) {
        std::string reason;
        ASSERT_TRUE(LazyLibraries::load(library, reason)) << reason;
    }
    struct Case
    {
        bool lossless;
        QSize frame;
        std::size_t bytes; // of a 64 x 48 picture
    };
    const Case cases[] = {
        {false, {64, 48}, 64 * 48 * 3 / 2},
        {false, {128, 96}, 64 * 48 * 3 / 2},
        {true, {64, 48}, 64 * 48 * 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lossless << ' ' << c.frame.width());
        QImage image(c.frame, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) * 2));
        FrameConverter converter({64, 48}, c.lossless);
        const auto first = converter.convert(image);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->bytes(), c.bytes);
        EXPECT_EQ(FrameConverter::pictureBytes({64, 48}, c.lossless), c.bytes);
        EXPECT_EQ(first->frame()->width, 64);
        EXPECT_EQ(first->frame()->height, 48);
        const QImage shared = image;
        EXPECT_EQ(converter.convert(shared), first);
        const QImage copy = image.copy();
        const auto again = converter.convert(copy);
        EXPECT_NE(again, first);
        EXPECT_EQ(planes(*again, c.lossless), planes(*first, c.lossless));
        if (c.lossless) {
            // The frame's own pixels.
            EXPECT_EQ(std::memcmp(first->frame()->data[0], image.constScanLine(0), 64 * 4), 0);
        }
    }
}
