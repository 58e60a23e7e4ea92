/*
 * Tells whether a file is a show file, a zip archive holding one or a program with one attached,
 * then loads the show and gathers its version, slide count, missing media and the slides whose
 * playing depends on the viewer, the clock or chance. identify returns early with what it has
 * found so far, and puts a failure to open or load the show into 'error'. measureLength may follow
 * on the same Identity and plays the show in a child process to get its length. toJson turns the
 * result into output, leaving out counts that are still negative.
 */
#include "migrate/Identify.h"

#include "base/Error.h"
#include "base/Paths.h"
#include "base/Prompt.h"
#include "document/ImageList.h"
#include "document/SlideShow.h"
#include "launcher/Container.h"
#include "launcher/ShowSource.h"
#include "render/PictureFileTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>

namespace Identify {

namespace {

// Keeps the first message the reader shows (a refused show says why in a message box).
class FirstMessage : public Prompt
{
public:
    QString text;

protected:
    // Answers at once, so loading does not wait for a person, and keeps the first message for the
    // error text.
    Answer ask(const QString &message, const QString &, Icon, Buttons) override
    {
        if (text.isEmpty())
            text = message;
        return AnswerOk;
    }
};

// A shorter file gives fewer bytes and an unreadable one none, so callers must check the size.
QByteArray headOf(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(bytes);
}

QString versionOf(const QString &showFile)
{
    const QByteArray header = headOf(showFile, 41);
    if (header.isEmpty())
        return QString();
    // The cast keeps a length byte above 127 from turning negative. The length is then limited to
    // what was read: a byte of 200 in a full header of 41 bytes gives 40, and a one-byte file
    // gives 0.
    const int length = std::min<int>(std::uint8_t(header.at(0)), int(header.size()) - 1);
    return QString::fromLatin1(header.mid(1, length));
}

// The files the show names, once each by their name (the player finds them by name).
struct MediaName
{
    QString path;
    QString key; // lower-case name part
};

// Paths that differ only in folder or case count as one file: after "a/Sea.jpg", "b/SEA.JPG" is
// skipped. Textures and sounds count only when their use flag is set.
QList<MediaName> mediaNames(const TSlideShow &show)
{
    QList<MediaName> names;
    QSet<QString> seen;
    auto add = [&](const QString &path, bool used) {
        const QString name = Paths::namePart(path);
        if (!used || name.isEmpty())
            return;
        const QString key = Paths::asciiLower(name);
        if (seen.contains(key))
            return;
        seen.insert(key);
        names.append({path, key});
    };
    add(show.StyleSheet.Background.Texture, show.StyleSheet.Background.Use_Texture);
    for (int i = 0; i < show.SlideCount(); ++i) {
        const TSlide &s = *show.Slide(i);
        add(s.FileName, true);
        add(s.Background.Texture, s.Background.Use_Texture);
        add(s.ForeSound.FileName, s.ForeSound.Play_Sound);
        add(s.BackSound.FileName, s.BackSound.Play_Sound);
    }
    return names;
}

// Whether a caption line holds a token other than the slide number and the file-name parts:
// a date or time pattern, which shows the clock of the moment it is drawn.
bool hasClockToken(const QStringList &lines)
{
    static const QStringList fixed
        = {QStringLiteral("s"), QStringLiteral("f"), QStringLiteral("p"), QStringLiteral("e")};
    for (const QString &line : lines) {
        // Tokens stand between « and ». In "«S» «yyyy»" the first becomes "s", which is in the
        // list, so the search resumes behind its »; "yyyy" is not, and the result is true. An
        // opening mark without its end finishes the line.
        qsizetype open = line.indexOf(QChar(0xAB));
        while (open >= 0) {
            const qsizetype close = line.indexOf(QChar(0xBB), open + 1);
            if (close < 0)
                break;
            const QString name = line.mid(open + 1, close - open - 1).toLower();
            if (!name.isEmpty() && !fixed.contains(name))
                return true;
            open = line.indexOf(QChar(0xAB), close + 1);
        }
    }
    return false;
}

// Whether a schedule ever hides its slide: some weekdays, part of the day, an end before the
// default, or a start after today.
bool restricts(const TSchedule &schedule)
{
    // A default schedule supplies the limits to compare with. The small margins keep rounding in
    // the stored values from counting as a restriction. Because of IsActiveNow the answer can
    // change with the moment of the call.
    const TSchedule always;
    return schedule.DayMask != AllDays || schedule.DlyStartTime > 1e-9
        || schedule.DlyEndTime < always.DlyEndTime - 1e-9
        || schedule.EndDateTime < always.EndDateTime - 1.0 || !schedule.IsActiveNow();
}

void findAttention(const TSlideShow &show, Identity &id)
{
    QSet<QString> sounds;
    // Fixed captions belong to the style sheet and not to one slide, so a clock token there puts
    // every slide into clockCaptions.
    bool fixedClock = false;
    for (const TCaption &caption : show.StyleSheet.FixedCaptions)
        fixedClock = fixedClock || hasClockToken(caption.Lines);
    for (int i = 0; i < show.SlideCount(); ++i) {
        const TSlide &stored = *show.Slide(i);
        TSlide s;
        // The tests below read the slide with the style sheet applied, not as stored, so settings
        // that come from the sheet count too.
        ApplyStyleSheet(s, stored, show.StyleSheet, false);
        const int number = i + 1;
        if (s.Duration == sdEnterPressed)
            id.waitingSlides.append(number);
        if (IsAviFile(s.FileName))
            id.videoSlides.append(number);
        if (s.Transition.TransitionNumber == RandomTransition)
            id.randomTransitions.append(number);
        if (restricts(s.Schedule))
            id.scheduledSlides.append(number);
        if (fixedClock || (s.Show_Caption && hasClockToken(s.Caption.Lines)))
            id.clockCaptions.append(number);
        // The set holds lower-case names, so one sound used by ten slides counts once.
        for (const TSlideSound *sound : {&s.ForeSound, &s.BackSound})
            if (sound->Play_Sound && !Paths::namePart(sound->FileName).isEmpty())
                sounds.insert(Paths::asciiLower(Paths::namePart(sound->FileName)));
    }
    id.sounds = int(sounds.size());
}

QJsonArray numbers(const QList<int> &list)
{
    QJsonArray a;
    for (int n : list)
        a.append(n);
    return a;
}

} // namespace

// toJson writes these words, so changing one changes the JSON. Having no default case lets the
// compiler warn about a Kind that is not handled.
QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::FreeStanding:
        return QStringLiteral("free-standing");
    case Kind::Archive:
        return QStringLiteral("archive");
    case Kind::ShowFile:
        return QStringLiteral("show-file");
    case Kind::NotAShow:
        break;
    }
    return QStringLiteral("none");
}

