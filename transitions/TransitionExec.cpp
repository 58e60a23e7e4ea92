/*
 * Turns stored transition settings into a configured effect and drives it on an image control
 * until the new picture is shown. Settings pass through scaledTransition, which fits pixel sizes
 * to the image and settles a random choice; CreateEffect then builds the object, and prepareEffect
 * adds the data for the image size. The effect travels by unique_ptr, so it can be made ahead of a
 * slide change and is used up by one Execute.
 */
#include "transitions/TransitionExec.h"

#include "transitions/ImageControl.h"
#include "transitions/Transitions.h"

#include <cmath>
#include <exception>
#include <limits>
#include <random>

namespace {

// Rounds to the nearest integer, halves to even, within [lo, hi].
template<typename T> T roundHalfEven(double value, T lo, T hi)
{
    // NaN has to leave here: clamp would pass it through, and casting it to an integer is
    // undefined.
    if (std::isnan(value))
        return lo;
    const double r = std::nearbyint(std::clamp(value, double(lo), double(hi)));
    // nearbyint rounds halves to even in the default rounding mode; guard against another.
    const double f = std::floor(value);
    double result = r;
    // The parity of the floor decides exact halves: 2.5 gives 2, 3.5 gives 4. The floor comes from
    // the unclamped value, so 65535.5 with hi 65535 yields 65536 here and needs the clamp below
    // before the cast.
    if (value - f == 0.5)
        result = std::fmod(f, 2.0) == 0 ? f : f + 1;
    return static_cast<T>(std::clamp(result, double(lo), double(hi)));
}

} // namespace

namespace {

// The shape-masked families take the same settings.
template<typename Effect>
std::unique_ptr<TTransitionEffect> masked(const TTransition &s, const TTransitionEffectRow &row)
{
    // Held as the base type because the four settings live there, so Effect must derive from
    // TShapeMaskTransition.
    std::unique_ptr<TShapeMaskTransition> e = std::make_unique<Effect>();
    e->Reversed = s.Reversed;
    e->SmoothingLevel = s.Smoothing;
    e->Style = row.Style;
    e->SubStyle = row.SubStyle;
    return e;
}

// The effect of the row's family, with the settings that family takes.
std::unique_ptr<TTransitionEffect> familyEffect(const TTransition &s,
                                                const TTransitionEffectRow &row)
{
    switch (row.Type) {
    case ttBlend:
        return std::make_unique<TBlendTransition>();
    case ttBlock: {
        auto e = std::make_unique<TBlockTransition>();
        e->BlockHeight = s.BlockHeight;
        e->BlockWidth = s.BlockWidth;
        e->Puzzle = s.Puzzle;
        e->Reversed = s.Reversed;
        e->Dual = s.Dual;
        e->Style = row.Style;
        e->SubStyle = row.SubStyle;
        return e;
    }
    case ttCircle:
        return masked<TCircleTransition>(s, row);
    case ttDiagonal:
        return masked<TDiagonalTransition>(s, row);
    case ttDrip: {
        auto e = std::make_unique<TDripTransition>();
        e->Reversed = s.Reversed;
        e->Direction = s.Direction;
        return e;
    }
    case ttFlickerFree:
        return std::make_unique<TFlickerFreeTransition>();
    case ttFuse: {
        auto e = std::make_unique<TFuseTransition>();
        e->Style = row.Style;
        e->Reversed = s.Reversed;
        return e;
    }
    case ttPush: {
        auto e = std::make_unique<TPushTransition>();
        e->Reversed = s.Reversed;
        e->Direction = s.Direction;
        return e;
    }
    case ttRadial:
        return masked<TRadialTransition>(s, row);
    case ttSlide: {
        auto e = std::make_unique<TSlideTransition>();
        e->Reversed = s.Reversed;
        e->Direction = s.Direction;
        e->ElasticSrc = s.ElasticSrc;
        e->ElasticDst = s.ElasticDst;
        e->SlideOut = s.SlideOut;
        return e;
    }
    case ttWipe: {
        auto e = std::make_unique<TWipeTransition>();
        e->Reversed = s.Reversed;
        e->Direction = s.Direction;
        e->BandWidth = s.BandWidth;
        return e;
    }
    case ttInterlaced: {
        auto e = std::make_unique<TInterlacedTransition>();
        e->SmoothingLevel = s.Smoothing;
        e->Style = row.Style;
        e->SubStyle = row.SubStyle;
        return e;
    }
    case ttRoll: {
        auto e = std::make_unique<TRollTransition>();
        e->Direction = s.Direction;
        // The roll's diameter comes from BandWidth, so after scaledTransition it follows the image
        // height and is at least 8.
        e->Size = s.BandWidth;
        e->Use3D = s.ThreeD;
        e->Unroll = s.Unroll;
        return e;
    }
    case ttWaterfall: {
        auto e = std::make_unique<TWaterfallTransition>();
        e->Direction = s.Direction;
        return e;
    }
    }
    // Reached only by a row type without a case above. CreateEffect dereferences the result
    // unchecked, so a new type in the table needs its case here.
    return nullptr;
}

} // namespace

