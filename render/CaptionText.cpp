/*
 * Produces the final string of a caption. getCaptionText joins the stored lines, and expandTokens
 * then replaces each name between « and » with slide data or, for other names, with a date and
 * time formatted by Formatter. Formatter walks a pattern letter by letter, appends to one output
 * string and calls itself for the patterns held in TFormatSettings. fromLocale fills those
 * settings from Qt's locale, translating Qt's pattern letters into the ones Formatter reads.
 */
#include "render/CaptionText.h"

#include "base/Paths.h"
#include "document/SlideShow.h"

#include <QLocale>

namespace {

const QChar OpenToken = QChar(0x00AB);
const QChar CloseToken = QChar(0x00BB);
const QChar Pilcrow = QChar(0x00B6);

// The digit count is a minimum width and does not cut: 7 with 2 digits gives "07", while 2024 with
// 1 digit stays "2024".
QString number(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

bool startsWithNoCase(const QString &text, qsizetype at, QLatin1StringView what)
{
    return QStringView(text).mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0
        && at + what.size() <= text.size();
}

// Qt's date pattern in the show format's letters (m month, n minute, ampm).
QString fromQtPattern(const QString &qt)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt.at(i);
        // Quoted literals are copied unchanged so their letters are not translated: d 'de' MMMM
        // becomes d "de" mmmm.
        if (c == u'\'') {
            quoted = !quoted;
            out += u'"';
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == u'M')
            out += u'm';
        else if (c == u'm')
            out += u'n';
        else if (c == u'H')
            out += u'h';
        else if ((c == u'A' || c == u'a') && i + 1 < qt.size()
                 && (qt.at(i + 1) == u'P' || qt.at(i + 1) == u'p')) {
            // The extra step skips the P, so AP becomes a single ampm marker and h:mm AP turns
            // into h:nn ampm.
            out += QStringLiteral("ampm");
            ++i;
        } else if (c == u't')
            ; // time zone: the show format's patterns have no letter for it
        else
            out += c;
    }
    // Dropping a time zone letter can leave a blank at the end, which is trimmed here.
    return out.trimmed();
}

// Formats one moment with one set of settings. The settings are held by reference, so they must
// outlive the object; formatDateTime uses it as a temporary within one statement.
class Formatter
{
public:
    Formatter(const QDateTime &dateTime, const TFormatSettings &settings)
        : m_date(dateTime.date())
        , m_time(dateTime.time())
        , m_settings(settings)
    { }

