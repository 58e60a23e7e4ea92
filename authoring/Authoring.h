#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The authoring commands: get a show's media back (extract), write a show from its JSON
// document (build), make a show from pictures (newShow). Each throws AuthoringError with a
// one-line message on bad input and leaves no partial output behind (files are written under a
// temporary name and renamed at the end). Warnings that do not stop the command are returned.
namespace Authoring {

// Writes into 'folder' (created; an existing folder that is not empty only with 'force') every
// file the show names, byte for byte as the show holds it, plus "show.json" (the show's JSON
// document with each file path rewritten to the written file's name) and, when the show has
// thumbnails, "thumbnails/NNN.png" (NNN the thumbnail's index, from 000). 'file' is a show file
// with its media beside it, a show archive or a free-standing show. A show file's media are
// taken only from under its own folder, or by name from 'mediaFrom' when given; the files it
// names elsewhere are left out with a warning.
QStringList extract(const QString &file,
                    const QString &folder,
                    bool force,
                    const QString &mediaFrom = QString());

// Writes the show described by the JSON document at 'jsonFile' to 'output', chosen by its
// extension: ".sho" a show file, ".zip" a show archive (the show file first as "LMVUFSS.BLD",
// then every file the show names), no extension or ".exe" a free-standing show made from the
// program 'player'. Media paths are relative to the JSON file's folder; thumbnails are taken
// from "thumbnails/NNN.png" beside it (while the picture is the one they were made from) or
// made from the pictures. With 'allowMissing' a missing file is a warning and stays a name.
QStringList build(const QString &jsonFile,
                  const QString &output,
                  const QString &player,
                  bool allowMissing = false);

struct NewShowOptions
{
    QStringList inputs; // pictures and folders of pictures
    QString music; // a sound that starts on the first slide and fades out on the last
    std::optional<int> time; // each slide's time in milliseconds
    std::optional<int> transition; // a transition number, 255 for a random one
    QString caption; // every slide's caption
    QString title; // the show's title, drawn on every slide
    bool loop = false;
    bool fitMusic = false; // slide times that make the show as long as the music
    QString *summary = nullptr; // set to one line saying what was written
};

// A show with one slide per picture, sorted by name with numbers in natural order. Writes
// 'output' as build does, or the JSON document when it ends in ".json".
QStringList newShow(const NewShowOptions &options, const QString &output, const QString &player);

// Whether 'a' sorts before 'b' by name, runs of digits compared as numbers ("img2" < "img10").
bool naturalLess(const QString &a, const QString &b);

} // namespace Authoring
