/*
 * Expands a short list of row groups into the transition effect table at compile time and answers
 * lookups by number, name and type from it. A transition stores just its row number, read as one
 * byte from the show stream, so the position of a row is part of the file format and the order of
 * the groups must stay as it is. Names are built from the rows, and the search by name compares
 * against those built names. The generator for random draws stands apart from the table.
 */
#include "document/TransitionUnit.h"

#include "document/ShowStream.h"

#include <QString>

#include <array>

namespace {

// Both ranges include their last value: {ttBlock, 2, 2, 0, 8} stands for nine rows and {ttFuse, 0,
// 13, 0, 0} for fourteen.
struct Group
{
    TTransitionType type;
    std::uint16_t firstStyle, lastStyle; // styles rise with the row when they differ
    std::uint16_t firstSub, lastSub; // sub-styles rise with the row within one style
};

// The table in groups of rows; within a group style and sub-style rise together with the row.
constexpr Group groups[] = {
    {ttBlend, 0, 0, 0, 0},      {ttBlock, 0, 0, 0, 0},       {ttBlock, 1, 1, 0, 0},
    {ttBlock, 2, 2, 0, 8},      {ttBlock, 3, 3, 0, 4},       {ttBlock, 4, 4, 0, 4},
    {ttCircle, 1, 1, 0, 2},     {ttCircle, 2, 2, 0, 8},      {ttCircle, 3, 3, 0, 8},
    {ttDiagonal, 0, 0, 0, 0},   {ttDiagonal, 1, 1, 0, 4},    {ttDiagonal, 2, 2, 0, 4},
    {ttDrip, 0, 0, 0, 0},       {ttFlickerFree, 0, 0, 0, 0}, {ttFuse, 0, 13, 0, 0},
    {ttPush, 0, 0, 0, 0},       {ttRadial, 1, 1, 0, 8},      {ttRadial, 2, 2, 0, 8},
    {ttRadial, 3, 3, 0, 8},     {ttRadial, 4, 4, 0, 8},      {ttRadial, 5, 5, 0, 16},
    {ttRadial, 6, 6, 0, 8},     {ttRadial, 7, 7, 0, 16},     {ttSlide, 0, 0, 0, 0},
    {ttWipe, 0, 0, 0, 0},       {ttInterlaced, 0, 0, 0, 0},  {ttInterlaced, 1, 1, 1, 10},
    {ttInterlaced, 2, 2, 1, 1}, {ttRoll, 0, 0, 0, 0},        {ttWaterfall, 0, 0, 0, 0},
};

// Rows are numbered in the order the groups are written, with the sub-style running fastest. Blend
// takes row 0, Block 0.0 and 1.0 take rows 1 and 2, and Block 2.0 to 2.8 take rows 3 to 11. Too
// many rows would index past the array, which does not compile.
constexpr std::array<TTransitionEffectRow, TransitionEffectCount> buildTable()
{
    std::array<TTransitionEffectRow, TransitionEffectCount> table {};
    std::size_t row = 0;
    for (const Group &g : groups) {
        for (int style = g.firstStyle; style <= g.lastStyle; ++style) {
            for (int sub = g.firstSub; sub <= g.lastSub; ++sub)
                table[row++]
                    = {g.type, static_cast<std::uint16_t>(style), static_cast<std::uint16_t>(sub)};
        }
    }
    return table;
}

constexpr auto table = buildTable();

constexpr std::uint8_t firstFlickerFree()
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].Type == ttFlickerFree)
            return static_cast<std::uint8_t>(i);
    return 0;
}

// Unfilled rows stay zero and read as ttBlend, so finding ttWaterfall in the last place shows that
// the groups fill the whole table. The checks below pin rows in between, where a shift would
// change the meaning of stored numbers.
static_assert(table[165].Type == ttWaterfall, "the table has 166 rows");
static_assert(table[11].Style == 2 && table[11].SubStyle == 8);
static_assert(table[163].Type == ttInterlaced && table[163].SubStyle == 1);
static_assert(firstFlickerFree() == 55);

} // namespace

