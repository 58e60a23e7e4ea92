#include "document/ShowJson.h"

#include "document/SlideShow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <cmath>
#include <limits>

namespace ShowJson {

namespace {

// --- writing, by hand so that keys keep the document's field order ---

TPathViews mapped(const QString &path, const PathMap &paths)
{
    TPathViews views;
    views.FileName = paths ? paths(path) : path;
    return views;
}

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
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + u'"';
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
    if (!std::isfinite(value))
        return QStringLiteral("null");
    return QString::number(value, 'g', 17);
}

// The name of an ordinal, or its number outside the enumeration.
template<std::size_t N> QString jsonEnum(unsigned value, const char *const (&names)[N])
{
    if (value < N)
        return jsonString(QLatin1String(names[value]));
    return jsonNumber(value);
}

// The members of a set in ordinal order; bits without a member as their number.
template<std::size_t N> QString jsonSet(unsigned mask, const char *const (&names)[N])
{
    QStringList items;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit))
            items.append(bit < N ? jsonString(QLatin1String(names[bit])) : jsonNumber(bit));
    }
    return u'[' + items.join(u',') + u']';
}

QString jsonList(const QStringList &items)
{
    return u'[' + items.join(u',') + u']';
}

class JsonObject
{
public:
    JsonObject &add(const char *key, const QString &value)
    {
        m_members.append(jsonString(QLatin1String(key)) + u':' + value);
        return *this;
    }
    QString text() const { return u'{' + m_members.join(u',') + u'}'; }

private:
    QStringList m_members;
};

const char *const DurationNames[] = {"sdEnterPressed",
                                     "sdTimeElapsed",
                                     "sdForeSoundEnded",
                                     "sdBackSoundEnded",
                                     "sdForeSoundSync",
                                     "sdBackSoundSync"};
const char *const RotationNames[] = {"r0", "r90", "r180", "r270"};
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

QString captionJson(const TCaption &c)
{
    QStringList lines;
    for (const QString &line : c.Lines)
        lines.append(jsonString(line));
    const QString font = JsonObject()
                             .add("Name", jsonString(c.Font.Name))
                             .add("Size", jsonNumber(c.Font.Size))
                             .add("Color", jsonNumber(c.Font.Color))
                             .add("Style", jsonNumber(c.Font.Style))
                             .text();
    return JsonObject()
        .add("Lines", jsonList(lines))
        .add("Font", font)
        .add("BackColor", jsonNumber(c.BackColor))
        .add("Transparent", jsonBool(c.Transparent))
        .add("Top", jsonNumber(c.Top))
        .add("Left", jsonNumber(c.Left))
        .add("Width", jsonNumber(c.Width))
        .add("BorderWidth", jsonNumber(c.BorderWidth))
        .add("BorderColor", jsonNumber(c.BorderColor))
        .add("Alignment", jsonNumber(c.Alignment))
        .add("HorzPosition", jsonNumber(c.HorzPosition))
        .add("VertPosition", jsonNumber(c.VertPosition))
        .add("FontOptions", jsonNumber(c.FontOptions))
        .text();
}

QString backgroundJson(const TBackground &b, const PathMap &paths)
{
    return JsonObject()
        .add("Color", jsonNumber(b.Color))
        .add("Brush_Style", jsonEnum(b.Brush_Style, BrushNames))
        .add("Texture", jsonString(mapped(b.Texture, paths).FileName))
        .add("Use_Texture", jsonBool(b.Use_Texture))
        .add("Texture_Tiled", jsonBool(b.Texture_Tiled))
        .text();
}

QString transitionJson(const TTransition &t)
{
    return JsonObject()
        .add("TransitionNumber", jsonNumber(t.TransitionNumber))
        .add("Milliseconds", jsonNumber(t.Milliseconds))
        .add("Pass2DistributedTime", jsonBool(t.Pass2DistributedTime))
        .add("Pass2Reversed", jsonBool(t.Pass2Reversed))
        .add("Pass2SolidColor", jsonNumber(t.Pass2SolidColor))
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
        .add("SlideOut", jsonBool(t.SlideOut))
        // The property's value (ttBlend for the random number); null for numbers of no row.
        .add("TransitionType",
             isTransitionRow(t.TransitionNumber) || t.TransitionNumber == RandomTransition
                 ? jsonEnum(t.TransitionType(), TypeNames)
                 : QStringLiteral("null"))
        .text();
}

