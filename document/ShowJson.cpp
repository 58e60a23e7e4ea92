/*
 * Converts a slide show to JSON text and builds a show from such text. Writing turns the show's
 * records into a tree of nodes in a fixed field order and then prints the tree with indentation.
 * Reading checks the raw bytes, lets Qt parse them and hands the JSON objects to a checker that
 * looks fields up by name, overwrites the defaults of a newly made show and finally rejects names
 * nobody asked for. A field that is absent therefore keeps its default, while a wrong one ends the
 * reading with a DocumentError that gives the source and the path of the field. The name tables
 * serve both directions, so their order is part of the format.
 */
#include "document/ShowJson.h"

#include "document/SlideShow.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace ShowJson {

namespace {

// The position of a name is the number stored in the show, for this table and the enumeration
// tables below. Inserting a name in the middle would change what existing numbers are written as
// and what existing documents mean.
const char *const DurationNames[] = {"sdEnterPressed",
                                     "sdTimeElapsed",
                                     "sdForeSoundEnded",
                                     "sdBackSoundEnded",
                                     "sdForeSoundSync",
                                     "sdBackSoundSync"};
const char *const RotationNames[] = {"r0", "r90", "r180", "r270"};
// In this table the position is a bit number of the set. It has seven names, so bit 7 has none and
// is written as the number 7.
const char *const OptionNames[] = {"ssTransition",
                                   "ssBackground",
                                   "ssCaptionFont",
                                   "ssCaptionJustification",
                                   "ssCaptionBorder",
                                   "ssCaptionBackground",
                                   "ssDuration"};
const char *const BrushNames[] = {"bsSolid",
                                  "bsClear",
                                  "bsHorizontal",
                                  "bsVertical",
                                  "bsFDiagonal",
                                  "bsBDiagonal",
                                  "bsCross",
                                  "bsDiagCross"};
const char *const FadeNames[] = {"foNone", "foFadeUp", "foFadeDown"};
// Bit 0 of the day mask is Sunday and bit 6 is Saturday.
const char *const DayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const PassNames[] = {"teOnePass", "teTwoPasses", "tePaletteDependent"};
const char *const DirectionNames[] = {"tedNone",
                                      "tedRight",
                                      "tedLeft",
                                      "tedDown",
                                      "tedUp",
                                      "tedDownRight",
                                      "tedDownLeft",
                                      "tedUpRight",
                                      "tedUpLeft",
                                      "tedIn",
                                      "tedOut"};
// Indexed directly with a transition's type while reading, without a range check, so the table
// needs a name for each type, in the order of the type's numbers.
const char *const TypeNames[] = {"ttBlend",
                                 "ttBlock",
                                 "ttCircle",
                                 "ttDiagonal",
                                 "ttDrip",
                                 "ttFlickerFree",
                                 "ttFuse",
                                 "ttPush",
                                 "ttRadial",
                                 "ttSlide",
                                 "ttWipe",
                                 "ttInterlaced",
                                 "ttRoll",
                                 "ttWaterfall"};

const char *const AlignmentNames[] = {"Left", "Centre", "Right"};
// Positions 0 and 1 are also what the show file reader stores for the older Boolean placements: 1
// is centred.
const char *const HorzPositionNames[] = {"AtLeft", "Centred", "LeftEdge", "RightEdge"};
const char *const VertPositionNames[] = {"AtTop", "Centred", "TopEdge", "BottomEdge"};
const char *const FontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// --- writing, by hand so that keys keep the document's field order ---

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Controls, and surrogates, which only an escape keeps when one stands alone.
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)
                || c.isSurrogate())
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// One value of the document: a scalar's text, an object's members in order or an array's items.
struct Node
{
    // 'kind' tells which of the three fields below is in use; the others stay empty.
    enum Kind { Scalar, Object, Array } kind = Scalar;
    // Finished JSON, printed as it is: strings must already be quoted and escaped by jsonString.
    QString text;
    std::vector<std::pair<QString, Node>> members;
    std::vector<Node> items;

    Node() = default;
    // The implicit conversion lets add() take the result of a function such as jsonString or
    // jsonNumber directly. Text that has not been through one of them would be printed raw.
    Node(QString scalar) // NOLINT: a scalar converts
        : text(std::move(scalar))
    { }

    static Node array(std::vector<Node> items)
    {
        Node n;
        n.kind = Array;
        n.items = std::move(items);
        return n;
    }
};

// Collects members through chained add() calls and then converts to a Node. The members keep the
// order of the calls, which becomes the order in the document, and a key added twice would be
// written twice.
class JsonObject
{
public:
    JsonObject &add(const char *key, Node value)
    {
        m_node.members.emplace_back(QLatin1String(key), std::move(value));
        return *this;
    }
    // Hands out a copy, so the builder can still be extended after a conversion.
    operator Node() const { return m_node; } // NOLINT: an object is a value

private:
    // Starts as an object instead of the default scalar, so that an object without members prints
    // as {} and not as nothing.
    Node m_node = [] {
        Node n;
        n.kind = Node::Object;
        return n;
    }();
};

// Two spaces per level, one member per line; arrays of scalars stay on one line.
void emitNode(const Node &node, int depth, QString &out)
{
    // The indentation of the members, one level deeper than the node itself: two spaces at depth
    // 0. The closing bracket goes back to the node's own depth. The caller has already written
    // whatever stands before the node on its first line.
    const QString inner(2 * (depth + 1), u' ');
    if (node.kind == Node::Scalar) {
        out += node.text;
    } else if (node.kind == Node::Object) {
        if (node.members.empty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += u'{';
        bool first = true;
        for (const auto &[key, value] : node.members) {
            // The comma is written before a member and not after it, so none is left behind the
            // last one.
            out += first ? QStringLiteral("\n") : QStringLiteral(",\n");
            first = false;
            out += inner + jsonString(key) + QStringLiteral(": ");
            emitNode(value, depth + 1, out);
        }
        out += u'\n' + QString(2 * depth, u' ') + u'}';
    } else {
        // all_of is true for an empty list as well, which is why the empty case is tested before
        // 'flat' is used.
        const bool flat = std::all_of(node.items.begin(), node.items.end(), [](const Node &n) {
            return n.kind == Node::Scalar;
        });
        if (node.items.empty()) {
            out += QStringLiteral("[]");
        } else if (flat) {
            // A day mask, for example, comes out as ["Sun", "Tue"] on a single line, while an
            // array that contains an object puts its items on separate lines.
            QStringList texts;
            for (const Node &n : node.items)
                texts.append(n.text);
            out += u'[' + texts.join(QStringLiteral(", ")) + u']';
        } else {
            out += u'[';
            bool first = true;
            for (const Node &n : node.items) {
                out += first ? QStringLiteral("\n") : QStringLiteral(",\n");
                first = false;
                out += inner;
                emitNode(n, depth + 1, out);
            }
            out += u'\n' + QString(2 * depth, u' ') + u']';
        }
    }
}

QString jsonBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString jsonNumber(qint64 value)
{
    return QString::number(value);
}

QString jsonDouble(double value)
{
    // JSON has no notation for infinity or NaN. When reading, dateTime and timeOfDay take null as
    // a NaN.
    if (!std::isfinite(value))
        return QStringLiteral("null");
    // Seventeen significant digits are enough for a double to read back as exactly the same value.
    return QString::number(value, 'g', 17);
}

// A colour as "#RRGGBB" from the document's 0x00BBGGRR; one with a high byte (a system colour)
// as its number.
QString jsonColour(TColor colour)
{
    // The lowest byte is red, so 0x000080FF becomes "#FF8000". The colour reader turns it back by
    // swapping the same two bytes.
    if (colour > 0xFFFFFF)
        return jsonNumber(colour);
    return QStringLiteral("\"#%1\"").arg(QString::asprintf(
        "%02X%02X%02X", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu));
}

// Date-times are days since 1899-12-30 with the time of day as the fraction, made from whole
// milliseconds. Written as ISO 8601 text when the text reads back to the very same number.
constexpr double MsPerDay = 86400000.0;
const QDate &dayZero()
{
    // Built once and shared by the writer and the reader, so both count days from the same date.
    static const QDate zero(1899, 12, 30);
    return zero;
}

QString timeText(qint64 ms)
{
    // 'ms' must be less than a full day, as the result would otherwise be an invalid time; both
    // callers check this first.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return time.toString(time.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz")
                                          : QStringLiteral("HH:mm:ss"));
}