// The value is computed at compile time, so a TTransition built during static initialisation in
// another source file already gets 55.
const std::uint8_t DefaultTransitionNumber = firstFlickerFree();

const TTransitionEffectRow &transitionEffectTable(int number)
{
    // A number outside the table, RandomTransition included, throws std::out_of_range; a negative
    // one does too, as the cast makes it huge.
    return table.at(static_cast<std::size_t>(number));
}

QString transitionEffectName(int number)
{
    // Indexed by the TTransitionType value, so the words must keep the order of that enumeration.
    static const char *const words[] = {"Blend",
                                        "Block",
                                        "Circle",
                                        "Diagonal",
                                        "Drip",
                                        "Flicker-free",
                                        "Fuse",
                                        "Push",
                                        "Radial",
                                        "Slide",
                                        "Wipe",
                                        "Interlaced",
                                        "Roll",
                                        "Waterfall"};
    if (number == RandomTransition)
        return QStringLiteral("Random");
    if (!isTransitionRow(number))
        return QString();
    const TTransitionEffectRow &row = table[std::size_t(number)];
    // Counting the rows of the type decides the form of the name: Wipe has one row and stays
    // "Wipe", while row 7 is one of many Block rows and becomes "Block 2.4".
    int rowsOfType = 0;
    for (const TTransitionEffectRow &r : table)
        rowsOfType += r.Type == row.Type;
    const QString word = QLatin1String(words[row.Type]);
    if (rowsOfType == 1)
        return word;
    return QStringLiteral("%1 %2.%3").arg(word).arg(row.Style).arg(row.SubStyle);
}

int transitionEffectNumber(const QString &name)
{
    // Building each row's name again keeps this the exact inverse of transitionEffectName: "block
    // 2.4" gives 7. An empty name matches nothing, since no row has an empty name.
    for (int number = 0; number < TransitionEffectCount; ++number)
        if (transitionEffectName(number).compare(name, Qt::CaseInsensitive) == 0)
            return number;
    if (name.compare(QLatin1String("Random"), Qt::CaseInsensitive) == 0)
        return RandomTransition;
    return -1;
}

TTransitionType TTransition::TransitionType() const
{
    return isTransitionRow(TransitionNumber) ? table[TransitionNumber].Type : ttBlend;
}

void TTransition::LoadFromStream(ShowStream &stream, std::uint8_t flags)
{
    // The reads follow the layout of the record, so leaving one out or moving it would misplace
    // the fields after it.
    stream.read(TransitionNumber);
    stream.read(Milliseconds);
    stream.read(Pass2DistributedTime);
    stream.read(Pass2Reversed);
    stream.read(Pass2SolidColor);
    stream.read(Pass2UseSolidColor);
    stream.read(PassSetting);
    stream.read(BlockHeight);
    stream.read(BlockWidth);
    stream.read(Puzzle);
    stream.read(Reversed);
    stream.read(Direction);
    stream.read(ElasticDst);
    stream.read(ElasticSrc);
    stream.read(BandWidth);
    // Without this bit the record ends at BandWidth, and reading on would consume bytes of
    // whatever follows. A fresh object then keeps ThreeD true.
    if (flags & 0x01) {
        stream.read(Dual);
        stream.read(Smoothing);
        stream.read(Unroll);
        stream.read(ThreeD);
        stream.read(SlideOut);
    }
}

std::mt19937 &transitionRandom()
{
    // LUMIVUE_RANDOM_SEED makes the draws repeatable (a recording names the seed it used).
    static std::mt19937 generator([] {
        bool ok = false;
        const unsigned seed = qEnvironmentVariable("LUMIVUE_RANDOM_SEED").toUInt(&ok);
        // Testing ok rather than the value lets 0 serve as a seed; an unset, negative or
        // non-numeric variable falls back to random_device.
        return ok ? seed : std::random_device {}();
    }());
    return generator;
}
