#pragma once

#include <QString>
#include <QStringList>

#include <QDateTime>

class TCaption;
class TSlide;

// Caption text: the lines joined into one paragraph, "¶" breaks, and the tokens between "«"
// and "»" that are replaced when a slide is drawn.

// TCaption.GetText: the lines joined by spaces (a line ending in a space adds none), every "¶"
// a CR LF line break without spaces around it, trailing blanks and controls removed.
QString getCaptionText(const QStringList &Lines);
QString GetText(const TCaption &Caption);

// The regional settings dates are formatted with. fromLocale takes them from QLocale() (the
// default locale, which is the system's unless a program sets another).
struct TFormatSettings
{
    QString ShortDateFormat = QStringLiteral("m/d/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    QString ShortTimeFormat = QStringLiteral("h:nn AMPM");
    QString LongTimeFormat = QStringLiteral("h:nn:ss AMPM");
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QStringList ShortMonthNames, LongMonthNames; // January first
    QStringList ShortDayNames, LongDayNames; // Sunday first

    static TFormatSettings fromLocale();
};

// formatDateTime: formats a date by the captions' pattern language, the pattern letters d, m, y, h,
// n, s, z, t, c, am/pm, a/p, ampm, aaa(a), e, g, '/', ':' and quoted text, in any case.
QString
formatDateTime(const QString &Pattern, const QDateTime &DateTime, const TFormatSettings &Settings);

// Values of the tokens that are not dates.
struct TTokenSource
{
    int SlideNumber = 0;
    QString FileName; // the slide's picture, a full Windows-style path
};

// Replaces every complete «name» token: s, f, p, e (any case) from 'source', anything else as a
// date-time pattern of 'now' (the empty name as "c"), cut to 256 characters. Inserted values
// are not expanded again; a "«" without a later "»" and everything after it stays as written.
QString expandTokens(const QString &Text,
                     const TTokenSource &Source,
                     const QDateTime &Now,
                     const TFormatSettings &Settings);