QString jsonDateTime(double value)
{
    if (std::isfinite(value) && value >= 0 && value < 3e6) {
        // The whole part is the date and the rest the time: 45418.5625 is day 45418, 2024-05-06,
        // and 0.5625 of a day is 48600000 ms, which gives "2024-05-06T13:30:00".
        const double days = std::floor(value);
        const qint64 ms = std::llround((value - days) * MsPerDay);
        // Rounding can reach a full day: a fraction of 0.9999999999 gives 86400000 ms, which is no
        // time of that date, so the number is written instead. The second test repeats the
        // reader's calculation, so text is used just when no bit of the value is lost.
        if (ms < qint64(MsPerDay) && days + double(ms) / MsPerDay == value) {
            const QString date = dayZero().addDays(qint64(days)).toString(Qt::ISODate);
            return jsonString(ms == 0 ? date : date + u'T' + timeText(ms));
        }
    }
    return jsonDouble(value);
}

// A time of day (a fraction of a day) as "HH:MM:SS" or "HH:MM:SS.mmm" where it reads back.
QString jsonTimeOfDay(double value)
{
    if (std::isfinite(value) && value >= 0 && value < 1) {
        // 0.25 becomes 21600000 ms and "06:00:00". A value that lies between two milliseconds
        // fails the comparison below and is written as a number.
        const qint64 ms = std::llround(value * MsPerDay);
        if (ms < qint64(MsPerDay) && double(ms) / MsPerDay == value)
            return jsonString(timeText(ms));
    }
    return jsonDouble(value);
}

// The name of an ordinal, or its number outside the enumeration.
template<std::size_t N> QString jsonEnum(unsigned value, const char *const (&names)[N])
{
    // Duration 1 gives "sdTimeElapsed", and 9, which has no name, gives the number 9. The reader
    // accepts such numbers up to 255, so an unusual byte survives the round trip, except for the
    // rotation, which is read strictly.
    if (value < N)
        return jsonString(QLatin1String(names[value]));
    return jsonNumber(value);
}

// The members of a set in ordinal order; bits without a member as their number.
template<std::size_t N> Node jsonSet(unsigned mask, const char *const (&names)[N])
{
    std::vector<Node> items;
    // Goes through the eight bits of the stored byte: the mask 0x85 with the day names gives
    // ["Sun", "Tue", 7]. Testing the bit against N first keeps the lookup inside the table.
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit))
            items.emplace_back(bit < N && names[bit] ? jsonString(QLatin1String(names[bit]))
                                                     : jsonNumber(bit));
    }
    return Node::array(std::move(items));
}

Node jsonList(std::vector<Node> items)
{
    return Node::array(std::move(items));
}

QString jsonTransitionName(std::uint8_t number)
{
    // A row for which the effect table gives no name is written as its number, so it is not lost.
    const QString name = transitionEffectName(number);
    return name.isEmpty() ? jsonNumber(number) : jsonString(name);
}

QString mapped(const QString &path, const PathMap &paths)
{
    // Without a mapping function the path goes into the document unchanged.
    return paths ? paths(path) : path;
}

// The order of the add() calls here and in the functions below is the order of the fields in the
// document. A new field also needs a matching read in the reading half, or finish() rejects
// documents that contain it.
Node captionJson(const TCaption &c)
{
    std::vector<Node> lines;
    for (const QString &line : c.Lines)
        lines.emplace_back(jsonString(line));
    const Node font = JsonObject()
                          .add("Name", jsonString(c.Font.Name))
                          .add("Size", jsonNumber(c.Font.Size))
                          .add("Color", jsonColour(c.Font.Color))
                          .add("Style", jsonSet(c.Font.Style, FontStyleNames));
    return JsonObject()
        .add("Lines", jsonList(std::move(lines)))
        .add("Font", font)
        .add("BackColor", jsonColour(c.BackColor))
        .add("Transparent", jsonBool(c.Transparent))
        .add("Top", jsonNumber(c.Top))
        .add("Left", jsonNumber(c.Left))
        .add("Width", jsonNumber(c.Width))
        .add("BorderWidth", jsonNumber(c.BorderWidth))
        .add("BorderColor", jsonColour(c.BorderColor))
        .add("Alignment", jsonEnum(c.Alignment, AlignmentNames))
        .add("HorzPosition", jsonEnum(c.HorzPosition, HorzPositionNames))
        .add("VertPosition", jsonEnum(c.VertPosition, VertPositionNames))
        .add("FontOptions", jsonNumber(c.FontOptions));
}

// The texture is one of the paths that go through the caller's mapping, like the file names of
// sounds and slides.
Node backgroundJson(const TBackground &b, const PathMap &paths)
{
    return JsonObject()
        .add("Color", jsonColour(b.Color))
        .add("Brush_Style", jsonEnum(b.Brush_Style, BrushNames))
        .add("Texture", jsonString(mapped(b.Texture, paths)))
        .add("Use_Texture", jsonBool(b.Use_Texture))
        .add("Texture_Tiled", jsonBool(b.Texture_Tiled));
}

