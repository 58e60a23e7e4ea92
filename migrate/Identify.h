#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>

// What a file is, by its content alone, and what the show in it holds: the first step of
// migrating a collection of shows (`lumivue identify`, `lumivue migrate`).
namespace Identify {

enum class Kind {
    NotAShow,
    FreeStanding, // a player program with a show attached
    Archive, // a zip whose first entry is the show file
    ShowFile, // a bare show file, its media beside it
};

// The kind's name in reports: "free-standing", "archive", "show-file" or "none".
QString kindName(Kind kind);
// The kind as a reader says it: "free-standing show", "show archive", "show file", "not a show".
QString kindText(Kind kind);

struct Identity
{
    QString input; // the path as given
    Kind kind = Kind::NotAShow;
    QString platform; // of a free-standing show's player: "ELF", "PE", "Mach-O" or "unknown"
    QString version; // the show file's version text ("Lumivue 7.0")
    int slides = -1; // -1: not read
    int media = -1; // distinct files the show names (pictures, textures, sounds)
    int missingMedia = -1; // of those, the ones neither the archive nor the folder holds
    std::int64_t lengthMs = -1; // one pass by the playback rules; -1: not known
    bool waitsForViewer = false; // some slide waits for a key: the length is not fixed
    bool loops = false; // the show repeats until stopped (the length is of one pass)
    QString error; // why the show could not be read, empty when it could

    // What a recording of the show cannot carry over as it plays (slide numbers from 1).
    int sounds = -1; // distinct sound files
    QList<int> waitingSlides; // wait for a key or click
    QList<int> videoSlides;
    QList<int> randomTransitions; // drawn at run time from the style sheet's pool
    QList<int> scheduledSlides; // shown only on some dates, days or hours
    QList<int> clockCaptions; // captions with date or time tokens

    QJsonObject toJson() const;
};

// The platform of an executable from its first bytes: "ELF", "PE", "Mach-O" or "unknown".
QString platformOf(const QByteArray &head);

// Reads 'path' (as given) by its content: the kind, the platform, the version and the document's
// counts. Needs a Qt application object. Never throws: a damaged show gets its error text.
Identity identify(const QString &path);

// One pass of the show as the player times it, measured by the program 'program' playing it
// on its virtual clock in a child process (`play FILE --simulate --no-loop`), so that a show
// that hangs or crashes the reader cannot take the caller with it. Fills lengthMs and
// waitsForViewer; sets error when the child fails. 'timeoutMs' bounds the wall time.
void measureLength(Identity &identity, const QString &program, int timeoutMs = 120000);

} // namespace Identify