QString soundJson(const TSlideSound &s, const PathMap &paths)
{
    const TPathViews file = mapped(s.FileName, paths);
    return JsonObject()
        .add("FileName", jsonString(file.FileName))
        .add("FilePathPart", jsonString(file.FilePathPart()))
        .add("FileNamePart", jsonString(file.FileNamePart()))
        .add("Play_Sound", jsonBool(s.Play_Sound))
        .add("FadeOption", jsonEnum(s.FadeOption, FadeNames))
        .add("FadeTime", jsonNumber(s.FadeTime))
        .add("Volume", jsonNumber(s.Volume))
        .add("Loop", jsonBool(s.Loop))
        .add("SoundKind", jsonNumber(s.SoundKind))
        .text();
}

QString scheduleJson(const TSchedule &s)
{
    return JsonObject()
        .add("StartDateTime", jsonDouble(s.StartDateTime))
        .add("EndDateTime", jsonDouble(s.EndDateTime))
        .add("DlyStartTime", jsonDouble(s.DlyStartTime))
        .add("DlyEndTime", jsonDouble(s.DlyEndTime))
        .add("DayMask", jsonSet(s.DayMask, DayNames))
        .text();
}

QString slideJson(const TSlide &s, const PathMap &paths)
{
    const TPathViews file = mapped(s.FileName, paths);
    return JsonObject()
        .add("FileName", jsonString(file.FileName))
        .add("FilePathPart", jsonString(file.FilePathPart()))
        .add("FileNamePart", jsonString(file.FileNamePart()))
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
        .add("ThumbnailIndex", jsonNumber(s.ThumbnailIndex))
        .add("SlideNumber", jsonNumber(s.SlideNumber))
        .text();
}

QString showJson(const TSlideShow &show, const PathMap &paths)
{
    const TStyleSheet &sheet = show.StyleSheet;
    QStringList fixed, pool, slides;
    for (const TCaption &c : sheet.FixedCaptions)
        fixed.append(captionJson(c));
    for (std::uint8_t entry : sheet.RandomPool)
        pool.append(jsonNumber(entry));
    for (int i = 0; i < show.SlideCount(); ++i)
        slides.append(slideJson(*show.Slide(i), paths));
    const QString styleSheet = JsonObject()
                                   .add("Background", backgroundJson(sheet.Background, paths))
                                   .add("Caption", captionJson(sheet.Caption))
                                   .add("FixedCaptions", jsonList(fixed))
                                   .add("Transition", transitionJson(sheet.Transition))
                                   .add("Duration", jsonEnum(sheet.Duration, DurationNames))
                                   .add("Additional_Time", jsonNumber(sheet.Additional_Time))
                                   .add("RandomPool", jsonList(pool))
                                   .text();
    const TPathViews file = mapped(show.FileName, paths);
    return JsonObject()
        .add("LoopShow", jsonBool(show.LoopShow))
        .add("FileName", jsonString(file.FileName))
        .add("FilePathPart", jsonString(file.FilePathPart()))
        .add("FileNamePart", jsonString(file.FileNamePart()))
        .add("DesignWidth", jsonNumber(show.DesignWidth))
        .add("DesignHeight", jsonNumber(show.DesignHeight))
        .add("StyleSheet", styleSheet)
        .add("ShowMouseCursor", jsonBool(show.ShowMouseCursor))
        .add("Slides", jsonList(slides))
        .add("ShowFolder", jsonString(mapped(ShowFolder, paths).FileName))
        .add("RelocateFiles", jsonBool(RelocateFiles))
        .text();
}

// --- reading ---

