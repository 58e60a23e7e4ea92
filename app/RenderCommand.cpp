#include "app/RenderCommand.h"

#include "app/CommandLine.h"
#include "authoring/ShowOutput.h"
#include "base/AppName.h"
#include "base/Error.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/ShowSource.h"
#include "render/Background.h"
#include "render/ComposeSlide.h"
#include "render/PictureFileTypes.h"
#include "render/PngWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using CommandLine::printError;

// The picture formats an output name may ask for by its extension, and the writer's name of
// each; webp only where Qt has a writer for it.
struct OutputFormat
{
    const char *extension;
    const char *format;
};
constexpr OutputFormat OutputFormats[] = {{"png", "png"},
                                          {"bmp", "bmp"},
                                          {"jpg", "jpeg"},
                                          {"jpeg", "jpeg"},
                                          {"ppm", "ppm"},
                                          {"tif", "tiff"},
                                          {"tiff", "tiff"},
                                          {"webp", "webp"}};

bool canWrite(const char *format)
{
    return QImageWriter::supportedImageFormats().contains(QByteArray(format));
}

// The writer's format for the name's extension; empty when it names none we write.
QByteArray outputFormat(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    for (const OutputFormat &f : OutputFormats)
        if (extension == QLatin1StringView(f.extension))
            return canWrite(f.format) ? QByteArray(f.format) : QByteArray();
    return QByteArray();
}

QString outputFormatError(const QString &path)
{
    QStringList names;
    for (const OutputFormat &f : OutputFormats)
        if (std::strcmp(f.extension, "jpeg") != 0 && std::strcmp(f.extension, "tiff") != 0
            && canWrite(f.format))
            names << u'.' + QLatin1StringView(f.extension);
    return QStringLiteral("cannot write %1: its name must end in %2 or %3")
        .arg(path, names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last());
}

// Writes a rendered slide in the format its name asks for (checked before any work).
// It is written under a temporary name and renamed, so a link given as the output is replaced.
bool writeOutput(const QImage &image, const QString &path)
{
    const QByteArray format = outputFormat(path);
    try {
        Authoring::PendingOutput out(path);
        if (format == "png") { // the fast parallel encoder
            QString reason;
            if (!PngWriter::write(image, out.temp(), &reason)) {
                printError(QStringLiteral("cannot write %1: %2").arg(path, reason));
                return false;
            }
        } else {
            QImageWriter writer(out.temp(), format);
            if (format == "jpeg")
                writer.setQuality(90);
            if (format.isEmpty() || !writer.write(image)) {
                printError(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
                return false;
            }
        }
        out.commit();
    } catch (const AuthoringError &e) {
        printError(e.text());
        return false;
    }
    return true;
}

bool existsOnDisk(const QString &windowsName)
{
    const QString path = Paths::findCaseInsensitive(windowsName);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Composes one effective slide, extracting its picture and texture first when they are not on
// disk, and deleting them again afterwards (videos stay, as for the player).
bool renderSlide(const TSlideShow &show,
                 const TSlide &stored,
                 ShowSource &source,
                 QSize size,
                 const QString &output)
{
    TSlide slide;
    ApplyStyleSheet(slide, stored, show.StyleSheet, false);

    QStringList extracted;
    if (source.hasArchive()) {
        const QString picture = slide.FileNamePart();
        if (!picture.isEmpty() && !existsOnDisk(slide.FileName))
            extracted << picture;
        if (slide.Background.Use_Texture) {
            const QString texture = trimText(slide.Background.Texture);
            const QString name = Paths::namePart(texture);
            if (!name.isEmpty() && !existsOnDisk(texture))
                extracted << name;
        }
        source.extract(extracted);
    }

    QImage target(size, QImage::Format_RGB32);
    if (target.isNull()) {
        printError(
            QStringLiteral("cannot make a %1 x %2 bitmap").arg(size.width()).arg(size.height()));
        return false;
    }
    target.fill(Qt::white);
    bool ok = true;
    try {
        ComposeSlide(slide, QSize(show.DesignWidth, show.DesignHeight), target);
    } catch (const std::exception &e) {
        printError(QStringLiteral("slide %1: %2").arg(stored.SlideNumber).arg(Error::textOf(e)));
        ok = false;
    }
    for (const QString &name : extracted) {
        std::uint8_t index = 0;
        if (GetPictureFileType(name, index) && index == ptAvi)
            continue;
        // A name the archive did not hold was never extracted.
        const QString onDisk = Paths::findCaseInsensitive(name, source.folder());
        if (!onDisk.isEmpty())
            QFile::remove(onDisk);
    }
    if (!ok)
        return false;
    return writeOutput(target, output);
}

bool parseSize(const QString &text, QSize &size)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    return size.width() > 0 && size.height() > 0 && size.width() <= 16384 && size.height() <= 16384;
}

// What a render run is asked for: one slide to a file, or every slide into a folder.
struct RenderRequest
{
    QString file;
    QString output;
    QString allDir;
    int slideNumber = 0;
    QSize size; // invalid: the show's design size

    bool one() const { return slideNumber > 0 && !output.isEmpty() && allDir.isEmpty(); }
    bool all() const { return !allDir.isEmpty() && slideNumber == 0 && output.isEmpty(); }
};

// Reads the command line into 'request'; false (the fault printed) when it is not one.
bool parseRenderArgs(const QStringList &args, RenderRequest &request)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if ((arg == u"--slide" || arg == u"--size" || arg == u"-o" || arg == u"--output"
             || arg == u"--all")
            && !hasValue) {
            printError(arg + QStringLiteral(" needs a value"));
            return false;
        }
        if (arg == u"--slide") {
            bool ok = false;
            request.slideNumber = args.at(++i).toInt(&ok);
            if (!ok || request.slideNumber < 1) {
                printError(QStringLiteral("--slide needs a slide number from 1"));
                return false;
            }
        } else if (arg == u"--size") {
            if (!parseSize(args.at(++i), request.size)) {
                printError(QStringLiteral("--size needs WIDTHxHEIGHT, for example 1024x768"));
                return false;
            }
        } else if (arg == u"-o" || arg == u"--output") {
            request.output = args.at(++i);
        } else if (arg == u"--all") {
            request.allDir = args.at(++i);
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for render").arg(arg));
            return false;
        } else if (request.file.isEmpty()) {
            request.file = arg;
        } else {
            printError(QStringLiteral("render needs exactly one FILE (see --help)"));
            return false;
        }
    }
    if (request.file.isEmpty() || (!request.one() && !request.all())) {
        printError(QStringLiteral("render needs FILE and either --slide N -o OUT or --all DIR "
                                  "(see --help)"));
        return false;
    }
    return true;
}