    void format(const QString &pattern, int level, QString &out)
    {
        // The caller's pattern runs at level 0 and the settings' patterns at level 1; anything
        // they refer to in turn yields nothing. This stops a short date format that itself
        // contains "c" or "ddddd" from recursing without end.
        if (level >= 2)
            return;
        QChar lastToken = u' ';
        qsizetype i = 0;
        const qsizetype n = pattern.size();
        // Moves i past the run of the letter, in either case, and returns the full length of the
        // run. It counts from 1 because the caller has already matched the first character, so
        // cases that ignore the result still need the call to advance.
        const auto count = [&](QChar letter) {
            qsizetype c = 1;
            while (i + c < n && pattern.at(i + c).toUpper() == letter)
                ++c;
            i += c;
            return int(c);
        };
        while (i < n) {
            const QChar starter = pattern.at(i);
            QChar token = starter.toUpper();
            if (token >= u'A' && token <= u'Z') {
                // An m directly after an hour means minutes. Separators and quoted text do not
                // change lastToken, so in hh:mm the m is a minute, whereas a pattern of mm alone
                // gives the month.
                if (token == u'M' && lastToken == u'H')
                    token = u'N';
                lastToken = token;
            }
            switch (token.unicode()) {
            case 'Y': {
                const int c = count(u'Y');
                // For 2024, y and yy give "24", and three or more letters give "2024".
                out += c <= 2 ? number(m_date.year() % 100, 2) : number(m_date.year(), 4);
                break;
            }
            case 'G':
                count(u'G'); // era names: the Gregorian calendar has none
                break;
            case 'E': {
                const int c = count(u'E');
                // The count sets only the padding here, so a four-digit year is written in full
                // for e as well as ee.
                out += number(m_date.year(), c >= 2 ? 2 : 1);
                break;
            }
            case 'M': {
                const int c = count(u'M');
                const int month = m_date.month();
                if (c <= 2)
                    out += number(month, c);
                else if (c == 3)
                    out += name(m_settings.ShortMonthNames, month - 1);
                else
                    out += name(m_settings.LongMonthNames, month - 1);
                break;
            }
            case 'D': {
                const int c = count(u'D');
                // Qt numbers Monday 1 to Sunday 7; the remainder moves Sunday to 0, the order in
                // which fromLocale fills the day names.
                const int weekday = m_date.dayOfWeek() % 7; // Sunday = 0
                switch (c) {
                case 1:
                case 2:
                    out += number(m_date.day(), c);
                    break;
                case 3:
                    out += name(m_settings.ShortDayNames, weekday);
                    break;
                case 4:
                    out += name(m_settings.LongDayNames, weekday);
                    break;
                case 5:
                    format(m_settings.ShortDateFormat, level + 1, out);
                    break;
                default:
                    format(m_settings.LongDateFormat, level + 1, out);
                    break;
                }
                break;
            }
            case 'H': {
                const int c = std::min(count(u'H'), 2);
                int hour = m_time.hour();
                // i already stands behind the run of h, so the search covers just the rest of the
                // pattern. On a twelve-hour clock 0 becomes 12, 12 stays 12 and 13 becomes 1.
                if (twelveHourClock(pattern, i))
                    hour = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
                out += number(hour, c);
                break;
            }
            case 'N': {
                // The token may have been changed from M to N above, so the run is counted by the
                // letter actually written; counting N in "mm" would stop after one character.
                const int c = std::min(count(starter.toUpper() == u'N' ? u'N' : u'M'), 2);
                out += number(m_time.minute(), c);
                break;
            }
            case 'S': {
                const int c = std::min(count(u'S'), 2);
                out += number(m_time.second(), c);
                break;
            }
            case 'Z': {
                const int c = count(u'Z');
                // One z writes 7 milliseconds as "7", two or more as "007".
                out += number(m_time.msec(), c >= 2 ? 3 : 1);
                break;
            }
            case 'T': {
                const int c = count(u'T');
                format(c == 1 ? m_settings.ShortTimeFormat : m_settings.LongTimeFormat,
                       level + 1,
                       out);
                break;
            }
            case 'C': {
                count(u'C');
                format(m_settings.ShortDateFormat, level + 1, out);
                // The time is left out when it is exactly midnight, down to the millisecond.
                if (m_time.hour() != 0 || m_time.minute() != 0 || m_time.second() != 0
                    || m_time.msec() != 0) {
                    out += u' ';
                    format(m_settings.LongTimeFormat, level + 1, out);
                }
                break;
            }
            case 'A':
                ampm(pattern, i, out);
                break;
            case '/':
                out += m_settings.DateSeparator;
                ++i;
                break;
            case ':':
                out += m_settings.TimeSeparator;
                ++i;
                break;
            case '\'':
            case '"': {
                // Text up to the matching quote of the same kind is copied without the quotes; an
                // unclosed quote takes the rest of the pattern.
                const qsizetype close = pattern.indexOf(starter, i + 1);
                const qsizetype end = close < 0 ? n : close;
                out += pattern.mid(i + 1, end - i - 1);
                i = close < 0 ? n : close + 1;
                break;
            }
            default:
                out += starter;
                ++i;
                break;
            }
        }
    }

private:
    // An index outside the list gives an empty string, which covers an invalid date, whose month 0
    // arrives as -1, and settings with no names filled in.
    static QString name(const QStringList &names, int index)
    {
        return index >= 0 && index < names.size() ? names.at(index) : QString();
    }

    // An am/pm, a/p or ampm later in the pattern, before the next h and outside quotes.
    static bool twelveHourClock(const QString &pattern, qsizetype from)
    {
        bool quoted = false;
        for (qsizetype p = from; p < pattern.size(); ++p) {
            const QChar c = pattern.at(p);
            if (c == u'\'' || c == u'"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == u'a' || c == u'A')
                return startsWithNoCase(pattern, p, QLatin1StringView("am/pm"))
                    || startsWithNoCase(pattern, p, QLatin1StringView("a/p"))
                    || startsWithNoCase(pattern, p, QLatin1StringView("ampm"));
            else if (c == u'h' || c == u'H')
                return false;
        }
        return false;
    }

    // Advances i past whatever it matched, by at least one character, so the loop in format makes
    // progress. The longer aaaa is tested before aaa, which would otherwise match its first three
    // letters.
    void ampm(const QString &pattern, qsizetype &i, QString &out)
    {
        const bool pm = m_time.hour() >= 12;
        if (startsWithNoCase(pattern, i, QLatin1StringView("am/pm"))) {
            // The offset picks the half to copy: "pm" starts 3 characters into "am/pm", so AM/PM
            // gives "PM" in the afternoon.
            out += pattern.mid(pm ? i + 3 : i, 2); // the case as written
            i += 5;
        } else if (startsWithNoCase(pattern, i, QLatin1StringView("a/p"))) {
            out += pattern.mid(pm ? i + 2 : i, 1);
            i += 3;
        } else if (startsWithNoCase(pattern, i, QLatin1StringView("ampm"))) {
            out += pm ? m_settings.TimePMString : m_settings.TimeAMString;
            i += 4;
        } else if (startsWithNoCase(pattern, i, QLatin1StringView("aaaa"))) {
            out += name(m_settings.LongDayNames, m_date.dayOfWeek() % 7);
            i += 4;
        } else if (startsWithNoCase(pattern, i, QLatin1StringView("aaa"))) {
            out += name(m_settings.ShortDayNames, m_date.dayOfWeek() % 7);
            i += 3;
        } else {
            out += pattern.at(i);
            ++i;
        }
    }

    QDate m_date;
    QTime m_time;
    const TFormatSettings &m_settings;
};

} // namespace