// One JSON object of the document: each field is looked up by name and checked; whatever is
// left at the end is an unknown field.
class Fields
{
public:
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
        return m_path.isEmpty() ? QLatin1String(key) : m_path + u'.' + QLatin1String(key);
    }

    [[noreturn]] void fail(const QString &path, const QString &what) const
    {
        throw DocumentError(
            QStringLiteral("%1: %2: %3")
                .arg(m_source, path.isEmpty() ? QStringLiteral("(document)") : path, what));
    }

    // The value of 'key' when present.
    std::optional<QJsonValue> take(const char *key)
    {
        m_known.insert(QLatin1String(key));
        const auto it = m_object.constFind(QLatin1String(key));
        if (it == m_object.constEnd())
            return std::nullopt;
        return *it;
    }

    template<typename T> void integer(const char *key, T &out)
    {
        if (const auto v = take(key))
            out = toInteger<T>(*v, pathOf(key));
    }

    template<typename T> T toInteger(const QJsonValue &v, const QString &path) const
    {
        const double d = v.toDouble();
        const double low = double(std::numeric_limits<T>::min());
        const double high = double(std::numeric_limits<T>::max());
        if (!v.isDouble() || std::floor(d) != d || d < low || d > high)
            fail(path,
                 QStringLiteral("expected an integer from %1 to %2")
                     .arg(qint64(std::numeric_limits<T>::min()))
                     .arg(quint64(std::numeric_limits<T>::max())));
        return static_cast<T>(d);
    }

    void boolean(const char *key, bool &out)
    {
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

    // A date-time: a day number, or null for a value that is not a number.
    void dateTime(const char *key, double &out)
    {
        if (const auto v = take(key)) {
            if (v->isNull())
                out = std::numeric_limits<double>::quiet_NaN();
            else if (v->isDouble())
                out = v->toDouble();
            else
                fail(pathOf(key), QStringLiteral("expected a number"));
        }
    }

    // An enumeration stored as a byte: one of 'names', or a number from 0 to 255.
    template<typename T, std::size_t N>
    void enumeration(const char *key, T &out, const char *const (&names)[N])
    {
        if (const auto v = take(key))
            out = static_cast<T>(enumValue(*v, pathOf(key), names));
    }

    template<std::size_t N>
    std::uint8_t
    enumValue(const QJsonValue &v, const QString &path, const char *const (&names)[N]) const
    {
        if (v.isString()) {
            for (std::size_t i = 0; i < N; ++i)
                if (v.toString() == QLatin1String(names[i]))
                    return std::uint8_t(i);
        } else if (v.isDouble()) {
            return toInteger<std::uint8_t>(v, path);
        }
        QStringList all;
        for (const char *name : names)
            all.append(QLatin1String(name));
        fail(path,
             QStringLiteral("expected one of %1 or a number from 0 to 255").arg(all.join(u", ")));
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
        std::uint8_t mask = 0;
        const QJsonArray items = v->toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString path = pathOf(key) + QStringLiteral("[%1]").arg(i);
            const QJsonValue item = items.at(i);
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
            mask = std::uint8_t(mask | (1u << bit));
        }
        out = mask;
    }

    // An array; 'each' is called with every element and its path.
    template<typename F> void array(const char *key, F each)
    {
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
        if (const auto v = take(key)) {
            Fields inner(*v, pathOf(key), m_source);
            read(inner);
            inner.finish();
        }
    }

    // A field derived from others: its type is checked, its value not used.
    enum class Kind { String, Integer, Boolean, StringOrNull };
    void derived(const char *key, Kind kind)
    {
        const auto v = take(key);
        if (!v)
            return;
        const bool ok = kind == Kind::String ? v->isString()
            : kind == Kind::Integer ? v->isDouble() && std::floor(v->toDouble()) == v->toDouble()
            : kind == Kind::Boolean ? v->isBool()
                                    : v->isString() || v->isNull();
        if (!ok)
            fail(pathOf(key),
                 kind == Kind::String        ? QStringLiteral("expected a string")
                     : kind == Kind::Integer ? QStringLiteral("expected an integer")
                     : kind == Kind::Boolean ? QStringLiteral("expected true or false")
                                             : QStringLiteral("expected a string or null"));
    }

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
    QSet<QString> m_known;
};

