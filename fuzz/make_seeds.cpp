// make_seeds OUT PICTURE...: writes the seed corpora of the fuzz targets into OUT/<target>/:
// show files of every version (written by the show writer), show archives and containers made
// from them by the packer, the given pictures behind their type byte, and caption settings with
// texts full of tokens.

#include "document/ShowWriter.h"
#include "launcher/Container.h"
#include "launcher/ShowPacker.h"
#include "render/PictureFileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

// Set once by main from the first argument, before the first save; save builds its paths from it.
QString out;

// Writes one seed to OUT/<target>/<name>, replacing a file of that name. A failed open or a short
// write ends the process with status 1, so a run that goes on has written the seeds so far in
// full.
void save(const QString &target, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(out + u'/' + target);
    QFile file(out + u'/' + target + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Returns an empty array for an unreadable file as well as for an empty one; the picture loop in
// main relies on that to skip both.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a two-slide show for one format version. Versions 5.2 and older, Brightfold included,
// fill LegacySlides and the others fill Slides, so just one of the two lists has entries.
ShowWriter::Show show(ShowWriter::Version version, const QByteArray &thumbnail)
{
    ShowWriter::Show s;
    s.version = version;
    s.RelocateFiles = true;
    s.DesignWidth = 640;
    s.DesignHeight = 480;
    s.StyleSheet.Caption.Lines = {QStringLiteral("Style «s» of «f»")};
    const bool legacy = version == ShowWriter::Version::Lumivue52
        || version == ShowWriter::Version::Lumivue50 || version == ShowWriter::Version::Lumivue40
        || version == ShowWriter::Version::Brightfold30
        || version == ShowWriter::Version::Brightfold20;
    // The slides differ on purpose in what they switch on: slide 0 shows One.png without sound,
    // slide 1 shows Two.bmp with Bell.wav.
    for (int i = 0; i < 2; ++i) {
        const QString picture = i == 0 ? QStringLiteral("One.png") : QStringLiteral("Two.bmp");
        if (legacy) {
            ShowWriter::LegacySlide slide;
            slide.PictureFolder = QStringLiteral("C:\\Shows\\");
            slide.PictureName = picture;
            slide.PictureWidth = 320;
            slide.PictureHeight = 240;
            slide.Show_Caption = true;
            slide.CaptionLines = {QStringLiteral("Slide «s»"), QStringLiteral("«dddd d mmmm»")};
            slide.Play_Sound = i == 1;
            slide.SoundName = QStringLiteral("Bell.wav");
            slide.Thumbnail = thumbnail;
            s.LegacySlides.push_back(slide);
        } else {
            ShowWriter::ItemisedSlide slide;
            slide.PictureFolder = QStringLiteral("C:\\Shows\\");
            slide.PictureName = picture;
            slide.PictureWidth = 320;
            slide.PictureHeight = 240;
            slide.Show_Caption = true;
            slide.Caption.Lines = {QStringLiteral("Slide «s» ¶ «f»"), QStringLiteral("«c»")};
            // Slide 0 has all eight option bits set and slide 1 only bits 0 and 2, so
            // ApplyStyleSheet meets two different combinations.
            slide.Style_Sheet_Options = i == 0 ? 0xff : 0x05;
            slide.Rotation = std::uint8_t(i);
            slide.ForeSound.Play_Sound = i == 1;
            slide.ForeSound.FileName = QStringLiteral("C:\\Shows\\Bell.wav");
            slide.OldSound.Play_Sound = i == 1;
            slide.OldSound.Name = QStringLiteral("Bell.wav");
            slide.Thumbnail = thumbnail;
            s.Slides.push_back(slide);
        }
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_seeds OUT [PICTURE...]\n");
        return 2;
    }
    out = QFile::decodeName(argv[1]);
    const QString work = out + QStringLiteral("/.work");
    // Leftovers of an interrupted run must go first: QFile::copy does not overwrite, so an old
    // Two.bmp would otherwise stay in place.
    QDir(work).removeRecursively();
    QDir().mkpath(work);

    QImage small(8, 6, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    const QByteArray thumbnail = ShowWriter::bitmapFile(small, 24);
    small.save(work + QStringLiteral("/One.png"));
    // Two.bmp holds PNG bytes under a .bmp name, so its content and its extension disagree.
    QFile::copy(work + QStringLiteral("/One.png"), work + QStringLiteral("/Two.bmp"));
    QFile wav(work + QStringLiteral("/Bell.wav"));
    // Just the first 16 bytes of a WAV file, ending after the "fmt " tag. The length is given
    // explicitly because the text contains zero bytes, which would end a plain C string early.
    if (wav.open(QIODevice::WriteOnly))
        wav.write("RIFF\x24\0\0\0WAVEfmt ", 16);
    wav.close();

    const struct
    {
        ShowWriter::Version version;
        const char *name;
    } versions[] = {
        {ShowWriter::Version::Lumivue70, "v70"},
        {ShowWriter::Version::Lumivue60, "v60"},
        {ShowWriter::Version::Lumivue52, "v52"},
        {ShowWriter::Version::Lumivue50, "v50"},
        {ShowWriter::Version::Lumivue40, "v40"},
        {ShowWriter::Version::Brightfold30, "b30"},
        {ShowWriter::Version::Brightfold20, "b20"},
    };
    // A tiny stand-in for the player: the container only needs the offset word at byte 48.
    const QString player = work + QStringLiteral("/player");
    // 64 bytes is exactly Container::MinimumOffset, the smallest player Container::write accepts;
    // with 63 it would throw. The offset word at bytes 48 to 51 lies inside it and becomes 64 in
    // the packed file.
    QFile playerFile(player);
    if (playerFile.open(QIODevice::WriteOnly))
        playerFile.write(QByteArray(64, '\x7f'));
    playerFile.close();

    // Each version passes through three stages, each built from the one before: the show file, the
    // archive holding it with its media, and the container holding that archive.
    for (const auto &v : versions) {
        const QString name = QString::fromLatin1(v.name);
        const QByteArray bytes = ShowWriter::write(show(v.version, thumbnail));
        save(QStringLiteral("fuzz_show_file"), name + QStringLiteral(".sho"), bytes);

        // The packer takes paths, not bytes, so the show is also written to the work folder, and
        // closed there before the packer reads it.
        const QString showFile = work + u'/' + name + QStringLiteral(".sho");
        QFile file(showFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        file.close();
        const QString zip = work + u'/' + name + QStringLiteral(".zip");
        ShowPacker::writeArchive(zip,
                                 showFile,
                                 {work + QStringLiteral("/One.png"),
                                  work + QStringLiteral("/Two.bmp"),
                                  work + QStringLiteral("/Bell.wav")});
        save(QStringLiteral("fuzz_archive"), name + QStringLiteral(".zip"), readAll(zip));
        // The launcher gets the bare archive as well as the container, since PlayAttachedShow has
        // a separate branch for files that begin with a zip signature.
        save(QStringLiteral("fuzz_launcher"), name + QStringLiteral(".zip"), readAll(zip));
        const QString packed = work + u'/' + name + QStringLiteral(".exe");
        Container::write(packed, player, ShowPacker::placeholderUnzipLibrary(), zip);
        save(QStringLiteral("fuzz_launcher"), name + QStringLiteral(".exe"), readAll(packed));
    }

    for (int i = 2; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        // Starts at 0, so there is a defined type byte even if the lookup sets none.
        std::uint8_t type = 0;
        GetPictureFileType(path, type);
        // A picture that cannot be read is left out without a message, and the run continues.
        QByteArray bytes = readAll(path);
        if (bytes.isEmpty())
            continue;
        // fuzz_picture takes this byte modulo the table size as the type and loads the rest. A
        // value below 0x80 also leaves its top bit clear, so the seed is loaded without a box
        // size.
        bytes.prepend(char(type));
        save(QStringLiteral("fuzz_picture"), QFileInfo(path).fileName(), bytes);
    }

    // The literals are split because a hex escape takes in every hex digit that follows: "\xab"
    // directly before "f" or "dddd" would become one oversized escape. The bytes are Latin-1,
    // where 0xab and 0xbb are the « and » of the captions above.
    const char *const texts[] = {
        "Slide \xab"
        "s\xbb of \xab"
        "f\xbb\n\xab"
        "dddd, mmmm d, yyyy\xbb\xb6next line",
        "\xab"
        "c\xbb \xab\xbb \xab"
        "p\xbb \xab"
        "e\xbb \xabunclosed",
        "A long caption that has to wrap over several lines of the box it is laid out in",
        ("\xab"
         "hh:nn:ss.zzz ampm\xbb"),
    };
    int n = 0;
    for (const char *text : texts) {
        // The explicit length 12 keeps the zero bytes. Byte 7 is then replaced by n % 3, which
        // gives 0, 1, 2 and 0 for the four texts.
        QByteArray bytes("\x10\x00\x20\x00\x80\x00\x02\x01\x01\x02\x05\x14", 12);
        bytes[7] = char(n % 3);
        bytes.append(text, qsizetype(std::strlen(text)));
        // Only the fourth text gets this second part, set off by a zero byte. The count 23 takes
        // in that zero, the 21 characters after it and the literal's own closing zero.
        if (n == 3)
            bytes.append(QByteArray("\0yyyy/mm/dd \"text\" a/p", 23));
        // n goes up only here, after its uses above, so the names run from caption1 to caption4.
        save(QStringLiteral("fuzz_caption"), QStringLiteral("caption%1").arg(++n), bytes);
    }
    QDir(work).removeRecursively();
    return 0;
}
