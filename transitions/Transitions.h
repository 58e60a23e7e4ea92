#pragma once

// The effect classes, one per transition type. Their looks are described in README.md.

#include "transitions/MaskTransition.h"
#include "transitions/TransitionEffect.h"

// The direction 'value' means for an effect whose own default is 'fallback': tedNone and values
// that name no direction give the default; 'reversed' turns it the other way.
TTEEffectDirection
resolveDirection(std::uint8_t value, TTEEffectDirection fallback, bool reversed = false);

// A cross-fade.
class TBlendTransition : public TTransitionEffect
{
protected:
    void render(const QImage &from, const QImage &to, double p, QImage &out) override;
};

// Shows the new picture at once, without any intermediate frame.
class TFlickerFreeTransition : public TTransitionEffect
{
public:
    std::int64_t totalMilliseconds() const override { return 0; }

protected:
    void render(const QImage &from, const QImage &to, double p, QImage &out) override;
};

// Blocks of BlockWidth x BlockHeight pixels in an order given by Style and SubStyle.
class TBlockTransition : public TMaskTransition
{
public:
    int BlockHeight = 100;
    int BlockWidth = 100;
    bool Puzzle = false;
    bool Reversed = false;
    bool Dual = false;
    std::uint16_t Style = 0;
    std::uint16_t SubStyle = 0;

protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
};

// The masked families whose shape comes from Style and SubStyle, with a soft edge of
// SmoothingLevel.
class TShapeMaskTransition : public TMaskTransition
{
public:
    bool Reversed = false;
    std::uint8_t SmoothingLevel = 0;
    std::uint16_t Style = 0;
    std::uint16_t SubStyle = 0;

protected:
    double edgeFraction(double) const override { return smoothingFraction(SmoothingLevel); }
    bool maskReversed() const override { return Reversed; }
};

class TCircleTransition : public TShapeMaskTransition
{
protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
};

class TDiagonalTransition : public TShapeMaskTransition
{
protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
};

// The new picture runs down over the old one in drips of paint.
class TDripTransition : public TMaskTransition
{
public:
    bool Reversed = false;
    std::uint8_t Direction = tedNone; // default tedDown

    bool supportsPass2() const override { return false; }

protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
    double edgeFraction(double) const override { return 0.01; }
    bool maskReversed() const override { return Reversed; }
};

// Dissolves in fourteen grains.
class TFuseTransition : public TMaskTransition
{
public:
    std::uint16_t Style = 0;
    bool Reversed = false;

protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
    bool maskReversed() const override { return Reversed; }
};

class TRadialTransition : public TShapeMaskTransition
{
protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
};

// A straight wipe with a soft band of BandWidth pixels.
class TWipeTransition : public TMaskTransition
{
public:
    bool Reversed = false;
    std::uint8_t Direction = tedNone; // default tedRight
    int BandWidth = 0;

protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
    double edgeFraction(double valueRange) const override;
};

class TInterlacedTransition : public TMaskTransition
{
public:
    std::uint8_t SmoothingLevel = 0;
    std::uint16_t Style = 0;
    std::uint16_t SubStyle = 0;

protected:
    void buildMask(int w, int h, std::vector<float> &values) override;
    double edgeFraction(double) const override { return smoothingFraction(SmoothingLevel); }
};

// The new picture pushes the old one out.
class TPushTransition : public TTransitionEffect
{
public:
    bool Reversed = false;
    std::uint8_t Direction = tedNone; // default tedRight

protected:
    void render(const QImage &from, const QImage &to, double p, QImage &out) override;
};

// The new picture slides in over the old one (SlideOut: the old one slides away); elastic
// pictures are stretched into their part of the screen instead of moving.
class TSlideTransition : public TTransitionEffect
{
public:
    bool Reversed = false;
    std::uint8_t Direction = tedNone; // default tedRight
    bool ElasticSrc = false;
    bool ElasticDst = false;
    bool SlideOut = false;

protected:
    void render(const QImage &from, const QImage &to, double p, QImage &out) override;
};

// The old picture rolls up like a scroll of diameter Size (Unroll: the new one unrolls over it).
class TRollTransition : public TTransitionEffect
{
public:
    std::uint8_t Direction = tedNone; // default tedUp
    int Size = 0;
    bool Use3D = true;
    bool Unroll = false;

protected:
    void render(const QImage &from, const QImage &to, double p, QImage &out) override;
};

// The new picture pours in in streams of uneven speed, with foam at the front.
class TWaterfallTransition : public TTransitionEffect
{
public:
    std::uint8_t Direction = tedNone; // default tedDown

protected:
    void render(const QImage &from, const QImage &to, double p, QImage &out) override;

private:
    // The new picture column by column (kept while the picture stays the same), for streams
    // that fall along columns.
    const std::uint32_t *columnsOf(const QImage &to);
    std::vector<std::uint32_t> m_columns;
    qint64 m_columnsKey = 0;
    QSize m_columnsSize;
};