std::unique_ptr<TTransitionEffect> CreateEffect(const TTransition &s)
{
    const int number
        = isTransitionRow(s.TransitionNumber) ? s.TransitionNumber : DefaultTransitionNumber;
    std::unique_ptr<TTransitionEffect> effect = familyEffect(s, transitionEffectTable(number));
    effect->Milliseconds = s.Milliseconds;
    // Stored values beyond the enumeration are taken as one pass.
    effect->PassSetting
        = s.PassSetting <= tePaletteDependent ? TTEPassSettingType(s.PassSetting) : teOnePass;
    // Pass2Options stays null for a one-pass effect.
    if (effect->PassSetting != teOnePass) {
        auto options = std::make_unique<TTEPass2OptionsType>();
        options->DistributedTime = s.Pass2DistributedTime;
        options->Reversed = s.Pass2Reversed;
        options->SolidColor = s.Pass2SolidColor;
        options->UseSolidColor = s.Pass2UseSolidColor;
        effect->Pass2Options = std::move(options);
    }
    return effect;
}

TTransition scaledTransition(const TTransition &settings,
                             QSize imageSize,
                             QSize designSize,
                             std::span<const std::uint8_t> pool)
{
    TTransition c;
    c.CopyFrom(settings);
    double sx = 1, sy = 1;
    // An empty design size leaves both factors at 1, which also avoids dividing by zero.
    if (designSize.width() > 0 && designSize.height() > 0) {
        sx = double(imageSize.width()) / designSize.width();
        sy = double(imageSize.height()) / designSize.height();
    }
    // The cap at 65535 keeps a large factor from wrapping the 16-bit field. With a design height
    // of 1000 and an image height of 500, a block height of 25 becomes 12.5 and rounds to 12,
    // while 10 becomes 5 and is raised to 8.
    c.BlockHeight = std::max<std::uint16_t>(
        8, roundHalfEven<std::uint16_t>(settings.BlockHeight * sy, 0, 65535));
    c.BlockWidth = std::max<std::uint16_t>(
        8, roundHalfEven<std::uint16_t>(settings.BlockWidth * sx, 0, 65535));
    // Scaled by height whatever the direction of the effect; zero or negative widths also end up
    // as 8.
    c.BandWidth = std::max<std::int32_t>(
        8,
        roundHalfEven<std::int32_t>(settings.BandWidth * sy,
                                    std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()));
    if (settings.TransitionNumber == RandomTransition) {
        // Must be tested before the draw, because size() - 1 would wrap around on an empty pool.
        if (pool.empty()) {
            c.TransitionNumber = DefaultTransitionNumber;
        } else {
            // Both bounds are inclusive. A number listed twice in the pool is twice as likely to
            // be drawn.
            std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
            c.TransitionNumber = pool[pick(transitionRandom())];
        }
    }
    // Runs after the draw so that it covers numbers taken from the pool as well as stored ones.
    if (!isTransitionRow(c.TransitionNumber))
        c.TransitionNumber = DefaultTransitionNumber;
    return c;
}

std::unique_ptr<TTransitionEffect> prepareEffect(const TTransition &settings,
                                                 QSize imageSize,
                                                 QSize designSize,
                                                 std::span<const std::uint8_t> pool)
{
    std::unique_ptr<TTransitionEffect> effect
        = CreateEffect(scaledTransition(settings, imageSize, designSize, pool));
    // TFlickerFreeTransition needs its own test: it inherits supportsPass2() as true although its
    // running time is 0, so two passes would otherwise stay enabled.
    if (!effect->supportsPass2() || dynamic_cast<TFlickerFreeTransition *>(effect.get()))
        effect->PassSetting = teOnePass;
    if (!imageSize.isEmpty())
        effect->precompute(imageSize);
    return effect;
}

void Execute(std::unique_ptr<TTransitionEffect> effect,
             const QImage &newBitmap,
             ImageControl &image,
             const TAbortQuery &onAbortQuery)
{
    const QSize size = image.size();
    effect->OnAbortQuery = onAbortQuery;
    bool drawn = false;
    try {
        // The order matters: Prepare records the old picture, which drawPicture then replaces, and
        // Run animates towards the picture the control holds by then.
        const bool ready = effect->Prepare(image, QRect(QPoint(0, 0), size));
        image.drawPicture(newBitmap, QPoint(0, 0));
        drawn = true;
        if (ready)
            effect->Run();
        else
            image.presentPicture();
    } catch (...) {
        // Once the new picture has been drawn it is shown even though the effect failed; before
        // that point there is nothing new to present.
        if (drawn)
            image.presentPicture();
        // Release comes before the rethrow because the normal call below is skipped on this path.
        effect->Release();
        throw;
    }
    effect->Release();
}

void Execute(const TTransition &settings,
             const QImage &newBitmap,
             ImageControl &image,
             QSize designSize,
             std::span<const std::uint8_t> pool,
             const TAbortQuery &onAbortQuery)
{
    // The effect is made for the control's current size, the same measure the other overload reads
    // for its rectangle.
    Execute(
        prepareEffect(settings, image.size(), designSize, pool), newBitmap, image, onAbortQuery);
}