// Stored line ends become spaces, and only pilcrows make real breaks. The lines "One" and "¶Two"
// become "One ¶Two ", then a break with a space before it, and end as "One" CR LF "Two".
QString getCaptionText(const QStringList &Lines)
{
    QString text;
    for (const QString &line : Lines)
        text += line + QStringLiteral("\r\n");
    text.replace(QStringLiteral(" \r\n"), QStringLiteral(" "));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    // This must follow the two replacements above, which would otherwise turn the new breaks into
    // spaces. The next two then strip one space on either side of each break.
    text.replace(Pilcrow, QStringLiteral("\r\n"));
    text.replace(QStringLiteral("\n "), QStringLiteral("\n"));
    text.replace(QStringLiteral(" \r"), QStringLiteral("\r"));
    qsizetype end = text.size();
    // Trailing control characters go along with spaces, so breaks at the end vanish too; leading
    // ones are kept.
    while (end > 0 && text.at(end - 1).unicode() <= 32)
        --end;
    text.truncate(end);
    return text;
}

QString GetText(const TCaption &Caption)
{
    return getCaptionText(Caption.Lines);
}

TFormatSettings TFormatSettings::fromLocale()
{
    const QLocale locale;
    TFormatSettings s;
    s.ShortDateFormat = fromQtPattern(locale.dateFormat(QLocale::ShortFormat));
    s.LongDateFormat = fromQtPattern(locale.dateFormat(QLocale::LongFormat));
    s.ShortTimeFormat = fromQtPattern(locale.timeFormat(QLocale::ShortFormat));
    s.LongTimeFormat = fromQtPattern(locale.timeFormat(QLocale::LongFormat));
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    // The separators are taken from formatted samples as the first character that is not a digit:
    // a date written 31.12.2001 gives a full stop.
    const QString date = locale.toString(QDate(2001, 12, 31), QLocale::ShortFormat);
    for (QChar c : date)
        if (!c.isDigit()) {
            s.DateSeparator = c;
            break;
        }
    const QString time = locale.toString(QTime(11, 22, 33), QLocale::ShortFormat);
    for (QChar c : time)
        if (!c.isDigit()) {
            s.TimeSeparator = c;
            break;
        }
    for (int m = 1; m <= 12; ++m) {
        s.ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        s.LongMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    // The lists start with Sunday at index 0, as the % 7 in Formatter expects, while Qt's name
    // lookup wants 7 for Sunday.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;
        s.ShortDayNames << locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames << locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

QString
formatDateTime(const QString &Pattern, const QDateTime &DateTime, const TFormatSettings &Settings)
{
    QString out;
    Formatter(DateTime, Settings).format(Pattern, 0, out);
    return out;
}

// Works from left to right on a copy of the text. An opening mark with no closing mark after it
// ends the loop, and the rest stays as written.
QString expandTokens(const QString &Text,
                     const TTokenSource &Source,
                     const QDateTime &Now,
                     const TFormatSettings &Settings)
{
    QString text = Text;
    qsizetype open = text.indexOf(OpenToken);
    while (open >= 0) {
        const qsizetype close = text.indexOf(CloseToken, open + 1);
        if (close < 0)
            break;
        const QString name = text.mid(open + 1, close - open - 1);
        // The lowered key serves just the comparison; the formatter gets the name as written,
        // since the case of am/pm shows in the output. The single letters s, f, p and e are taken
        // here, so a lone s is the slide number, while ss reaches the formatter as seconds.
        const QString key = Paths::asciiLower(name);
        QString value;
        if (key == u"s") {
            value = QString::number(Source.SlideNumber);
        } else if (key == u"f") {
            value = Paths::asciiLower(Paths::baseNameWithoutExtension(Source.FileName));
        } else if (key == u"p") {
            value = Paths::asciiLower(Paths::pathPart(Source.FileName));
        } else if (key == u"e") {
            value = Paths::asciiLower(Paths::extension(Source.FileName).mid(1));
        } else {
            // An empty pair of marks is formatted as "c", the short date plus the time unless it
            // is midnight. The result is cut to 256 characters.
            value = formatDateTime(name.isEmpty() ? QStringLiteral("c") : name, Now, Settings)
                        .left(256);
        }
        text.replace(open, close - open + 1, value);
        // The search resumes behind the inserted value, so marks within a file name or a formatted
        // date are not expanded again.
        open = text.indexOf(OpenToken, open + value.size());
    }
    return text;
}
