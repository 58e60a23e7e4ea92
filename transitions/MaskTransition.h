#pragma once

#include "transitions/TransitionEffect.h"

#include <functional>
#include <vector>

// An effect whose frames are a threshold map: every pixel turns from the old picture to the new
// one at its own moment. The map is built once per size; a frame is one pass over the pixels,
// with a soft edge of coverage where the effect asks for one.
class TMaskTransition : public TTransitionEffect
{
public:
    // The moment of every pixel after setup (0..65535, row-major); for tests.
    const std::vector<std::uint16_t> &thresholds() const { return m_thresholds; }

protected:
    void setup(QSize size) final;
    void render(const QImage &from, const QImage &to, double p, QImage &out) final;

    // Fills 'values' (w * h, row-major) with each pixel's moment on any scale; smaller turns
    // first. The values are normalised to the whole run afterwards.
    virtual void buildMask(int w, int h, std::vector<float> &values) = 0;
    // Width of the soft edge as a fraction of the run, given the range of the raw values.
    virtual double edgeFraction(double valueRange) const;
    // Whether the map runs backwards (the last pixels turn first).
    virtual bool maskReversed() const { return false; }

    // Fills values[y * w + x] = fn(x, y) over the effect threads.
    static void
    fill(int w, int h, std::vector<float> &values, const std::function<float(int x, int y)> &fn);
    // The soft edge of a smoothing level.
    static double smoothingFraction(int level);

private:
    std::vector<std::uint16_t> m_thresholds;
    std::vector<std::uint16_t> m_coverage; // per threshold, for the frame being rendered
    // The lowest and highest threshold of every run of Chunk pixels in a row, so that runs that
    // are wholly old or wholly new are copied.
    static constexpr int Chunk = 32;
    std::vector<std::uint16_t> m_chunkLow, m_chunkHigh;
    int m_chunksPerRow = 0;
    int m_edge = 1;
};