// The row is written under "Effect" alone. The reader still takes "TransitionNumber" and
// "TransitionType" from older documents and checks them against it.
Node transitionJson(const TTransition &t)
{
    return JsonObject()
        .add("Effect", jsonTransitionName(t.TransitionNumber))
        .add("Milliseconds", jsonNumber(t.Milliseconds))
        .add("Pass2DistributedTime", jsonBool(t.Pass2DistributedTime))
        .add("Pass2Reversed", jsonBool(t.Pass2Reversed))
        .add("Pass2SolidColor", jsonColour(t.Pass2SolidColor))
        .add("Pass2UseSolidColor", jsonBool(t.Pass2UseSolidColor))
        .add("PassSetting", jsonEnum(t.PassSetting, PassNames))
        .add("BlockHeight", jsonNumber(t.BlockHeight))
        .add("BlockWidth", jsonNumber(t.BlockWidth))
        .add("Puzzle", jsonBool(t.Puzzle))
        .add("Reversed", jsonBool(t.Reversed))
        .add("Direction", jsonEnum(t.Direction, DirectionNames))
        .add("ElasticDst", jsonBool(t.ElasticDst))
        .add("ElasticSrc", jsonBool(t.ElasticSrc))
        .add("BandWidth", jsonNumber(t.BandWidth))
        .add("Dual", jsonBool(t.Dual))
        .add("Smoothing", jsonNumber(t.Smoothing))
        .add("Unroll", jsonBool(t.Unroll))
        .add("ThreeD", jsonBool(t.ThreeD))
        .add("SlideOut", jsonBool(t.SlideOut));
}

Node soundJson(const TSlideSound &s, const PathMap &paths)
{
    return JsonObject()
        .add("FileName", jsonString(mapped(s.FileName, paths)))
        .add("Play_Sound", jsonBool(s.Play_Sound))
        .add("FadeOption", jsonEnum(s.FadeOption, FadeNames))
        .add("FadeTime", jsonNumber(s.FadeTime))
        .add("Volume", jsonNumber(s.Volume))
        .add("Loop", jsonBool(s.Loop));
}

// The two pairs of times need different formats: the first pair counts days and is written as
// dates, the second is a fraction of one day and is written as a time of day.
Node scheduleJson(const TSchedule &s)
{
    return JsonObject()
        .add("StartDateTime", jsonDateTime(s.StartDateTime))
        .add("EndDateTime", jsonDateTime(s.EndDateTime))
        .add("DlyStartTime", jsonTimeOfDay(s.DlyStartTime))
        .add("DlyEndTime", jsonTimeOfDay(s.DlyEndTime))
        .add("DayMask", jsonSet(s.DayMask, DayNames));
}

Node slideJson(const TSlide &s, const PathMap &paths, const std::optional<QString> &thumbnail)
{
    // Folder and name are not written apart from the full path; the reader accepts them in older
    // documents as values that follow from FileName.
    JsonObject slide;
    slide.add("FileName", jsonString(mapped(s.FileName, paths)))
        .add("Center", jsonBool(s.Center))
        .add("Show_Caption", jsonBool(s.Show_Caption))
        .add("Duration", jsonEnum(s.Duration, DurationNames))
        .add("Additional_Time", jsonNumber(s.Additional_Time))
        .add("Rotation", jsonEnum(s.Rotation, RotationNames))
        .add("Style_Sheet_Options", jsonSet(s.Style_Sheet_Options, OptionNames))
        .add("Animate", jsonBool(s.Animate))
        .add("Overlay", jsonBool(s.Overlay))
        .add("Background", backgroundJson(s.Background, paths))
        .add("PictureHeight", jsonNumber(s.PictureHeight))
        .add("PictureWidth", jsonNumber(s.PictureWidth))
        .add("PictureTop", jsonNumber(s.PictureTop))
        .add("PictureLeft", jsonNumber(s.PictureLeft))
        .add("Caption", captionJson(s.Caption))
        .add("Transition", transitionJson(s.Transition))
        .add("ForeSound", soundJson(s.ForeSound, paths))
        .add("BackSound", soundJson(s.BackSound, paths))
        .add("Schedule", scheduleJson(s.Schedule))
        .add("ThumbnailIndex", jsonNumber(s.ThumbnailIndex));
    // The picture's entry appears just when the caller supplied one for this slide, so its absence
    // differs from an empty text.
    if (thumbnail)
        slide.add("ThumbnailPicture", jsonString(*thumbnail));
    return slide;
}

Node showJson(const TSlideShow &show, const PathMap &paths, const ThumbnailSource &thumbnails)
{
    const TStyleSheet &sheet = show.StyleSheet;
    // The three arrays are collected before the object is put together, then moved into it. The
    // slides keep their playing order, which is also where their numbers come from.
    std::vector<Node> fixed, pool, slides;
    for (const TCaption &c : sheet.FixedCaptions)
        fixed.push_back(captionJson(c));
    for (std::uint8_t entry : sheet.RandomPool)
        pool.emplace_back(jsonTransitionName(entry));
    // The thumbnail source is optional and is asked by slide position; without one no slide gets a
    // picture entry.
    for (int i = 0; i < show.SlideCount(); ++i)
        slides.push_back(
            slideJson(*show.Slide(i), paths, thumbnails ? thumbnails(i) : std::nullopt));
    const Node styleSheet = JsonObject()
                                .add("Background", backgroundJson(sheet.Background, paths))
                                .add("Caption", captionJson(sheet.Caption))
                                .add("FixedCaptions", jsonList(std::move(fixed)))
                                .add("Transition", transitionJson(sheet.Transition))
                                .add("Duration", jsonEnum(sheet.Duration, DurationNames))
                                .add("Additional_Time", jsonNumber(sheet.Additional_Time))
                                .add("RandomPool", jsonList(std::move(pool)));
    // The show's own file name, its folder and the relocation flag are left out, although the
    // reader tolerates them in older documents.
    return JsonObject()
        .add("LoopShow", jsonBool(show.LoopShow))
        .add("DesignWidth", jsonNumber(show.DesignWidth))
        .add("DesignHeight", jsonNumber(show.DesignHeight))
        .add("StyleSheet", styleSheet)
        .add("ShowMouseCursor", jsonBool(show.ShowMouseCursor))
        .add("Slides", jsonList(std::move(slides)));
}

// --- reading ---

// One JSON object of the document: each field is looked up by name and checked; whatever is
// left at the end is an unknown field.
class Fields
{
public:
    // 'value' must be a JSON object, and 'path' names it in messages; it is empty for the whole
    // document. As fail() throws, the conversion below the check sees nothing but an object.
    Fields(const QJsonValue &value, QString path, const QString &source)
        : m_path(std::move(path))
        , m_source(source)
    {
        if (!value.isObject())
            fail(m_path, QStringLiteral("expected an object"));
        m_object = value.toObject();
    }

    QString pathOf(const char *key) const
    {
        // The members of nested objects are joined with dots, as in StyleSheet.Duration. At the
        // top level the key stands alone.
        return m_path.isEmpty() ? QLatin1String(key) : m_path + u'.' + QLatin1String(key);
    }