// The show file to load for 'file' (a show file, archive or free-standing show); nothing, the
// fault printed, when it cannot be opened.
std::optional<QString> openShowFile(ShowSource &source, const QString &file)
{
    try {
        return source.open(file);
    } catch (const std::exception &e) {
        printError(Error::textOf(e));
        return std::nullopt;
    }
}

// Reads the show and numbers its slides; false when there is nothing to render. A show whose
// reading failed part-way keeps the slides read before the error, and 'status' becomes 1.
bool readShow(const QString &showFile, TSlideShow &show, int &status)
{
    try {
        if (!show.LoadFromFile(showFile))
            return false;
    } catch (const std::exception &e) {
        printError(Error::textOf(e));
        status = 1;
    }
    for (int i = 0; i < show.SlideCount(); ++i)
        show.Slide(i)->SlideNumber = i + 1;
    return true;
}

bool renderOne(
    const TSlideShow &show, ShowSource &source, QSize size, int slideNumber, const QString &output)
{
    if (slideNumber > show.SlideCount()) {
        printError(QStringLiteral("the show has %1 slides").arg(show.SlideCount()));
        return false;
    }
    return renderSlide(show, *show.Slide(slideNumber - 1), source, size, output);
}

// Renders every slide as slide-NNN.png into 'folder'; false when any of them fails.
bool renderAll(const TSlideShow &show, ShowSource &source, QSize size, const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        printError(QStringLiteral("cannot create %1").arg(folder));
        return false;
    }
    bool ok = true;
    for (int i = 0; i < show.SlideCount(); ++i) {
        const QString out = QDir(folder).filePath(
            QStringLiteral("slide-%1.png").arg(i + 1, 3, 10, QLatin1Char('0')));
        if (!renderSlide(show, *show.Slide(i), source, size, out))
            ok = false;
    }
    return ok;
}

} // namespace

int runRender(const QStringList &args)
{
    RenderRequest request;
    if (!parseRenderArgs(args, request))
        return 2;

    // Composition draws text, which needs a GUI application; headless unless told otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumivue";
    static char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(AppName::title());
    if (request.one() && outputFormat(request.output).isEmpty()) {
        printError(outputFormatError(request.output));
        return 2;
    }

    StderrPrompt prompt;
    const PromptScope promptScope(&prompt);

    ShowSource source;
    const std::optional<QString> showFile = openShowFile(source, request.file);
    if (!showFile)
        return 1;
    TSlideList slides;
    TSlideShow show(&slides, nullptr);
    int status = 0;
    if (!readShow(*showFile, show, status))
        return 1;
    const QSize size
        = request.size.isValid() ? request.size : QSize(show.DesignWidth, show.DesignHeight);
    if (size.isEmpty()) {
        printError(QStringLiteral("the show has no design size: give --size"));
        return 2;
    }

    const bool rendered = request.one()
        ? renderOne(show, source, size, request.slideNumber, request.output)
        : renderAll(show, source, size, request.allDir);
    return rendered ? status : 1;
}
