#pragma once

#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/ShowWriter.h"
#include "document/SlideShow.h"
#include "tests/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A private folder for show files, a recording prompt, and a show with a thumbnail list.
struct DocumentFixture : ::testing::Test
{
    QTemporaryDir dir;
    RecordingPrompt prompt;
    TImageList thumbnails;
    std::unique_ptr<TSlideShow> show = std::make_unique<TSlideShow>(nullptr, &thumbnails);

    QString path(const QString &name) const { return dir.path() + u'/' + name; }

    // Writes 'bytes' as 'name' and loads it into the fixture's show.
    bool load(const QByteArray &bytes, const QString &name = QStringLiteral("Show.sho"))
    {
        TestSupport::writeFile(path(name), bytes);
        return show->LoadFromFile(path(name));
    }
    bool load(const ShowWriter::Show &description) { return load(ShowWriter::write(description)); }

    TSlide &slide(int index) const { return *show->Slide(index); }
};

// A 60 x 60 picture in one colour, as a 32-bit bitmap file whose fourth bytes are 0.
inline QByteArray thumbnailFile(QRgb colour, int width = 60, int height = 60)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return ShowWriter::bitmapFile(image);
}