    [[noreturn]] void fail(const QString &path, const QString &what) const
    {
        // The three texts go in with a single arg() call, so a percent sign in a path or message
        // is not mistaken for a further placeholder. A result looks like "show.json:
        // Slides[2].Center: expected true or false".
        throw DocumentError(
            QStringLiteral("%1: %2: %3")
                .arg(m_source, path.isEmpty() ? QStringLiteral("(document)") : path, what));
    }

    // Does not mark the key as known; a field that is just tested with has() still has to be
    // taken, or finish() reports it.
    bool has(const char *key) const { return m_object.contains(QLatin1String(key)); }

    // The value of 'key' when present.
    std::optional<QJsonValue> take(const char *key)
    {
        // Remembers the key whether or not it is present, which is what finish() relies on. Taking
        // a key twice does no harm.
        m_known.insert(QLatin1String(key));
        const auto it = m_object.constFind(QLatin1String(key));
        if (it == m_object.constEnd())
            return std::nullopt;
        return *it;
    }

    template<typename T> void integer(const char *key, T &out)
    {
        // An absent key leaves 'out' alone, and so the default it was constructed with stands. The
        // other typed readers behave the same way.
        if (const auto v = take(key))
            out = toInteger<T>(*v, pathOf(key));
    }

    template<typename T> T toInteger(const QJsonValue &v, const QString &path) const
    {
        const double d = v.toDouble();
        const double low = double(std::numeric_limits<T>::min());
        const double high = double(std::numeric_limits<T>::max());
        // The range is checked before the cast, because casting a double that T cannot hold is
        // undefined. For a 16-bit field 32767 passes, while 32768 and 12.5 are refused.
        if (!v.isDouble() || std::floor(d) != d || d < low || d > high)
            fail(path,
                 QStringLiteral("expected an integer from %1 to %2")
                     .arg(qint64(std::numeric_limits<T>::min()))
                     .arg(quint64(std::numeric_limits<T>::max())));
        return static_cast<T>(d);
    }

    void boolean(const char *key, bool &out)
    {
        // Strict about the type: neither 1 nor "true" counts as a Boolean.
        if (const auto v = take(key)) {
            if (!v->isBool())
                fail(pathOf(key), QStringLiteral("expected true or false"));
            out = v->toBool();
        }
    }

    void string(const char *key, QString &out)
    {
        if (const auto v = take(key)) {
            if (!v->isString())
                fail(pathOf(key), QStringLiteral("expected a string"));
            out = v->toString();
        }
    }

