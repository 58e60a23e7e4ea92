#pragma once

#include <cstdint>
#include <random>
#include <vector>

class QIODevice;
class QString;
class ShowStream;

// Transition settings of a slide or of the style sheet, and the table of the 166 transition
// effects they name.

enum TTransitionType : std::uint8_t {
    ttBlend,
    ttBlock,
    ttCircle,
    ttDiagonal,
    ttDrip,
    ttFlickerFree,
    ttFuse,
    ttPush,
    ttRadial,
    ttSlide,
    ttWipe,
    ttInterlaced,
    ttRoll,
    ttWaterfall,
};

// Directions of the directional effects; tedNone lets the effect use its own default.
enum TTEEffectDirection : std::uint8_t {
    tedNone,
    tedRight,
    tedLeft,
    tedDown,
    tedUp,
    tedDownRight,
    tedDownLeft,
    tedUpRight,
    tedUpLeft,
    tedIn,
    tedOut,
};

enum TTEPassSettingType : std::uint8_t { teOnePass, teTwoPasses, tePaletteDependent };

// One row of the transition effect table.
struct TTransitionEffectRow
{
    TTransitionType Type;
    std::uint16_t Style;
    std::uint16_t SubStyle;
};

constexpr int TransitionEffectCount = 166;
constexpr std::uint8_t RandomTransition = 255;

// Row 'number' (0..165) of the table.
const TTransitionEffectRow &transitionEffectTable(int number);
// Whether 'number' names a row.
inline bool isTransitionRow(int number)
{
    return number >= 0 && number < TransitionEffectCount;
}

// The effect name of a row, the name a show document gives it: the type's word, and for the
// types with several rows their style and sub-style ("Block 2.4", "Fuse 13.0", "Wipe"). "Random"
// for RandomTransition; empty for numbers that name no row.
QString transitionEffectName(int number);
// The number a name from transitionEffectName stands for (case-insensitive), or -1.
int transitionEffectNumber(const QString &name);

// The first ttFlickerFree row (55), computed from the table.
extern const std::uint8_t DefaultTransitionNumber;

// The colour type of the document: 0x00BBGGRR.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

class TTransition
{
public:
    std::uint8_t TransitionNumber = DefaultTransitionNumber;
    std::int32_t Milliseconds = 3000;
    bool Pass2DistributedTime = true;
    bool Pass2Reversed = false;
    TColor Pass2SolidColor = clBlack;
    bool Pass2UseSolidColor = true;
    std::uint8_t PassSetting = teOnePass; // TTEPassSettingType; other stored values are kept
    std::uint16_t BlockHeight = 100;
    std::uint16_t BlockWidth = 100;
    bool Puzzle = false;
    bool Reversed = false;
    std::uint8_t Direction = tedNone; // TTEEffectDirection; other stored values are kept
    bool ElasticDst = false;
    bool ElasticSrc = false;
    std::int32_t BandWidth = 0;
    bool Dual = false;
    std::uint8_t Smoothing = 0;
    bool Unroll = false;
    bool ThreeD = true;
    bool SlideOut = false;

    // The type of row TransitionNumber; ttBlend for RandomTransition and for numbers that name
    // no row.
    TTransitionType TransitionType() const;

    // Copies every setting from TransitionNumber to SlideOut.
    void CopyFrom(const TTransition &source) { *this = source; }

    // Reads the transition record: 26 bytes, or 31 with version bit 0x01 (Dual, Smoothing,
    // Unroll, ThreeD and SlideOut are stored only then and keep their values otherwise).
    void LoadFromStream(ShowStream &stream, std::uint8_t flags);
};

// The process-wide generator random transitions are drawn from, seeded once on first use (from
// LUMIVUE_RANDOM_SEED when it holds a number).
std::mt19937 &transitionRandom();