void readStrings(Fields &f, const char *key, QStringList &out)
{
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

void readCaption(Fields &f, TCaption &c)
{
    readStrings(f, "Lines", c.Lines);
    f.object("Font", [&](Fields &font) {
        font.string("Name", c.Font.Name);
        font.integer("Size", c.Font.Size);
        font.integer("Color", c.Font.Color);
        font.integer("Style", c.Font.Style);
    });
    f.integer("BackColor", c.BackColor);
    f.boolean("Transparent", c.Transparent);
    f.integer("Top", c.Top);
    f.integer("Left", c.Left);
    f.integer("Width", c.Width);
    f.integer("BorderWidth", c.BorderWidth);
    f.integer("BorderColor", c.BorderColor);
    f.integer("Alignment", c.Alignment);
    f.integer("HorzPosition", c.HorzPosition);
    f.integer("VertPosition", c.VertPosition);
    f.integer("FontOptions", c.FontOptions);
}

void readBackground(Fields &f, TBackground &b)
{
    f.integer("Color", b.Color);
    f.enumeration("Brush_Style", b.Brush_Style, BrushNames);
    f.string("Texture", b.Texture);
    f.boolean("Use_Texture", b.Use_Texture);
    f.boolean("Texture_Tiled", b.Texture_Tiled);
}

void readTransition(Fields &f, TTransition &t)
{
    f.integer("TransitionNumber", t.TransitionNumber);
    f.integer("Milliseconds", t.Milliseconds);
    f.boolean("Pass2DistributedTime", t.Pass2DistributedTime);
    f.boolean("Pass2Reversed", t.Pass2Reversed);
    f.integer("Pass2SolidColor", t.Pass2SolidColor);
    f.boolean("Pass2UseSolidColor", t.Pass2UseSolidColor);
    f.enumeration("PassSetting", t.PassSetting, PassNames);
    f.integer("BlockHeight", t.BlockHeight);
    f.integer("BlockWidth", t.BlockWidth);
    f.boolean("Puzzle", t.Puzzle);
    f.boolean("Reversed", t.Reversed);
    f.enumeration("Direction", t.Direction, DirectionNames);
    f.boolean("ElasticDst", t.ElasticDst);
    f.boolean("ElasticSrc", t.ElasticSrc);
    f.integer("BandWidth", t.BandWidth);
    f.boolean("Dual", t.Dual);
    f.integer("Smoothing", t.Smoothing);
    f.boolean("Unroll", t.Unroll);
    f.boolean("ThreeD", t.ThreeD);
    f.boolean("SlideOut", t.SlideOut);
    f.derived("TransitionType", Fields::Kind::StringOrNull);
}

void readPathViews(Fields &f)
{
    f.derived("FilePathPart", Fields::Kind::String);
    f.derived("FileNamePart", Fields::Kind::String);
}

void readSound(Fields &f, TSlideSound &s)
{
    f.string("FileName", s.FileName);
    readPathViews(f);
    f.boolean("Play_Sound", s.Play_Sound);
    f.enumeration("FadeOption", s.FadeOption, FadeNames);
    f.integer("FadeTime", s.FadeTime);
    f.integer("Volume", s.Volume);
    f.boolean("Loop", s.Loop);
    f.derived("SoundKind", Fields::Kind::Integer);
}

void readSchedule(Fields &f, TSchedule &s)
{
    f.dateTime("StartDateTime", s.StartDateTime);
    f.dateTime("EndDateTime", s.EndDateTime);
    f.dateTime("DlyStartTime", s.DlyStartTime);
    f.dateTime("DlyEndTime", s.DlyEndTime);
    f.set("DayMask", s.DayMask, DayNames);
}

void readSlide(Fields &f, TSlide &s, std::optional<int> &thumbnailIndex)
{
    f.string("FileName", s.FileName);
    readPathViews(f);
    f.boolean("Center", s.Center);
    f.boolean("Show_Caption", s.Show_Caption);
    f.enumeration("Duration", s.Duration, DurationNames);
    f.integer("Additional_Time", s.Additional_Time);
    f.enumeration("Rotation", s.Rotation, RotationNames);
    f.set("Style_Sheet_Options", s.Style_Sheet_Options, OptionNames);
    f.boolean("Animate", s.Animate);
    f.boolean("Overlay", s.Overlay);
    f.object("Background", [&](Fields &b) { readBackground(b, s.Background); });
    f.integer("PictureHeight", s.PictureHeight);
    f.integer("PictureWidth", s.PictureWidth);
    f.integer("PictureTop", s.PictureTop);
    f.integer("PictureLeft", s.PictureLeft);
    f.object("Caption", [&](Fields &c) { readCaption(c, s.Caption); });
    f.object("Transition", [&](Fields &t) { readTransition(t, s.Transition); });
    f.object("ForeSound", [&](Fields &o) { readSound(o, s.ForeSound); });
    f.object("BackSound", [&](Fields &o) { readSound(o, s.BackSound); });
    f.object("Schedule", [&](Fields &o) { readSchedule(o, s.Schedule); });
    std::int16_t index = -1;
    if (const auto v = f.take("ThumbnailIndex")) {
        index = f.toInteger<std::int16_t>(*v, f.pathOf("ThumbnailIndex"));
        thumbnailIndex = index;
    }
    f.derived("SlideNumber", Fields::Kind::Integer);
}

void readStyleSheet(Fields &f, TStyleSheet &sheet)
{
    f.object("Background", [&](Fields &b) { readBackground(b, sheet.Background); });
    f.object("Caption", [&](Fields &c) { readCaption(c, sheet.Caption); });
    f.array("FixedCaptions", [&](const QJsonValue &v, const QString &path, qsizetype index) {
        if (index >= qsizetype(sheet.FixedCaptions.size()))
            f.fail(
                path,
                QStringLiteral("there are only %1 fixed captions").arg(sheet.FixedCaptions.size()));
        Fields c(v, path, f.source());
        readCaption(c, sheet.FixedCaptions[std::size_t(index)]);
        c.finish();
    });
    f.object("Transition", [&](Fields &t) { readTransition(t, sheet.Transition); });
    f.enumeration("Duration", sheet.Duration, DurationNames);
    f.integer("Additional_Time", sheet.Additional_Time);
    if (const auto v = f.take("RandomPool")) {
        const QString path = f.pathOf("RandomPool");
        if (!v->isArray())
            f.fail(path, QStringLiteral("expected an array"));
        const QJsonArray items = v->toArray();
        if (items.size() > 255)
            f.fail(path,
                   QStringLiteral("holds %1 entries; at most 255 can be stored").arg(items.size()));
        sheet.RandomPool.clear();
        for (qsizetype i = 0; i < items.size(); ++i)
            sheet.RandomPool.push_back(
                f.toInteger<std::uint8_t>(items.at(i), path + QStringLiteral("[%1]").arg(i)));
    }
}

} // namespace