QString kindText(Kind kind)
{
    switch (kind) {
    case Kind::FreeStanding:
        return QStringLiteral("free-standing show");
    case Kind::Archive:
        return QStringLiteral("show archive");
    case Kind::ShowFile:
        return QStringLiteral("show file");
    case Kind::NotAShow:
        break;
    }
    return QStringLiteral("not a show");
}

QString platformOf(const QByteArray &head)
{
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, the E of ELF would join it.
    if (head.startsWith("\x7f"
                        "ELF"))
        return QStringLiteral("ELF");
    if (head.startsWith("MZ"))
        return QStringLiteral("PE");
    static const char *const machO[] = {
        "\xfe\xed\xfa\xce",
        "\xce\xfa\xed\xfe",
        "\xfe\xed\xfa\xcf",
        "\xcf\xfa\xed\xfe",
        "\xca\xfe\xba\xbe", // universal binary
    };
    for (const char *magic : machO)
        if (head.startsWith(QByteArray(magic, 4)))
            return QStringLiteral("Mach-O");
    return QStringLiteral("unknown");
}

QJsonObject Identity::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("input"), input);
    o.insert(QStringLiteral("kind"), kindName(kind));
    if (kind == Kind::FreeStanding)
        o.insert(QStringLiteral("platform"), platform);
    if (!version.isEmpty())
        o.insert(QStringLiteral("version"), version);
    if (slides >= 0)
        o.insert(QStringLiteral("slides"), slides);
    if (media >= 0) {
        o.insert(QStringLiteral("media"), media);
        o.insert(QStringLiteral("missing_media"), missingMedia);
    }
    if (kind != Kind::NotAShow && error.isEmpty()) {
        // A negative length becomes null; measureLength sets -1 for a show that waits for its
        // viewer.
        o.insert(QStringLiteral("length_ms"),
                 lengthMs >= 0 ? QJsonValue(qint64(lengthMs)) : QJsonValue());
        o.insert(QStringLiteral("waits_for_viewer"), waitsForViewer);
        o.insert(QStringLiteral("loops"), loops);
    }
    if (sounds >= 0) {
        o.insert(QStringLiteral("sounds"), sounds);
        o.insert(QStringLiteral("videos"), int(videoSlides.size()));
        QJsonObject attention;
        const std::pair<const char *, const QList<int> *> lists[] = {
            {"waiting_slides", &waitingSlides},
            {"video_slides", &videoSlides},
            {"random_transitions", &randomTransitions},
            {"scheduled_slides", &scheduledSlides},
            {"clock_captions", &clockCaptions},
        };
        // Empty lists are left out, so an empty "attention" object means that no slide was noted.
        for (const auto &[name, list] : lists)
            if (!list->isEmpty())
                attention.insert(QLatin1String(name), numbers(*list));
        o.insert(QStringLiteral("attention"), attention);
    }
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    return o;
}

