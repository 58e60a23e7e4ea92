#pragma once

#include "document/SlideShow.h"

// Appends a slide with the given duration rule and transition to 'show' and returns it.
inline TSlide &addSlide(TSlideShow &show,
                        TSlideDurationType duration,
                        std::int32_t time,
                        std::uint8_t transition = DefaultTransitionNumber,
                        std::int32_t ms = 3000)
{
    auto *slide = new TSlide(&show);
    slide->Duration = duration;
    slide->Additional_Time = time;
    slide->Transition.TransitionNumber = transition;
    slide->Transition.Milliseconds = ms;
    slide->AddToShow(&show, show.SlideCount());
    return *slide;
}
