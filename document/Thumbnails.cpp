// The thumbnail store: the show's image list, its rebuild and fetching a slide's picture.

#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/SlideShow.h"

#include <QPainter>

#include <algorithm>
#include <limits>

namespace {

// 'image' drawn at the top-left of a black width x height picture.
QImage fitted(const QImage &image, int width, int height)
{
    // A picture already in the wanted size and format is returned as it is, without painting. Any
    // other is painted over black, so a larger one loses its right and bottom edges and a smaller
    // one leaves them black.
    if (image.width() == width && image.height() == height
        && image.format() == QImage::Format_RGB32)
        return image;
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

} // namespace

int TImageList::Add(const QImage &image)
{
    // A negative m_capacity means no limit; otherwise a full list refuses the image, which
    // AddThumbnail takes as the signal to rebuild.
    if (image.isNull() || (m_capacity >= 0 && Count() >= m_capacity))
        return -1;
    if (m_images.size() == m_images.capacity())
        m_images.reserve(m_images.size() + std::size_t(std::max(AllocBy, 1)));
    m_images.push_back(fitted(image, Width, Height));
    return Count() - 1;
}

int TSlideShow::AddThumbnail(const QImage *ABitmap)
{
    if (!Thumbnails || !ABitmap || ABitmap->isNull())
        return -1;
    int index = Thumbnails->Add(*ABitmap);
    if (index >= 0)
        return index;

    // The list is full: rebuild it from the images the slides still use, in slide order.
    TImageList rebuilt(Thumbnails->capacity());
    rebuilt.Width = Thumbnails->Width;
    rebuilt.Height = Thumbnails->Height;
    rebuilt.AllocBy = 128;
    QImage scratch;
    // Each slide's picture is read from the old list through its old index before that index is
    // overwritten. Slides that shared an image get a copy each, and images no slide refers to are
    // dropped.
    for (const TSlideList::Entry &entry : *Slides) {
        TSlide *slide = entry.Slide;
        if (slide->ThumbnailIndex < 0)
            continue;
        GetSlideThumbnail(*slide, scratch);
        const int added = rebuilt.Add(scratch);
        // The index is stored in 16 bits, so a position above 32767 becomes -1, as does a refused
        // image; the slide then has no thumbnail.
        slide->ThumbnailIndex = static_cast<std::int16_t>(
            added <= std::numeric_limits<std::int16_t>::max() ? added : -1);
    }
    // The swap has to wait until the loop ends, because GetSlideThumbnail still reads Thumbnails.
    // Afterwards an index kept anywhere but in these slides may name a different picture.
    Thumbnails->assignImages(rebuilt);

    index = Thumbnails->Add(*ABitmap);
    if (index < 0)
        Prompt::instance().show(QStringLiteral("The thumbnail image capacity has been exceeded. "
                                               "Remaining thumbnails will be blank."),
                                QStringLiteral("Thumbnail Capacity Exceeded"),
                                Prompt::Error);
    return index;
}

void GetSlideThumbnail(const TSlide &ASlide, QImage &ABitmap)
{
    ABitmap = QImage(60, 60, QImage::Format_RGB32);
    ABitmap.fill(Qt::black);
    const QImage *source = nullptr;
    // A clipboard slide belongs to no show, so its own picture is used and its ThumbnailIndex is
    // not looked at.
    if (const auto *clip = dynamic_cast<const TClipBoardSlide *>(&ASlide)) {
        if (!clip->Thumbnail.isNull())
            source = &clip->Thumbnail;
    } else if (ASlide.Show && ASlide.Show->Thumbnails && ASlide.ThumbnailIndex >= 0
               && ASlide.ThumbnailIndex < ASlide.Show->Thumbnails->Count()) {
        source = &ASlide.Show->Thumbnails->image(ASlide.ThumbnailIndex);
    }
    if (source)
        ABitmap = fitted(*source, 60, 60);
}