Identity identify(const QString &path)
{
    Identity id;
    id.input = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        id.error = QStringLiteral("no such file: %1").arg(path);
        return id;
    }
    if (!info.isFile()) {
        id.error = info.isDir() ? QStringLiteral("%1 is a folder").arg(path)
                                : QStringLiteral("%1 is not a regular file").arg(path);
        return id;
    }
    const QString absolute = info.absoluteFilePath();
    QFile probe(absolute);
    // Without this test an unreadable file could pass for one that is no show, since headOf gives
    // no bytes for it and no error.
    if (!probe.open(QIODevice::ReadOnly)) {
        id.error = QStringLiteral("cannot read %1: %2").arg(path, probe.errorString());
        return id;
    }
    probe.close();

    if (isShowFile(absolute))
        id.kind = Kind::ShowFile;
    else if (TZipMaster::isZipFile(absolute))
        id.kind = Kind::Archive; // confirmed below by its first entry
    else if (platformOf(headOf(absolute, 4)) != u"unknown"
             && Container::hasAttachedShow(absolute)) {
        // A free-standing show is a program: any other file's byte 48 may look like an offset.
        id.kind = Kind::FreeStanding;
        id.platform = platformOf(headOf(absolute, 4));
    } else {
        // A program whose offset word points past its end is a free-standing show cut short.
        const QString platform = platformOf(headOf(absolute, 4));
        QFile file(absolute);
        if (platform != u"unknown" && file.open(QIODevice::ReadOnly)) {
            try {
                const qint64 offset = Container::readOffset(file);
                // With 5000000 bytes in the file and an offset of 8000000, the show would begin
                // behind the end, so both numbers go into the message. An offset below
                // MinimumOffset, or of 4294967296 and more, is not taken for a show's. If
                // readOffset throws, kind and error stay untouched.
                if (offset >= Container::MinimumOffset && offset >= file.size()
                    && offset < (qint64(1) << 32)) {
                    id.kind = Kind::FreeStanding;
                    id.platform = platform;
                    id.error = QStringLiteral("%1: the attached show is cut short (the file ends "
                                              "at byte %2, the show was to begin at %3)")
                                   .arg(path)
                                   .arg(file.size())
                                   .arg(offset);
                }
            } catch (const std::exception &) { }
        }
        return id;
    }

    // 'scope' gets a pointer to 'message', so 'message' is declared first and outlives it.
    FirstMessage message;
    const PromptScope scope(&message);
    ShowSource source;
    QString showFile = absolute;
    try {
        showFile = source.open(path);
    } catch (const std::exception &e) {
        // For a zip this is no error, as it need not hold a show. A program has already been found
        // to have one attached, so there the failure is reported.
        if (id.kind == Kind::Archive) {
            id.kind = Kind::NotAShow; // a zip that holds no show
            return id;
        }
        id.error = Prompt::withFolderAliases(Error::textOf(e));
        return id;
    }
    if (!isShowFile(showFile)) {
        if (id.kind == Kind::Archive) {
            id.kind = Kind::NotAShow; // its first entry is no show file
            return id;
        }
        id.error
            = QStringLiteral("%1: the attached archive's first entry is no show file").arg(path);
        return id;
    }
    // Read from the header before loading, so the version is reported even when the load below
    // fails.
    id.version = versionOf(showFile);

    // 'show' is given the list's address, so the list is declared first and destroyed last.
    TImageList thumbnails;
    TSlideShow show(nullptr, &thumbnails);
    bool loaded = false;
    try {
        loaded = show.LoadFromFile(showFile);
    } catch (const std::exception &e) {
        id.error = Prompt::withFolderAliases(Error::textOf(e));
        return id;
    }
    if (!loaded) {
        // A load can fail by returning false without an exception; the reason is then the message
        // caught above.
        id.error = Prompt::withFolderAliases(
            message.text.isEmpty() ? QStringLiteral("the show could not be read") : message.text);
        return id;
    }
    id.slides = show.SlideCount();
    id.loops = show.LoopShow;
    findAttention(show, id);

    const QList<MediaName> names = mediaNames(show);
    id.media = int(names.size());
    id.missingMedia = 0;
    QSet<QString> held;
    if (TZipMaster *zip = source.archive())
        for (int i = 0; i < zip->Count(); ++i)
            held.insert(Paths::asciiLower(Paths::namePart(zip->dirEntry(i).FileName)));
    const QString folder = QFileInfo(showFile).absolutePath();
    for (const MediaName &name : names) {
        if (held.contains(name.key))
            continue;
        // With an archive, a file absent from it counts as missing even if one lies beside it on
        // disk. A bare show file has its media looked up by name in its own folder: "pics/Sea.jpg"
        // is met by "sea.jpg" next to the show. A folder of that name does not count.
        if (!source.hasArchive()) {
            const QString here = Paths::findCaseInsensitive(Paths::namePart(name.path), folder);
            if (!here.isEmpty() && QFileInfo(here).isFile())
                continue;
        }
        ++id.missingMedia;
    }
    return id;
}