QString write(const TSlideShow &show, const PathMap &paths)
{
    return showJson(show, paths);
}

QString durationName(unsigned value)
{
    return value < std::size(DurationNames) ? QLatin1String(DurationNames[value])
                                            : QString::number(value);
}

Document read(const QByteArray &json, const QString &source)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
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
    document.show = std::make_unique<TSlideShow>(nullptr, nullptr);
    TSlideShow &show = *document.show;
    Fields f(parsed.object(), QString(), source);
    f.boolean("LoopShow", show.LoopShow);
    f.derived("FileName", Fields::Kind::String);
    readPathViews(f);
    f.integer("DesignWidth", show.DesignWidth);
    f.integer("DesignHeight", show.DesignHeight);
    f.object("StyleSheet", [&](Fields &s) { readStyleSheet(s, show.StyleSheet); });
    f.boolean("ShowMouseCursor", show.ShowMouseCursor);
    f.array("Slides", [&](const QJsonValue &v, const QString &path, qsizetype) {
        auto slide = std::make_unique<TSlide>(&show);
        std::optional<int> thumbnail;
        Fields s(v, path, source);
        readSlide(s, *slide, thumbnail);
        s.finish();
        slide.release()->AddToShow(&show, show.SlideCount());
        document.thumbnailIndex.push_back(thumbnail);
    });
    f.derived("ShowFolder", Fields::Kind::String);
    f.derived("RelocateFiles", Fields::Kind::Boolean);
    f.finish();
    return document;
}

} // namespace ShowJson
