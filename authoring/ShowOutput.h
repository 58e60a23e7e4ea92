#pragma once

#include "authoring/AuthoringError.h"
#include "document/ShowJson.h"

#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include "document/SlideShow.h"

#include <vector>

class TSlide;
class TSlideShow;

// What the authoring commands share: the names beside a document, the outputs they write, the
// thumbnails they make and the media a show names.
namespace Authoring {

inline const QString DocumentName = QStringLiteral("show.json");
inline const QString ThumbnailFolder = QStringLiteral("thumbnails");
constexpr int ThumbnailSide = 60;

// The file name of thumbnail 'index' in ThumbnailFolder: "000.png", "001.png", ...
QString thumbnailName(int index);

enum class OutputKind { ShowFile, Archive, FreeStanding, Json };

// What to write, by the output's extension; throws AuthoringError for any other name.
OutputKind outputKind(const QString &output, bool jsonAllowed);

// The path with links resolved, or the absolute path when it does not exist.
QString canonical(const QString &path);

// An output written under a temporary name in its own folder and renamed over the real name
// only when everything has been written, so a failure leaves nothing (and no half file) behind
// and a link at the name is replaced, never written through. A stop signal removes the
// temporary file (SignalExit).
class PendingOutput
{
public:
    explicit PendingOutput(const QString &output);
    ~PendingOutput();
    PendingOutput(const PendingOutput &) = delete;
    PendingOutput &operator=(const PendingOutput &) = delete;

    QString temp() const { return m_temp; }
    void write(const QByteArray &bytes) const;
    // Renames the output into place with the mode a new file gets under the umask (executable
    // for a free-standing show).
    void commit(bool executable = false);

private:
    QString m_output;
    QString m_temp;
    bool m_done = false;
};

// The mode bits 'executable' or plain files get under this process's umask.
unsigned modeUnderUmask(bool executable);

// Refuses an output that is one of the inputs, as pack does.
void checkOutput(const QString &output, const QStringList &inputs);

// A name that is free in 'taken' (lower case), "name (2).ext" and so on when it is not.
QString freeName(const QString &name, const QSet<QString> &taken);

// 'name' with the characters a show file cannot hold replaced: such a letter loses its accents
// when the plain letter can be held ("ő" becomes "o"; "é" stays), others become "_"
// ("日本.jpg" becomes "__.jpg").
QString holdableName(const QString &name);

// 'picture' fitted into ThumbnailSide x ThumbnailSide on black.
QImage framed(const QImage &picture);

// A slide's thumbnail made from its picture: the picture turned as the slide turns it and
// fitted into 60 x 60 on black. Black alone when the picture cannot be loaded.
QImage thumbnailOf(const TSlide &slide, QStringList &warnings);

// "sha256:" and the file's digest in hex; "" when there is no such file.
QString pictureDigest(const QString &path);

// The size of the picture at 'path' as a slide shows it (turned by 'rotation'); invalid when it
// does not load.
QSize pictureSize(const QString &path, TRotation rotation);

// Fits a picture of 'size' into the show's design size and centres it, as a slide given only
// its file shows it: the box takes 'size' scaled to fit; Left and Top are set unless 'keepLeft'
// or 'keepTop'.
void fitPicture(TSlide &slide, QSize size, bool keepLeft, bool keepTop);

// A file path of the show, the document field that holds it and whether the show uses it.
struct MediaReference
{
    QString field;
    QString *path;
    bool required;
};

std::vector<MediaReference> mediaReferences(TSlideShow &show);

// Finds every file the show names (relative names under 'base', without regard to case),
// replaces each path by the file's absolute path and returns the files once each, in the order
// the show names them. A missing file that the show uses is an error, one it does not use a
// warning, or with 'allowMissing' a warning too (the path is then kept as a name). Every file
// found must be a regular file that loads as what its field uses it for (a picture or video, a
// sound). The player finds the files by name, so two different files may not share one.
QStringList resolveMedia(TSlideShow &show,
                         const QString &base,
                         const QString &source,
                         QStringList &warnings,
                         bool allowMissing = false);

// Writes a resolved document to 'output' (a show file, show archive or free-standing show made
// from 'player'), its thumbnails taken from 'thumbnailFolder' where given. 'inputs' are files the
// output must not replace besides the media. Returns 'warnings' with its own added.
QStringList writeDocument(ShowJson::Document &document,
                          const QString &source,
                          const QStringList &media,
                          const QString &thumbnailFolder,
                          const QString &output,
                          const QString &player,
                          const QStringList &inputs,
                          QStringList warnings);

} // namespace Authoring