// Call it after identify; an Identity without a show or with an error is left as it is. A failure
// here sets 'error', and toJson then leaves the length out.
void measureLength(Identity &identity, const QString &program, int timeoutMs)
{
    if (identity.kind == Kind::NotAShow || !identity.error.isEmpty())
        return;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child's messages are wanted on stderr, where the failure branch below reads them as the
    // reason; separate channels keep them out of the event lines.
    env.insert(QStringLiteral("LUMIVUE_PROMPT"), QStringLiteral("stderr"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program,
                {QStringLiteral("play"),
                 QStringLiteral("--simulate"),
                 QStringLiteral("--no-loop"),
                 QStringLiteral("--size"),
                 QStringLiteral("320x240"),
                 QFileInfo(identity.input).absoluteFilePath()});
    if (!child.waitForStarted()) {
        identity.error = QStringLiteral("cannot run %1").arg(program);
        return;
    }
    // A child that reads its input gets end of file instead of waiting.
    child.closeWriteChannel();
    if (!child.waitForFinished(timeoutMs)) {
        // After kill the process must still be waited for, or 'child' could be destroyed while it
        // runs.
        child.kill();
        child.waitForFinished();
        identity.error
            = QStringLiteral("playing the show took longer than %1 s").arg(timeoutMs / 1000);
        return;
    }
    std::int64_t closed = -1;
    // Text that is no JSON object parses to an empty one and matches no event. The line
    // {"event":"close","t":12500} sets closed to 12500; without a usable "t" it becomes -1, which
    // counts as a failure below.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        const QString name = event.value(QStringLiteral("event")).toString();
        if (name == u"waiting")
            identity.waitsForViewer = true;
        else if (name == u"close" || name == u"limit")
            closed = event.value(QStringLiteral("t")).toInteger(-1);
    }
    // The exit code is not looked at: a crash, or output without an end event, makes the run a
    // failure.
    if (child.exitStatus() != QProcess::NormalExit || closed < 0) {
        const QString why = QString::fromUtf8(child.readAllStandardError()).trimmed();
        identity.error = why.isEmpty() ? QStringLiteral("the show could not be played") : why;
        return;
    }
    // A show that waits has no length of its own, so its end time is dropped although the run
    // finished.
    identity.lengthMs = identity.waitsForViewer ? -1 : closed;
}

} // namespace Identify