    // A colour: "#RRGGBB", or the document's number 0x00BBGGRR (a high byte for system colours).
    void colour(const char *key, TColor &out)
    {
        const auto v = take(key);
        if (!v)
            return;
        // The type of the value picks the notation: text is red, green, blue in hex, while a
        // number is taken as stored. The writer uses the number for colours above 0xFFFFFF.
        if (v->isString()) {
            static const QRegularExpression pattern(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
            const QString text = v->toString();
            if (!pattern.match(text).hasMatch())
                fail(pathOf(key),
                     QStringLiteral("expected a colour \"#RRGGBB\" (red, green, blue in hex), "
                                    "not \"%1\"")
                         .arg(text));
            const unsigned rgb = text.mid(1).toUInt(nullptr, 16);
            // Swaps red and blue: "#FF8000" is 0xFF8000, from which red 0xFF moves to the low
            // byte, 0x8000 stays and blue 0 goes to the top, giving 0x000080FF.
            out = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
        } else if (v->isDouble()) {
            out = toInteger<TColor>(*v, pathOf(key));
        } else {
            fail(pathOf(key), QStringLiteral("expected a colour \"#RRGGBB\""));
        }
    }

    // A date-time: ISO 8601 text ("2024-05-06", "2024-05-06T13:30:00", with ".mmm" for
    // milliseconds), a day number since 1899-12-30, or null for a value that is not a number.
    void dateTime(const char *key, double &out)
    {
        const auto v = take(key);
        if (!v)
            return;
        // The counterpart of jsonDouble, which writes null for a value that is not finite.
        if (v->isNull()) {
            out = std::numeric_limits<double>::quiet_NaN();
        } else if (v->isDouble()) {
            out = v->toDouble();
        } else if (v->isString()) {
            // The groups 1 to 3 are the date and 4 to 7 hours, minutes, seconds and milliseconds.
            // Seconds may be missing, and milliseconds may appear just after seconds.
            static const QRegularExpression pattern(
                QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.("
                               "\\d{3}))?)?)?$"));
            const QRegularExpressionMatch m = pattern.match(v->toString());
            const QDate date = m.hasMatch()
                ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                : QDate();
            // A date without a time means midnight. An impossible time such as 25:00 gives no
            // value here and is refused below, as is an impossible date such as 2024-02-30, which
            // fits the pattern but makes an invalid QDate.
            const std::optional<qint64> ms = m.hasMatch() && m.capturedLength(4) > 0
                ? msOfDay(m.captured(4), m.captured(5), m.captured(6), m.captured(7))
                : std::optional<qint64>(0);
            if (!date.isValid() || !ms || date < dayZero())
                fail(pathOf(key),
                     QStringLiteral("expected a date \"YYYY-MM-DD\" or \"YYYY-MM-DDTHH:MM:SS\" "
                                    "from 1899-12-30 on, not \"%1\"")
                         .arg(v->toString()));
            // Uses the same sum as the check in jsonDateTime, so text written there reads back to
            // the identical number: "2024-05-06T13:30:00" is 45418 + 48600000 / 86400000 =
            // 45418.5625.
            out = double(dayZero().daysTo(date)) + double(*ms) / MsPerDay;
        } else {
            fail(pathOf(key), QStringLiteral("expected a date \"YYYY-MM-DD\""));
        }
    }

    // A time of day: "HH:MM", "HH:MM:SS" or "HH:MM:SS.mmm", or a fraction of a day.
    void timeOfDay(const char *key, double &out)
    {
        const auto v = take(key);
        if (!v)
            return;
        if (v->isNull()) {
            out = std::numeric_limits<double>::quiet_NaN();
        } else if (v->isDouble()) {
            out = v->toDouble();
        } else if (v->isString()) {
            static const QRegularExpression pattern(
                QStringLiteral("^(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{3}))?)?$"));
            const QRegularExpressionMatch m = pattern.match(v->toString());
            // Text that does not match and an impossible time both end up without a value, so a
            // single check covers them. "24:00" is refused, as a QTime ends at 23:59:59.999.
            const std::optional<qint64> ms = m.hasMatch()
                ? msOfDay(m.captured(1), m.captured(2), m.captured(3), m.captured(4))
                : std::nullopt;
            if (!ms)
                fail(pathOf(key),
                     QStringLiteral("expected a time of day \"HH:MM:SS\", not \"%1\"")
                         .arg(v->toString()));
            // "06:00" is 21600000 ms, a quarter of the day, and so 0.25.
            out = double(*ms) / MsPerDay;
        } else {
            fail(pathOf(key), QStringLiteral("expected a time of day \"HH:MM:SS\""));
        }
    }

    static std::optional<qint64>
    msOfDay(const QString &h, const QString &m, const QString &s, const QString &ms)
    {
        // Takes the captured texts as they are. Missing seconds and milliseconds are empty strings
        // and count as 0: 13:30 gives 48600000 ms.
        const QTime time(h.toInt(), m.toInt(), s.isEmpty() ? 0 : s.toInt(), ms.toInt());
        if (!time.isValid())
            return std::nullopt;
        return time.msecsSinceStartOfDay();
    }

    // A time in milliseconds, from 0 to 'most'.
    void milliseconds(const char *key, std::int32_t &out, std::int32_t most = INT32_MAX)
    {
        const auto v = take(key);
        if (!v)
            return;
        const double d = v->toDouble();
        // A separate check and not toInteger, because negative times are refused and 'most' can
        // lower the upper limit. The cast further down depends on this range.
        if (!v->isDouble() || std::floor(d) != d || d < 0 || d > most)
            fail(pathOf(key),
                 QStringLiteral("expected a time in milliseconds from 0 to %1").arg(most));
        out = std::int32_t(d);
    }

    // An enumeration stored as a byte: one of 'names', or a number from 0 to 255.
    // 'strict': only the enumeration's own numbers are taken.
    template<typename T, std::size_t N>
    void enumeration(const char *key, T &out, const char *const (&names)[N], bool strict = false)
    {
        if (const auto v = take(key))
            out = static_cast<T>(enumValue(*v, pathOf(key), names, strict));
    }

    template<std::size_t N>
    std::uint8_t enumValue(const QJsonValue &v,
                           const QString &path,
                           const char *const (&names)[N],
                           bool strict) const
    {
        if (v.isString()) {
            // Names have to match exactly, including upper and lower case; the position found is
            // the stored number.
            for (std::size_t i = 0; i < N; ++i)
                if (v.toString() == QLatin1String(names[i]))
                    return std::uint8_t(i);
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            // When not strict, toInteger does the checking and reports 256 or 1.5 itself. When
            // strict, a number without a name falls through to the message below: with the four
            // rotations 3 is taken and 4 is refused.
            if (!strict || (std::floor(d) == d && d >= 0 && d < double(N)))
                return toInteger<std::uint8_t>(v, path);
        }
        // Reached by an unknown name, a value of another type or a number that strict reading
        // refuses. The message lists the names, so the user sees what would be accepted.
        QStringList all;
        for (const char *name : names)
            all.append(QLatin1String(name));
        fail(path,
             QStringLiteral("expected one of %1 or a number from 0 to %2")
                 .arg(all.join(u", "))
                 .arg(strict ? N - 1 : 255));
    }

    // A set stored as a byte: an array of member names or bit numbers from 0 to 7.
    template<std::size_t N>
    void set(const char *key, std::uint8_t &out, const char *const (&names)[N])
    {
        const auto v = take(key);
        if (!v)
            return;
        if (!v->isArray())
            fail(pathOf(key), QStringLiteral("expected an array"));
        // Collected apart from 'out', which changes once the whole array has been accepted. An
        // empty array clears the set.
        std::uint8_t mask = 0;
        const QJsonArray items = v->toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString path = pathOf(key) + QStringLiteral("[%1]").arg(i);
            const QJsonValue item = items.at(i);
            // Stays -1 when neither a name nor a bit number fits, which the check below turns into
            // an error.
            int bit = -1;
            if (item.isString()) {
                for (std::size_t n = 0; n < N; ++n)
                    if (item.toString() == QLatin1String(names[n]))
                        bit = int(n);
            } else if (item.isDouble()) {
                const double d = item.toDouble();
                if (std::floor(d) == d && d >= 0 && d <= 7)
                    bit = int(d);
            }
            if (bit < 0) {
                QStringList all;
                for (const char *name : names)
                    all.append(QLatin1String(name));
                fail(path,
                     QStringLiteral("expected one of %1 or a bit number from 0 to 7")
                         .arg(all.join(u", ")));
            }
            // ["Sun", 2] gives 1 | 4 = 5. Naming a member twice changes nothing, since the bit is
            // already set.
            mask = std::uint8_t(mask | (1u << bit));
        }
        out = mask;
    }

    // An array; 'each' is called with every element and its path.
    template<typename F> void array(const char *key, F each)
    {
        // An absent key and an empty array both lead to no calls, so a caller that must tell them
        // apart has to look at the value itself, as readStrings does.
        const auto v = take(key);
        if (!v)
            return;
        if (!v->isArray())
            fail(pathOf(key), QStringLiteral("expected an array"));
        const QJsonArray items = v->toArray();
        for (qsizetype i = 0; i < items.size(); ++i)
            each(items.at(i), pathOf(key) + QStringLiteral("[%1]").arg(i), i);
    }

    template<typename F> void object(const char *key, F read)
    {
        // Opens a nested object with its own list of known keys and closes it with finish(), so an
        // unknown field is found at the level where it stands. An absent object leaves the
        // defaults in place.
        if (const auto v = take(key)) {
            Fields inner(*v, pathOf(key), m_source);
            read(inner);
            inner.finish();
        }
    }

    // A field derived from others: when present it must be what the document derives.
    void derived(const char *key, const QJsonValue &expected)
    {
        // Has to be called after the fields that 'expected' is computed from have been read.
        // Taking the key also makes it known, so older documents that contain it are still
        // accepted while it agrees.
        const auto v = take(key);
        if (v && *v != expected)
            fail(pathOf(key),
                 QStringLiteral("is %1, but follows from the other fields as %2; leave it out")
                     .arg(compact(*v), compact(expected)));
    }

    static QString compact(const QJsonValue &v)
    {
        // QJsonDocument prints an object or an array but no bare value, so the value is wrapped in
        // an array and the brackets are cut off again: [5] becomes 5.
        return QString::fromUtf8(QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }

    // A field older documents hold that describes where the show was read from: its type is
    // checked, its value not used.
    void recorded(const char *key, bool isString)
    {
        // Taking the key is what keeps finish() from rejecting it.
        const auto v = take(key);
        if (v && (isString ? !v->isString() : !v->isBool()))
            fail(pathOf(key),
                 isString ? QStringLiteral("expected a string")
                          : QStringLiteral("expected true or false"));
    }

    // Must come after the last take() on this object, because a key not asked for by then counts
    // as unknown. This is how a misspelt field name is noticed instead of silently leaving a
    // default.
    void finish() const
    {
        for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it)
            if (!m_known.contains(it.key()))
                fail(m_path.isEmpty() ? it.key() : m_path + u'.' + it.key(),
                     QStringLiteral("unknown field"));
    }

