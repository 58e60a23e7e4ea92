// Extracts every entry of an archive into a folder with TZipMaster, the way the player unpacks a
// show, so the whole process can be timed against unzip. Prints files, bytes and seconds.

#include "archive/ZipMaster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DIR\n", argv[0]);
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 2;
    }

    QElapsedTimer timer;
    timer.start();
    TZipMaster zip;
    std::int64_t bytes = 0;
    zip.OnProgress = [&bytes](int type, std::int64_t size, const QString &) {
        if (type == 1)
            bytes += size;
    };
    try {
        zip.setZipFileName(archive);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    zip.ExtrBaseDir = folder;
    zip.FSpecArgs = QStringList {QStringLiteral("*")};
    const int files = zip.Extract();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (zip.ErrCode != TZipMaster::ErrNone) {
        std::fprintf(stderr, "error %d: %s\n", zip.ErrCode, qPrintable(zip.Message));
        return 1;
    }
    std::fprintf(stderr,
                 "%d files, %lld bytes in %.3f s (%.1f MB/s)\n",
                 files,
                 static_cast<long long>(bytes),
                 seconds,
                 double(bytes) / 1e6 / seconds);
    return 0;
}
