// The show-file reader: LoadFromFile on the input, then every slide's effective settings under
// the style sheet and its thumbnail.

#include "fuzz/FuzzSupport.h"

#include "document/ImageList.h"
#include "document/ShowStream.h"
#include "document/SlideShow.h"

#include <QImage>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString folder = FuzzSupport::freshFolder(QStringLiteral("show"));
    const QString file = folder + QStringLiteral("/Input.sho");
    FuzzSupport::writeFile(file, data, size);

    TImageList thumbnails;
    TSlideList slides;
    TSlideShow show(&slides, &thumbnails);
    try {
        show.LoadFromFile(file);
    } catch (const std::exception &) {
        // A refused file: the slides read so far are still examined.
    }
    for (int i = 0; i < show.SlideCount(); ++i) {
        const TSlide *slide = show.Slide(i);
        TSlide effective(nullptr);
        ApplyStyleSheet(effective, *slide, show.StyleSheet, true);
        QImage thumbnail;
        GetSlideThumbnail(*slide, thumbnail);
        GetSlideThumbnail(effective, thumbnail);
    }
    return 0;
}