    const QString &source() const { return m_source; }

private:
    QJsonObject m_object;
    QString m_path;
    QString m_source;
    // The keys that take() was asked for, present or not.
    QSet<QString> m_known;
};

void readStrings(Fields &f, const char *key, QStringList &out)
{
    // The old lines are cleared at the first element, not before, so that a document without the
    // key keeps them. An empty array brings no call at all and is handled after the loop.
    f.array(key, [&](const QJsonValue &v, const QString &path, qsizetype index) {
        if (index == 0)
            out.clear();
        if (!v.isString())
            f.fail(path, QStringLiteral("expected a string"));
        out.append(v.toString());
    });
    // An empty array also replaces the lines.
    if (const auto v = f.take(key); v && v->toArray().isEmpty())
        out.clear();
}

// Works on a caption that already has its defaults, so a document may give just the fields it
// wants to change. The same function reads slide captions, the style sheet's caption and the fixed
// captions.
void readCaption(Fields &f, TCaption &c)
{
    readStrings(f, "Lines", c.Lines);
    f.object("Font", [&](Fields &font) {
        font.string("Name", c.Font.Name);
        font.integer("Size", c.Font.Size);
        font.colour("Color", c.Font.Color);
        // The style as an array of names, or the older number.
        if (const auto v = font.take("Style"); v && v->isDouble())
            c.Font.Style = font.toInteger<std::uint8_t>(*v, font.pathOf("Style"));
        else
            font.set("Style", c.Font.Style, FontStyleNames);
    });
    f.colour("BackColor", c.BackColor);
    f.boolean("Transparent", c.Transparent);
    f.integer("Top", c.Top);
    f.integer("Left", c.Left);
    f.integer("Width", c.Width);
    f.integer("BorderWidth", c.BorderWidth);
    f.colour("BorderColor", c.BorderColor);
    f.enumeration("Alignment", c.Alignment, AlignmentNames);
    f.enumeration("HorzPosition", c.HorzPosition, HorzPositionNames);
    f.enumeration("VertPosition", c.VertPosition, VertPositionNames);
    f.integer("FontOptions", c.FontOptions);
}

void readBackground(Fields &f, TBackground &b)
{
    f.colour("Color", b.Color);
    f.enumeration("Brush_Style", b.Brush_Style, BrushNames);
    f.string("Texture", b.Texture);
    f.boolean("Use_Texture", b.Use_Texture);
    f.boolean("Texture_Tiled", b.Texture_Tiled);
}

// A transition row: an effect name, or the row number (255 for a random row).
std::uint8_t transitionNumber(Fields &f, const QJsonValue &v, const QString &path, bool random)
{
    if (v.isString()) {
        // An unknown name gives a negative number, which is tested before the cast to a byte.
        // 'random' is false for the entries of the random pool, so the random row is refused
        // there, by name as well as by number.
        const int number = transitionEffectNumber(v.toString());
        if (number >= 0 && (random || number != RandomTransition))
            return std::uint8_t(number);
        f.fail(path,
               QStringLiteral("\"%1\" names no transition effect (lumivue transitions --list "
                              "lists them)")
                   .arg(v.toString()));
    }
    const double d = v.toDouble();
    if (!v.isDouble() || std::floor(d) != d
        || !(isTransitionRow(int(d)) || (random && d == RandomTransition)))
        f.fail(path,
               random ? QStringLiteral("expected an effect name, a row number from 0 to 165 or "
                                       "255 for a random one")
                      : QStringLiteral("expected an effect name or a row number from 0 to 165"));
    return std::uint8_t(d);
}

// The row comes first because the TransitionType check at the end is derived from it.
void readTransition(Fields &f, TTransition &t)
{
    // Both keys are fetched up front, since either may give the row and the two have to be
    // compared when both are present.
    const auto effect = f.take("Effect");
    const auto number = f.take("TransitionNumber");
    if (effect)
        t.TransitionNumber = transitionNumber(f, *effect, f.pathOf("Effect"), true);
    if (number) {
        const std::uint8_t n = transitionNumber(f, *number, f.pathOf("TransitionNumber"), true);
        // The two may stand together while they agree; if they name different rows, neither is
        // preferred and the document is refused. Without Effect there is nothing to compare and
        // the number is taken.
        if (effect && n != t.TransitionNumber)
            f.fail(f.pathOf("TransitionNumber"),
                   QStringLiteral("is %1, but Effect names row %2; give one of them")
                       .arg(n)
                       .arg(t.TransitionNumber));
        t.TransitionNumber = n;
    }
    f.milliseconds("Milliseconds", t.Milliseconds);
    f.boolean("Pass2DistributedTime", t.Pass2DistributedTime);
    f.boolean("Pass2Reversed", t.Pass2Reversed);
    f.colour("Pass2SolidColor", t.Pass2SolidColor);
    f.boolean("Pass2UseSolidColor", t.Pass2UseSolidColor);
    f.enumeration("PassSetting", t.PassSetting, PassNames);
    f.integer("BlockHeight", t.BlockHeight);
    f.integer("BlockWidth", t.BlockWidth);
    f.boolean("Puzzle", t.Puzzle);
    f.boolean("Reversed", t.Reversed);
    f.enumeration("Direction", t.Direction, DirectionNames);
    f.boolean("ElasticDst", t.ElasticDst);
    f.boolean("ElasticSrc", t.ElasticSrc);
    // Read by hand because its upper limit is MaxBandWidth and not the largest number its type can
    // hold.
    if (const auto v = f.take("BandWidth")) {
        const double d = v->toDouble();
        if (!v->isDouble() || std::floor(d) != d || d < 0 || d > MaxBandWidth)
            f.fail(
                f.pathOf("BandWidth"),
                QStringLiteral("expected a width in design pixels from 0 to %1").arg(MaxBandWidth));
        t.BandWidth = std::int32_t(d);
    }
    f.boolean("Dual", t.Dual);
    f.integer("Smoothing", t.Smoothing);
    f.boolean("Unroll", t.Unroll);
    f.boolean("ThreeD", t.ThreeD);
    f.boolean("SlideOut", t.SlideOut);
    // What older documents wrote: the type's name (ttBlend for the random row).
    f.derived("TransitionType",
              QJsonValue(QLatin1String(TypeNames[std::size_t(t.TransitionType())])));
}

// Call this right after FileName has been read: both parts are computed from it, and an earlier
// call would compare them with the default name.
void readPathViews(Fields &f, const TPathViews &views)
{
    f.derived("FilePathPart", views.FilePathPart());
    f.derived("FileNamePart", views.FileNamePart());
}

