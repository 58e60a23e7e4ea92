#pragma once

#include "document/ShowWriter.h"

#include <QImage>

#include <cstdint>

// A show of SLIDES slides for timing the loader: a picture, a caption with tokens, a sound, a
// transition and a 60 x 60 thumbnail on every slide.
inline ShowWriter::Show benchShow(int slides)
{
    ShowWriter::Show show;
    for (int i = 0; i < slides; ++i) {
        QImage thumb(60, 60, QImage::Format_RGB32);
        thumb.fill(qRgb(i % 256, (i * 7) % 256, 128));
        ShowWriter::ItemisedSlide slide;
        slide.PictureFolder = QStringLiteral("C:\\Shows\\Holiday\\");
        slide.PictureName = QStringLiteral("Picture%1.jpg").arg(i);
        slide.Caption.Lines = {QStringLiteral("Slide «s» of «e»")};
        slide.ForeSound.FileName = QStringLiteral("C:\\Shows\\Holiday\\Song%1.mp3").arg(i);
        slide.Transition.TransitionNumber = static_cast<std::uint8_t>(i % 166);
        slide.Thumbnail = ShowWriter::bitmapFile(thumb);
        show.Slides.push_back(slide);
    }
    return show;
}
