#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>

// What a written video file holds, read back from the file itself (its packets, not its
// header's claims): the measured properties a migration report records and `verify` checks.
struct MediaProbe
{
    QString error; // empty when the file could be read
    QString container; // the demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm")
    QString videoCodec, audioCodec, subtitleCodec;
    int width = 0, height = 0;
    double frameRate = 0; // frames per second
    std::int64_t frames = 0; // video packets
    std::int64_t videoMs = 0; // end of the last video frame
    std::int64_t audioSamples = 0; // at the sound's rate
    int sampleRate = 0, channels = 0;
    std::int64_t audioMs = 0;
    QList<std::int64_t> chapterStartsMs;
    QStringList chapterTitles;

    static MediaProbe read(const QString &path);
    QJsonObject toJson() const;
};