void readSound(Fields &f, TSlideSound &s)
{
    f.string("FileName", s.FileName);
    readPathViews(f, s);
    f.boolean("Play_Sound", s.Play_Sound);
    f.enumeration("FadeOption", s.FadeOption, FadeNames);
    f.milliseconds("FadeTime", s.FadeTime);
    f.integer("Volume", s.Volume);
    f.boolean("Loop", s.Loop);
    f.derived("SoundKind", int(s.SoundKind));
}

void readSchedule(Fields &f, TSchedule &s)
{
    f.dateTime("StartDateTime", s.StartDateTime);
    f.dateTime("EndDateTime", s.EndDateTime);
    f.timeOfDay("DlyStartTime", s.DlyStartTime);
    f.timeOfDay("DlyEndTime", s.DlyEndTime);
    f.set("DayMask", s.DayMask, DayNames);
}

// Fills 's' from one element of the slide array. What cannot be stored in the slide itself goes
// back through the last three parameters. 'index' counts from 0 and serves to check the slide
// number of older documents.
void readSlide(Fields &f,
               TSlide &s,
               int index,
               std::optional<int> &thumbnailIndex,
               std::optional<QString> &thumbnailPicture,
               Document::FittedPicture &fitted)
{
    f.string("FileName", s.FileName);
    readPathViews(f, s);
    f.boolean("Center", s.Center);
    f.boolean("Show_Caption", s.Show_Caption);
    f.enumeration("Duration", s.Duration, DurationNames);
    f.milliseconds("Additional_Time", s.Additional_Time);
    // Strict, unlike the other enumerations: a number without a rotation name is refused.
    f.enumeration("Rotation", s.Rotation, RotationNames, true);
    f.set("Style_Sheet_Options", s.Style_Sheet_Options, OptionNames);
    f.boolean("Animate", s.Animate);
    f.boolean("Overlay", s.Overlay);
    f.object("Background", [&](Fields &b) { readBackground(b, s.Background); });
    // Recorded before the sizes are read, because afterwards a given value looks no different from
    // a default. The first flag is set just when both dimensions are absent; one of them alone is
    // enough to clear it.
    const bool height = f.has("PictureHeight"), width = f.has("PictureWidth");
    fitted = {!height && !width, f.has("PictureLeft"), f.has("PictureTop")};
    f.integer("PictureHeight", s.PictureHeight);
    f.integer("PictureWidth", s.PictureWidth);
    f.integer("PictureTop", s.PictureTop);
    f.integer("PictureLeft", s.PictureLeft);
    f.object("Caption", [&](Fields &c) { readCaption(c, s.Caption); });
    f.object("Transition", [&](Fields &t) { readTransition(t, s.Transition); });
    f.object("ForeSound", [&](Fields &o) { readSound(o, s.ForeSound); });
    f.object("BackSound", [&](Fields &o) { readSound(o, s.BackSound); });
    f.object("Schedule", [&](Fields &o) { readSchedule(o, s.Schedule); });
    std::int16_t thumbnail = -1;
    // The index is returned to the caller and not stored in the slide. Without the field the
    // optional stays empty, which differs from a written -1. It is read with the 16-bit range of
    // the slide's own field.
    if (const auto v = f.take("ThumbnailIndex")) {
        thumbnail = f.toInteger<std::int16_t>(*v, f.pathOf("ThumbnailIndex"));
        thumbnailIndex = thumbnail;
    }
    if (const auto v = f.take("ThumbnailPicture")) {
        // The whole group is optional, so an empty text is accepted next to "sha256:" with 64
        // lower-case hex digits.
        static const QRegularExpression pattern(QStringLiteral("^(sha256:[0-9a-f]{64})?$"));
        if (!v->isString() || !pattern.match(v->toString()).hasMatch())
            f.fail(f.pathOf("ThumbnailPicture"),
                   QStringLiteral("expected \"sha256:\" and the picture's digest in hex, or \"\""));
        thumbnailPicture = v->toString();
    }
    // Older documents wrote 0 (a show that is not playing) or the slide's number from 1.
    if (const auto v = f.take("SlideNumber"); v && *v != 0 && *v != index + 1)
        f.fail(f.pathOf("SlideNumber"),
               QStringLiteral("is %1, but this is slide %2; the number follows from the slide's "
                              "place: leave it out")
                   .arg(Fields::compact(*v))
                   .arg(index + 1));
}

// Overwrites the parts of an existing style sheet that the document mentions; the rest stays as it
// was constructed.
void readStyleSheet(Fields &f, TStyleSheet &sheet)
{
    f.object("Background", [&](Fields &b) { readBackground(b, sheet.Background); });
    f.object("Caption", [&](Fields &c) { readCaption(c, sheet.Caption); });
    // Entries are matched by position with the captions the sheet already has. A shorter array
    // leaves the remaining ones untouched, and a longer one is refused before it can index past
    // the end.
    f.array("FixedCaptions", [&](const QJsonValue &v, const QString &path, qsizetype index) {
        if (index >= qsizetype(sheet.FixedCaptions.size()))
            f.fail(
                path,
                QStringLiteral("there are only %1 fixed captions").arg(sheet.FixedCaptions.size()));
        // array() passes on the bare element, so the nested Fields has to be opened here and
        // closed with finish() by hand, which object() otherwise does.
        Fields c(v, path, f.source());
        readCaption(c, sheet.FixedCaptions[std::size_t(index)]);
        c.finish();
    });
    f.object("Transition", [&](Fields &t) { readTransition(t, sheet.Transition); });
    f.enumeration("Duration", sheet.Duration, DurationNames);
    f.milliseconds("Additional_Time", sheet.Additional_Time);
    if (const auto v = f.take("RandomPool")) {
        const QString path = f.pathOf("RandomPool");
        if (!v->isArray())
            f.fail(path, QStringLiteral("expected an array"));
        const QJsonArray items = v->toArray();
        // The show file stores the number of entries in one byte.
        if (items.size() > 255)
            f.fail(path,
                   QStringLiteral("holds %1 entries; at most 255 can be stored").arg(items.size()));
        // The array replaces the pool as a whole instead of overlaying it, so an empty one leaves
        // an empty pool.
        sheet.RandomPool.clear();
        for (qsizetype i = 0; i < items.size(); ++i)
            sheet.RandomPool.push_back(
                transitionNumber(f, items.at(i), path + QStringLiteral("[%1]").arg(i), false));
    }
}

// What the parser would only call a syntax error, said in words, and the size limits checked
// before anything is parsed: one pass over the bytes outside strings.
void precheck(const QByteArray &json, const QString &source)
{
    // Builds a position that counts lines and columns from 1, the column in bytes. For offset 4 in
    // a text that starts with a brace, a line break and two spaces, one break lies before it, so
    // the line is 2, and the column is 4 - 2 + 1 = 3.
    auto at = [&](qsizetype offset) {
        const QByteArray before = json.left(offset);
        return QStringLiteral("%1:%2:%3")
            .arg(source)
            .arg(before.count('\n') + 1)
            .arg(offset - (before.lastIndexOf('\n') + 1) + 1);
    };
    if (json.size() > MaxDocumentBytes)
        throw DocumentError(QStringLiteral("%1: the document is %2 bytes; at most %3 are read")
                                .arg(source)
                                .arg(json.size())
                                .arg(MaxDocumentBytes));
    // Besides the byte order marks, a zero in the first two bytes gives UTF-16 away: its opening
    // brace is the byte 0x7B next to a 0.
    if (json.startsWith("\xFF\xFE") || json.startsWith("\xFE\xFF")
        || (json.size() >= 2 && (json.at(0) == 0 || json.at(1) == 0)))
        throw DocumentError(
            QStringLiteral("%1: the document is UTF-16 text; save it as UTF-8").arg(source));
    bool inString = false, escaped = false;
    qsizetype values = 0;
    bool inValue = false; // inside a number or a word
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string,
            // while the quote after an escaped backslash does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            // The content of strings is not examined further, so slashes or an apostrophe in a
            // path or a caption are no error.
            continue;
        }
        const bool word
            = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
        // Counts a run of such characters once, at its start: -1.5e+3 and true are one value each.
        if (word && !inValue)
            ++values;
        inValue = word;
        // Keys are strings and count as well: {"a": 1} makes three, the brace, the key and the
        // number. The limit is thus on the tokens of the text, not on the fields of the show.
        if (c == '"') {
            inString = true;
            ++values;
        } else if (c == '{' || c == '[') {
            ++values;
        } else if (c == '/' && i + 1 < json.size()
                   && (json.at(i + 1) == '/' || json.at(i + 1) == '*')) {
            throw DocumentError(QStringLiteral("%1: JSON has no comments; remove it").arg(at(i)));
        } else if (c == '\'') {
            throw DocumentError(
                QStringLiteral("%1: JSON strings take double quotes (\"), not single ones")
                    .arg(at(i)));
        }
        // Tested within the loop, so an oversized document is given up at the limit, before Qt
        // builds a tree from it.
        if (values > MaxValues)
            throw DocumentError(
                QStringLiteral("%1: the document holds more than %2 values; a show of at most %3 "
                               "slides needs fewer")
                    .arg(source)
                    .arg(MaxValues)
                    .arg(MaxSlides));
    }
}

} // namespace

QString write(const TSlideShow &show, const PathMap &paths, const ThumbnailSource &thumbnailSource)
{
    // The text starts at depth 0 and ends with the closing brace, without a line break after it.
    QString out;
    emitNode(showJson(show, paths, thumbnailSource), 0, out);
    return out;
}

// The plain form of what jsonEnum writes: without quotes, and with the number for a value outside
// the table.
QString durationName(unsigned value)
{
    return value < std::size(DurationNames) ? QLatin1String(DurationNames[value])
                                            : QString::number(value);
}

Document read(const QByteArray &bytes, const QString &source)
{
    // A UTF-8 byte order mark is dropped before the checks, so the columns in messages count from
    // the first real character.
    const QByteArray json = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    precheck(json, source);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        // The parser reports a byte offset, which is turned into a line and a column just as in
        // precheck.
        const QByteArray before = json.left(error.offset);
        const qsizetype line = before.count('\n') + 1;
        const qsizetype column = error.offset - (before.lastIndexOf('\n') + 1) + 1;
        throw DocumentError(QStringLiteral("%1:%2:%3: %4")
                                .arg(source)
                                .arg(line)
                                .arg(column)
                                .arg(error.errorString()));
    }
    if (!parsed.isObject())
        throw DocumentError(QStringLiteral("%1: expected a JSON object").arg(source));

    Document document;
    // The new show brings the defaults that the fields below overwrite. The returned document owns
    // it, so an exception on the way releases it together with the slides already added.
    document.show = std::make_unique<TSlideShow>(nullptr, nullptr);
    TSlideShow &show = *document.show;
    Fields f(parsed.object(), QString(), source);
    f.boolean("LoopShow", show.LoopShow);
    // Older documents name the show file they were made from; a rebuilt show has its own.
    QString showFileName;
    f.string("FileName", showFileName);
    // A stand-alone holder for the recorded file name: it lets the two path parts be checked
    // against it without giving the new show that name.
    TPathViews showFile;
    showFile.FileName = showFileName;
    readPathViews(f, showFile);
    for (const char *key : {"DesignWidth", "DesignHeight"}) {
        // The seventh character, W or H, tells which of the two sizes the key belongs to.
        std::int32_t &size = key[6] == 'W' ? show.DesignWidth : show.DesignHeight;
        f.integer(key, size);
        // Also applies when the key is absent, to the value the new show came with.
        if (size < 1)
            f.fail(f.pathOf(key), QStringLiteral("expected a size in pixels of at least 1"));
    }
    f.object("StyleSheet", [&](Fields &s) { readStyleSheet(s, show.StyleSheet); });
    f.boolean("ShowMouseCursor", show.ShowMouseCursor);
    if (!f.has("Slides"))
        f.fail(QStringLiteral("Slides"),
               QStringLiteral("missing; a show needs at least one slide"));
    // The limits are checked before a slide is made. A value that is not an array passes this
    // block and is refused by the array() call below.
    if (const auto v = f.take("Slides"); v && v->isArray()) {
        if (v->toArray().isEmpty())
            f.fail(QStringLiteral("Slides"), QStringLiteral("a show needs at least one slide"));
        if (v->toArray().size() > MaxSlides)
            f.fail(QStringLiteral("Slides"),
                   QStringLiteral("holds %1 slides; a show plays at most %2")
                       .arg(v->toArray().size())
                       .arg(MaxSlides));
    }
    f.array("Slides", [&](const QJsonValue &v, const QString &path, qsizetype index) {
        // Owned here while it is being read, so a bad field that throws does not leak the slide.
        auto slide = std::make_unique<TSlide>(&show);
        std::optional<int> thumbnail;
        std::optional<QString> picture;
        Document::FittedPicture fitted;
        Fields s(v, path, source);
        readSlide(s, *slide, int(index), thumbnail, picture, fitted);
        // Unknown fields are looked for before the slide joins the show, so an added slide has
        // been checked completely.
        s.finish();
        // Gives up ownership to the show and appends the slide, since the current count is the
        // position behind the last one.
        slide.release()->AddToShow(&show, show.SlideCount());
        // The three lists grow in step with the slides, so entry i belongs to slide i; absent
        // fields are stored as empty optionals to keep it that way.
        document.thumbnailIndex.push_back(thumbnail);
        document.thumbnailPicture.push_back(picture);
        document.fitted.push_back(fitted);
    });
    f.recorded("ShowFolder", true);
    f.recorded("RelocateFiles", false);
    // Has to stay behind the last top-level lookup, including the two recorded fields just above,
    // which would otherwise be reported as unknown.
    f.finish();
    return document;
}

} // namespace ShowJson
