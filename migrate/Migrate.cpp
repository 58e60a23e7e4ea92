/*
 * Turns shows into bags: folders holding recordings, extracted media and a JSON report. run hashes
 * the inputs, drops repeated content and hands the rest to worker threads; each calls migrateOne,
 * which runs the program as child processes for identification, extraction and recording. A bag
 * grows in a hidden, locked Work folder and is renamed into place as the last step, so a failure
 * on the way discards the folder. Steps signal failure by throwing StepError, whose transient flag
 * ends up in the outcome and in run's return value. verify reads a finished bag again and compares
 * its outputs with the report.
 */
#include "migrate/Migrate.h"

#include "migrate/Bag.h"
#include "migrate/Probe.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace Migrate {

namespace {

// Part of the name of each work folder and its lock file, as in ".tour-<hash>.partial-1f" and
// ".tour-<hash>.partial-1f.lock". Work builds names with it and removeStaleWork finds leftovers by
// it, so the two must agree.
const QString PartialMark = QStringLiteral(".partial-");

// UTC, so the times in a report do not depend on the machine's time zone.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A failure of one step: its text and whether a retry may help.
struct StepError
{
    // Becomes the message of the failed outcome when migrateOne catches the error.
    QString text;
    // Makes run return 75 instead of 1, and makes migrateOne give up at once when identification
    // fails this way.
    bool transient = false;
    // Filled when a step exits with a non-zero code; migrateOne reads the JSON line of a failed
    // identification from it.
    QByteArray output = QByteArray(); // what the step printed
};

// A child's errno does not reach this process, so the cause is recognised by the wording on its
// error output. The text is put in lower case first, so "No space left on device" matches.
bool transientText(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QStringLiteral("no space left"))
        || lower.contains(QStringLiteral("input/output error"))
        || lower.contains(QStringLiteral("disk quota"))
        || lower.contains(QStringLiteral("read-only file system"));
}

// The counterpart of transientText for this process's own file operations. Callers must pass errno
// before another call can overwrite it.
bool transientErrno(int error)
{
    return error == ENOSPC || error == EIO || error == EDQUOT || error == EROFS || error == ENOMEM;
}

// The processors a job's steps run on: job 'slot' of 'jobs' gets its share of this process's.
std::vector<int> cpusOf(int slot, int jobs)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> all;
    // If the affinity cannot be read, the list stays empty, and runStep then leaves the child on
    // the processors it inherits.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                all.push_back(c);
    // A single job gets all processors, with no share to compute.
    if (all.empty() || jobs <= 1)
        return all;
    std::vector<int> share;
    const std::size_t n = all.size();
    // Integer division makes neighbouring shares meet without a gap. With 8 processors and 3 jobs,
    // slot 0 gets indexes 0-1, slot 1 gets 2-4 and slot 2 gets 5-7.
    const std::size_t from = n * std::size_t(slot) / std::size_t(jobs);
    // With 2 processors and 4 jobs, slots 0 and 2 would get empty ranges (0 to 0 and 1 to 1); the
    // correction below gives them one processor each, so slots 0 and 1 share the first and slots 2
    // and 3 the second.
    std::size_t to = n * std::size_t(slot + 1) / std::size_t(jobs);
    if (to <= from)
        to = from + 1; // more jobs than processors: they share
    // The indexes point into the list of allowed processors, whose numbers need not be contiguous,
    // hence the lookup.
    for (std::size_t i = from; i < to && i < n; ++i)
        share.push_back(all[i]);
    if (share.empty())
        share.push_back(all[std::size_t(slot) % n]);
    return share;
}

// What a finished step left behind. runStep returns one only for exit code 0; every other end is
// thrown as a StepError.
struct StepResult
{
    int code = -1;
    QByteArray out;
    QString err;
};

// Runs the program with 'args' on 'cpus'; a failure is a StepError naming 'what'.
StepResult runStep(const Options &options,
                   const QString &what,
                   const QStringList &args,
                   const std::vector<int> &cpus,
                   const QProcessEnvironment &environment)
{
    // Lives on the worker's own stack and is driven by the blocking waitFor calls, so the worker
    // thread needs no event loop.
    QProcess child;
    child.setProcessEnvironment(environment);
    // The modifier runs in the child between fork and exec, so its settings hold for the step and
    // leave this process alone. The processor list is captured by value.
    child.setChildProcessModifier([cpus] {
        // A step dies with the run that started it: a killed run leaves no step writing on.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // An empty list means the affinity is unknown, not that no processor is allowed.
        if (cpus.empty())
            return;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cpus)
            CPU_SET(c, &set);
        // The result is not examined: if the mask is refused, the step still runs, on the
        // processors it inherited.
        sched_setaffinity(0, sizeof set, &set);
    });
    child.start(options.program, args);
    // A program that does not start within 30 seconds counts as transient.
    if (!child.waitForStarted(30000))
        throw StepError {QStringLiteral("%1: cannot run %2").arg(what, options.program), true};
    // Gives the step end-of-file on its standard input, so one that reads there does not wait for
    // an answer that cannot come.
    child.closeWriteChannel();
    // Both pipes are drained while waiting, so a talkative step cannot block on a full pipe.
    StepResult result;
    // Started after the child is up, so the time limit covers this one step without its start.
    QElapsedTimer clock;
    clock.start();
    // Wakes at least every 200 ms to drain the pipes and look at the clock, so an overrun is
    // noticed up to about that much late.
    while (!child.waitForFinished(200)) {
        result.out += child.readAllStandardOutput();
        result.err += QString::fromUtf8(child.readAllStandardError());
        if (clock.elapsed() > options.stepTimeoutMs) {
            // The killed child is waited for before the throw, so it no longer writes when
            // unwinding removes the work folder. An overrun is not marked transient, since
            // StepError's default is false.
            child.kill();
            child.waitForFinished();
            throw StepError {QStringLiteral("%1: took longer than %2 s")
                                 .arg(what)
                                 .arg(options.stepTimeoutMs / 1000)};
        }
        // waitForFinished also returns false for a process that has already ended; without this
        // test the loop would go on until the time limit and report an overrun.
        if (child.state() == QProcess::NotRunning)
            break;
    }
    // Collects what arrived between the last read in the loop and the end of the child.
    result.out += child.readAllStandardOutput();
    result.err += QString::fromUtf8(child.readAllStandardError());
    // Must come before the exit code is used, since the code means nothing for a process that a
    // signal ended.
    if (child.exitStatus() != QProcess::NormalExit) {
        // Killed from outside (the out-of-memory killer, an operator) is worth a retry; a crash
        // on the show's content is not.
        const bool killed = child.error() == QProcess::Crashed && result.err.isEmpty();
        throw StepError {QStringLiteral("%1: the step crashed").arg(what), killed};
    }
    result.code = child.exitCode();
    if (result.code != 0) {
        // The program's own prefix is cut out, so "lumivue: cannot open a.exe" in the step
        // "extraction" is reported as "extraction: cannot open a.exe".
        QString text = result.err.trimmed();
        text.replace(QStringLiteral("lumivue: "), QString());
        // The standard output travels with the error, because `identify --json` explains an
        // unreadable show there while exiting with a failure code.
        throw StepError {
            QStringLiteral("%1: %2").arg(what, text.isEmpty() ? QStringLiteral("failed") : text),
            transientText(text),
            result.out};
    }
    return result;
}

// QSaveFile writes to a temporary file and renames it in commit, so a half-written file does not
// appear at the path. A failed write makes commit fail, which is why the write itself is not
// tested.
void writeJson(const QString &path, const QJsonObject &object)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StepError {QStringLiteral("cannot write %1: %2").arg(path, file.errorString()),
                         transientErrno(errno)};
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw StepError {QStringLiteral("cannot write %1: %2").arg(path, file.errorString()),
                         transientErrno(errno)};
}

// Copies in blocks of 1 MiB, so memory use does not grow with the show. The target must not exist
// yet. A source that cannot be opened is a permanent failure, but one that breaks off while being
// read is transient. A partial target is left for the caller, whose Work folder removes it.
void copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        throw StepError {QStringLiteral("cannot read %1: %2").arg(from, in.errorString())};
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw StepError {QStringLiteral("cannot write %1: %2").arg(to, out.errorString()),
                         transientErrno(errno)};
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            throw StepError {QStringLiteral("cannot read %1: %2").arg(from, in.errorString()),
                             true};
        // Zero bytes is the end of the file, so an empty input gives an empty copy.
        if (n == 0)
            break;
        // A short write is an error too, since the rest of the block would be missing from the
        // copy.
        if (out.write(buffer.constData(), n) != n)
            throw StepError {QStringLiteral("cannot write %1: %2").arg(to, out.errorString()),
                             transientErrno(errno) || out.error() == QFileDevice::ResourceError};
    }
    // QFile buffers writes, so a full disk may show up first when the buffer is emptied; the
    // destructor would have no way to report it.
    if (!out.flush())
        throw StepError {QStringLiteral("cannot write %1").arg(to), true};
}

// Builds one entry of the report's event list. The caller takes 'started' before the step, while
// the end time is taken here, so call it directly after the step.
QJsonObject event(const QString &type,
                  const Options &options,
                  const QString &outcome,
                  const QString &detail,
                  const QString &started)
{
    return QJsonObject {{QStringLiteral("type"), type},
                        {QStringLiteral("agent"), options.agent},
                        {QStringLiteral("started"), started},
                        {QStringLiteral("time"), nowText()},
                        {QStringLiteral("outcome"), outcome},
                        {QStringLiteral("detail"), detail}};
}

// A key that is absent gives an undefined value and thus an empty array, which notCarriedOver
// passes over.
QJsonArray numbers(const QJsonValue &value)
{
    return value.toArray();
}

// A bag in the making: its folder and the lock that says a run is still working on it.
class Work
{
public:
    // Takes the lock file first and creates the folder second, because removeStaleWork deletes a
    // work folder that has no lock file beside it.
    Work(const QString &outDir, const QString &name)
    {
        const QString base = QDir(outDir).filePath(QStringLiteral(".") + name + PartialMark);
        // The loop ends with the first name that is free. Only a name already taken leads to
        // another try; other errors throw at once.
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QString candidate
                = base + QString::number(QRandomGenerator::global()->generate(), 16);
            // O_EXCL makes creating the file and testing for it one operation, so two runs cannot
            // get the same name. O_CLOEXEC keeps the descriptor out of the steps; a step that
            // inherited it would hold the lock after this process is gone.
            const int fd
                = ::open(QFile::encodeName(candidate + QStringLiteral(".lock")).constData(),
                         O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC,
                         0600);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                throw StepError {QStringLiteral("cannot write in %1: %2")
                                     .arg(outDir, QString::fromLocal8Bit(std::strerror(errno))),
                                 transientErrno(errno)};
            ::flock(fd, LOCK_EX);
            // The lock belongs to the open file, so the descriptor stays open as long as the
            // object lives. The kernel releases it when the process ends, even by a kill, and
            // removeStaleWork relies on that.
            m_fd = fd;
            m_folder = candidate;
            m_lock = candidate + QStringLiteral(".lock");
        }
        // Creates the folder itself and its data subfolder in one call.
        if (!QDir().mkpath(m_folder + QStringLiteral("/data")))
            throw StepError {QStringLiteral("cannot create %1").arg(m_folder), true};
    }
    // Runs on success, on an early return and while a StepError unwinds. The folder is removed
    // while the lock is still held, so another run's clean-up keeps away from it until it is gone.
    ~Work()
    {
        if (!m_folder.isEmpty())
            QDir(m_folder).removeRecursively();
        if (m_fd >= 0) {
            QFile::remove(m_lock);
            ::close(m_fd);
        }
    }
    // A copy would remove the same folder and close the same descriptor a second time.
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    QString folder() const { return m_folder; }
    // The path of a payload file, or of the data folder itself when no name is given. Nothing is
    // created.
    QString data(const QString &name = QString()) const
    {
        return m_folder + QStringLiteral("/data") + (name.isEmpty() ? QString() : u'/' + name);
    }

    // Puts the finished bag in place of 'final' (a complete bag there is replaced).
    void finish(const QString &final)
    {
        // rename cannot replace a directory that has contents, so an existing bag is moved aside
        // first. Its temporary name extends the work folder's name, so removeStaleWork finds it if
        // the run is killed here.
        if (QFileInfo::exists(final)) {
            const QString old = m_folder + QStringLiteral(".old");
            if (::rename(QFile::encodeName(final).constData(), QFile::encodeName(old).constData())
                != 0)
                throw StepError {QStringLiteral("cannot replace %1").arg(final), true};
            QDir(old).removeRecursively();
        }
        // The work folder lies in the output folder itself, so this is a rename within one
        // directory and the bag appears there complete, in one step.
        if (::rename(QFile::encodeName(m_folder).constData(), QFile::encodeName(final).constData())
            != 0)
            throw StepError {
                QStringLiteral("cannot rename %1 to %2: %3")
                    .arg(m_folder, final, QString::fromLocal8Bit(std::strerror(errno))),
                transientErrno(errno)};
        // Tells the destructor that the folder is now the bag and must stay; the lock file is
        // still removed.
        m_folder.clear();
    }

private:
    // Empty once finish has handed the folder over.
    QString m_folder;
    QString m_lock;
    // -1 while no lock is held, which is also the condition that keeps the constructor's loop
    // going.
    int m_fd = -1;
};

// What the show's identification says could not be carried over into a recording.
QJsonArray notCarriedOver(const QJsonObject &identity,
                          const Options &options,
                          unsigned seed,
                          const QString &evaluatedAt,
                          const QStringList &extractWarnings)
{
    QJsonArray list;
    // Without an "attention" object the lookups below give empty arrays, and the slide entries are
    // left out.
    const QJsonObject attention = identity.value(QStringLiteral("attention")).toObject();
    const int missing = identity.value(QStringLiteral("missing_media")).toInt(0);
    // A warning from the extraction is enough for an entry, even when identification counted
    // nothing missing. A negative count does not cause one.
    if (missing > 0 || !extractWarnings.isEmpty()) {
        QJsonArray warnings;
        for (const QString &w : extractWarnings)
            warnings.append(w);
        list.append(
            QJsonObject {{QStringLiteral("what"), QStringLiteral("missing media")},
                         {QStringLiteral("count"), missing},
                         {QStringLiteral("detail"),
                          QStringLiteral("files the show names that neither its archive "
                                         "nor its folder holds: their slides play without them")},
                         {QStringLiteral("messages"), warnings}});
    }
    // Each row holds the key in "attention", the heading in the report and the explanation. The
    // keys are compared again in the loop, so renaming one here means changing it there too.
    const std::tuple<const char *, const char *, QString> items[] = {
        {"waiting_slides",
         "slides that wait for the viewer",
         QStringLiteral("the recordings go on after %1 ms, as Enter would").arg(options.waitMs)},
        {"random_transitions",
         "random transitions",
         QStringLiteral("drawn with the seed %1; another run of the show may draw others")
             .arg(seed)},
        {"scheduled_slides",
         "schedules",
         QStringLiteral("evaluated for %1; on other dates, days or hours other slides play")
             .arg(evaluatedAt)},
        {"video_slides",
         "video slides",
         QStringLiteral("recorded as played; the videos themselves are under media/")},
        {"clock_captions",
         "captions with clock tokens",
         QStringLiteral("drawn with the clock of %1").arg(evaluatedAt)},
    };
    for (const auto &[key, what, detail] : items) {
        const QJsonArray slides = numbers(attention.value(QLatin1String(key)));
        if (slides.isEmpty())
            continue;
        QJsonObject entry {{QStringLiteral("what"), QLatin1String(what)},
                           {QStringLiteral("slides"), slides},
                           {QStringLiteral("detail"), detail}};
        // The seed fills 32 unsigned bits and may exceed an int, so it is widened to 64 bits for
        // JSON.
        if (QLatin1String(key) == QLatin1String("random_transitions"))
            entry.insert(QStringLiteral("seed"), qint64(seed));
        // These two depend on the time of recording, so it is also given as a field that a program
        // can read without parsing the sentence.
        if (QLatin1String(key) == QLatin1String("scheduled_slides")
            || QLatin1String(key) == QLatin1String("clock_captions"))
            entry.insert(QStringLiteral("evaluated_at"), evaluatedAt);
        list.append(entry);
    }
    return list;
}

// Compares a written output with the engine's timeline: its length within one frame.
// Compares a written output with the engine's timeline of that recording (the export's
// --timeline): its picture and sound end with the show, and each chapter begins on its slide's
// first frame, all within one frame.
QJsonArray checksOf(const QString &name, const MediaProbe &probe, const QJsonObject &timeline)
{
    QJsonArray checks;
    const qint64 expected = timeline.value(QStringLiteral("duration_ms")).toInteger(-1);
    // Without a duration there is nothing to compare with, and without a frame rate no tolerance
    // can be computed (the next line divides by it).
    if (expected < 0 || probe.frameRate <= 0)
        return checks;
    // The length of a frame in milliseconds: 40 at 25 frames per second.
    const double frame = 1000.0 / probe.frameRate;
    // The tolerance is one frame plus 1 ms. At 25 frames per second an expected 10000 ms accepts
    // 9959 to 10041 and rejects 10042.
    auto add = [&](const QString &what, qint64 expectedMs, qint64 measured) {
        checks.append(QJsonObject {
            {QStringLiteral("output"), name},
            {QStringLiteral("what"), what},
            {QStringLiteral("expected_ms"), expectedMs},
            {QStringLiteral("measured_ms"), measured},
            {QStringLiteral("ok"), std::abs(double(measured - expectedMs)) <= frame + 1}});
    };
    add(QStringLiteral("picture length"), expected, probe.videoMs);
    // An output without a sound track has no codec name and gets no sound check.
    if (!probe.audioCodec.isEmpty())
        add(QStringLiteral("sound length"), expected, probe.audioMs);
    const QJsonArray slides = timeline.value(QStringLiteral("slides")).toArray();
    if (!probe.chapterStartsMs.isEmpty()) {
        // A differing count fails here. The loop below stops at the shorter list, so 5 slides and
        // 4 chapters still give 4 start checks and no access past the end.
        checks.append(
            QJsonObject {{QStringLiteral("output"), name},
                         {QStringLiteral("what"), QStringLiteral("chapters")},
                         {QStringLiteral("expected"), slides.size()},
                         {QStringLiteral("measured"), probe.chapterStartsMs.size()},
                         {QStringLiteral("ok"), probe.chapterStartsMs.size() == slides.size()}});
        // A chapter begins on the first frame on which its slide stands whole, within a frame
        // of the time it does; MP4 readers start the first one at 0.
        for (qsizetype i = 0; i < std::min<qsizetype>(slides.size(), probe.chapterStartsMs.size());
             ++i) {
            const qint64 measured = probe.chapterStartsMs.at(i);
            const qint64 shown
                = slides.at(i).toObject().value(QStringLiteral("shown_ms")).toInteger();
            // If the first slide stands whole at 1500 ms, a first chapter at 0 is compared with 0
            // and passes, while one at 1480 is compared with 1500. Later chapters are compared
            // with their slide's time even when they measure 0.
            add(QStringLiteral("chapter %1 start").arg(i + 1),
                i == 0 && measured == 0 ? 0 : shown,
                measured);
        }
    }
    return checks;
}

// Maps each file under data/ to its SHA-256, with paths relative to the bag, such as
// "data/access.mp4". migrateOne calls it before report.json is written, so the report does not
// list itself.
QJsonObject filesOf(const QString &bag)
{
    QJsonObject files;
    QDirIterator it(bag + QStringLiteral("/data"),
                    QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString &path : paths)
        files.insert(QDir(bag).relativeFilePath(path), Bag::sha256Of(path));
    return files;
}

// Carries one show from identification to a finished bag, on a worker thread. Failures are thrown
// as StepError and turned into a "failed" outcome at the end; by then the Work object has been
// destroyed and its folder with it. Only StepError is caught here.
Outcome migrateOne(const QString &input,
                   const QString &sha256,
                   const QString &name,
                   const Options &options,
                   const std::vector<int> &cpus)
{
    QElapsedTimer clock;
    clock.start();
    Outcome o;
    o.input = input;
    // The same content under another name has its bag already: that bag is this show's.
    QString final = QDir(options.outDir).filePath(name);
    // bagName puts the start of the content's hash after the last hyphen, and the hash has none
    // itself, so "my-tour-<hash>" gives just the hash even though the name has hyphens.
    const QString suffix = name.section(u'-', -1);
    // Any folder that ends in the same hash counts, whatever name comes before it. If there are
    // several, the last one listed is taken.
    for (const QString &existing :
         QDir(options.outDir).entryList({QStringLiteral("*-") + suffix}, QDir::Dirs))
        final = QDir(options.outDir).filePath(existing);
    // The common way out: sets the outcome and stops the clock, so the skipped and failed ones
    // carry their time too.
    auto finish = [&](const QString &status, const QString &message) {
        o.status = status;
        o.message = message;
        o.seconds = double(clock.elapsed()) / 1000.0;
        return o;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LUMIVUE_PROMPT"), QStringLiteral("stderr"));
    // Without these two variables the steps do not find the X11 or Wayland session the run was
    // started from.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    try {
        // Identification: by content, in a child of its own.
        const QString started = nowText();
        // Exit status 1 with a JSON line is a show that could not be read: the line says why.
        StepResult identified;
        try {
            identified = runStep(options,
                                 QStringLiteral("identification"),
                                 {QStringLiteral("identify"), QStringLiteral("--json"), input},
                                 cpus,
                                 environment);
        } catch (const StepError &e) {
            // A full disk or a killed child says nothing about the show, so the outer handler
            // reports it as transient. Otherwise the step's output is kept, since it may hold the
            // JSON reason.
            if (e.transient)
                throw;
            identified.err = e.text;
            identified.out = e.output;
        }
        // Output that is not a JSON object parses to an empty one, and the step's error text is
        // then the best reason there is.
        const QJsonObject identity = QJsonDocument::fromJson(identified.out.trimmed()).object();
        if (identity.isEmpty())
            throw StepError {QStringLiteral("identification: %1").arg(identified.err.trimmed())};
        // Returns before the bag path is set, so the outcome of a file that is not a show names no
        // bag.
        if (identity.value(QStringLiteral("kind")).toString() == u"none")
            return finish(QStringLiteral("skipped"), QStringLiteral("not a show"));
        // The show was recognised but could not be read. This is permanent, as another try would
        // read the same content.
        if (identity.contains(QStringLiteral("error")))
            throw StepError {identity.value(QStringLiteral("error")).toString()};
        o.bag = final;

        // An existing bag is kept only if it verifies; a damaged one is built anew and replaced by
        // Work::finish. With 'force' the check is left out and the bag replaced in any case.
        if (QFileInfo::exists(final) && !options.force) {
            if (verify(final).isEmpty())
                return finish(QStringLiteral("skipped"),
                              QStringLiteral("already migrated; the bag verifies"));
        }

        // From here on every exit removes the work folder, unless finish has renamed it. The
        // folder is named after this input, although the bag may go to an existing folder with
        // another name.
        Work work(options.outDir, name);
        QJsonArray events;
        events.append(event(QStringLiteral("format identification"),
                            options,
                            QStringLiteral("success"),
                            QStringLiteral("%1, %2").arg(identity.value("kind").toString(),
                                                         identity.value("version").toString()),
                            started));

        QString at;
        if (options.original) {
            at = nowText();
            // copyFile does not create folders, so this must come first.
            QDir().mkpath(work.data(QStringLiteral("original")));
            const QString copy
                = work.data(QStringLiteral("original/") + QFileInfo(input).fileName());
            copyFile(input, copy);
            events.append(event(QStringLiteral("replication"),
                                options,
                                QStringLiteral("success"),
                                QStringLiteral("the original copied byte for byte"),
                                at));
            at = nowText();
            // Compared with the hash that run took before the work began, so this catches a faulty
            // copy and also an input that changed in the meantime.
            if (Bag::sha256Of(copy) != sha256)
                throw StepError {
                    QStringLiteral("fixity check: the copy of %1 differs from it").arg(input),
                    true};
            events.append(event(QStringLiteral("fixity check"),
                                options,
                                QStringLiteral("success"),
                                QStringLiteral("the copy's SHA-256 equals the original's"),
                                at));
        }

        at = nowText();
        const StepResult extracted
            = runStep(options,
                      QStringLiteral("extraction"),
                      {QStringLiteral("extract"), input, work.data(QStringLiteral("media"))},
                      cpus,
                      environment);
        // Warnings do not fail the step; they go into the report's list of what was not carried
        // over. "warning: a.jpg not found" is kept as "a.jpg not found".
        QStringList warnings;
        for (const QString &line : extracted.err.split(u'\n', Qt::SkipEmptyParts))
            if (line.contains(QStringLiteral("warning")))
                warnings.append(line.section(QStringLiteral("warning: "), 1).trimmed());
        events.append(event(QStringLiteral("unpacking"),
                            options,
                            QStringLiteral("success"),
                            QStringLiteral("media, document and thumbnails under media/"),
                            at));

        // The recordings draw random transitions from a seed of the show's content, so a second
        // migration of the same show gives the same files.
        const unsigned seed = sha256.left(8).toUInt(nullptr, 16);
        // Taken once before the first recording, so the notes on schedules and clock captions name
        // one time for all outputs.
        const QString evaluatedAt = nowText();
        QProcessEnvironment recording = environment;
        // Set for the recordings alone. The first eight hex digits of the content's hash are
        // passed as a decimal number: "0000001f" becomes "31".
        recording.insert(QStringLiteral("LUMIVUE_RANDOM_SEED"), QString::number(seed));
        const QString wait = QString::number(options.waitMs);
        // With no size given the option is left out altogether, and the export decides.
        const QStringList size = options.size.isEmpty()
            ? QStringList()
            : QStringList {QStringLiteral("--size"), options.size};
        // One recording to make: its file name under data/, the arguments it needs beyond the
        // common ones, and the text of its event.
        struct Output
        {
            QString name;
            QStringList extra;
            QString detail;
        };
        QList<Output> outputs {{QStringLiteral("access.mp4"),
                                {},
                                QStringLiteral("access copy: H.264 and AAC in MP4")}};
        if (options.master)
            outputs.append({QStringLiteral("master.mkv"),
                            {QStringLiteral("--preset"), QStringLiteral("archive")},
                            QStringLiteral("master: FFV1 and FLAC in Matroska, without loss")});
        QJsonObject measured;
        QJsonArray checks;
        QJsonObject timelines;
        for (const Output &out : outputs) {
            at = nowText();
            // The engine's timeline of the recording, kept in the report, not as a file.
            const QString timelineFile
                = work.folder() + QStringLiteral("/") + out.name + QStringLiteral(".timeline.json");
            // The result is not needed, because a failure arrives as an exception. The outputs are
            // recorded one after the other on this job's processors.
            runStep(options,
                    QStringLiteral("migration to %1").arg(out.name),
                    QStringList {QStringLiteral("export"),
                                 input,
                                 QStringLiteral("-o"),
                                 work.data(out.name),
                                 QStringLiteral("--wait"),
                                 wait,
                                 QStringLiteral("--timeline"),
                                 timelineFile}
                        + size + out.extra,
                    cpus,
                    recording);
            QFile timelineJson(timelineFile);
            const QJsonObject timeline = timelineJson.open(QIODevice::ReadOnly)
                ? QJsonDocument::fromJson(timelineJson.readAll()).object()
                : QJsonObject();
            timelineJson.close();
            // The timeline lies beside data/, inside the folder that becomes the bag, so it has to
            // go before the folder is finished.
            QFile::remove(timelineFile);
            timelines.insert(out.name, timeline);
            events.append(event(
                QStringLiteral("migration"), options, QStringLiteral("success"), out.detail, at));
            // Reads the written file back, so the report holds what is in the file and not what
            // was asked for. A file that cannot be probed is a permanent failure.
            const MediaProbe probe = MediaProbe::read(work.data(out.name));
            if (!probe.error.isEmpty())
                throw StepError {QStringLiteral("validation of %1: %2").arg(out.name, probe.error)};
            // verify later probes the files again and compares with these values, so changing the
            // names in the probe's JSON affects bags already written.
            measured.insert(out.name, probe.toJson());
            for (const QJsonValue &check : checksOf(out.name, probe, timeline))
                checks.append(check);
        }
        at = nowText();
        bool valid = true;
        for (const QJsonValue &check : checks)
            valid = valid && check.toObject().value(QStringLiteral("ok")).toBool();
        events.append(event(QStringLiteral("validation"),
                            options,
                            valid ? QStringLiteral("success") : QStringLiteral("failure"),
                            QStringLiteral("the outputs' lengths and chapters against the "
                                           "engine's timeline"),
                            at));
        // The throw discards the whole work folder, so a finished bag contains no failed check.
        if (!valid)
            throw StepError {
                QStringLiteral("validation: an output's length differs from the show's "
                               "timeline by more than a frame")};

        at = nowText();
        // Hashes the media, the recordings and the copied original, if any; the files must not
        // change after this.
        const QJsonObject files = filesOf(work.folder());
        events.append(event(QStringLiteral("message digest calculation"),
                            options,
                            QStringLiteral("success"),
                            QStringLiteral("SHA-256 of every payload file"),
                            at));
        // Repeats the show's main figures from the identification. A key absent there is
        // undefined, which QJsonObject does not store, so it is absent here too.
        QJsonObject properties {
            {QStringLiteral("slides"), identity.value(QStringLiteral("slides"))},
            {QStringLiteral("length_ms"), identity.value(QStringLiteral("length_ms"))},
            {QStringLiteral("waits_for_viewer"),
             identity.value(QStringLiteral("waits_for_viewer"))},
            {QStringLiteral("loops"), identity.value(QStringLiteral("loops"))},
            {QStringLiteral("sounds"), identity.value(QStringLiteral("sounds"))},
            {QStringLiteral("videos"), identity.value(QStringLiteral("videos"))},
            {QStringLiteral("media"), identity.value(QStringLiteral("media"))},
        };
        const QJsonObject report {
            {QStringLiteral("input"), QFileInfo(input).absoluteFilePath()},
            {QStringLiteral("sha256"), sha256},
            {QStringLiteral("size"), QFileInfo(input).size()},
            {QStringLiteral("identification"), identity},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("outputs"), measured},
            {QStringLiteral("timelines"), timelines},
            {QStringLiteral("checks"), checks},
            {QStringLiteral("files"), files},
            {QStringLiteral("events"), events},
            {QStringLiteral("not_carried_over"),
             notCarriedOver(identity, options, seed, evaluatedAt, warnings)},
        };
        // The report is itself a payload file, so it must be in place before Bag::write closes the
        // bag.
        writeJson(work.data(QStringLiteral("report.json")), report);

        // An empty text means success; any other is treated as transient.
        const QString error = Bag::write(
            work.folder(),
            {{QStringLiteral("External-Identifier"), QFileInfo(input).absoluteFilePath()},
             {QStringLiteral("External-Description"),
              QStringLiteral("%1 (%2), migrated to an access copy%3")
                  .arg(identity.value("kind").toString(),
                       identity.value("version").toString(),
                       options.master ? QStringLiteral(" and a lossless master") : QString())},
             {QStringLiteral("Bag-Software-Agent"), options.agent}});
        if (!error.isEmpty())
            throw StepError {error, true};
        // Up to this line a failure leaves an earlier bag at the final path as it was.
        work.finish(final);
        return finish(QStringLiteral("done"), QString());
    } catch (const StepError &e) {
        o.transient = e.transient;
        // A failed outcome names a bag only if one still stands there, for instance an earlier one
        // that was not replaced.
        if (o.bag.isEmpty() || !QFileInfo::exists(o.bag))
            o.bag.clear();
        return finish(QStringLiteral("failed"), e.text);
    }
}

} // namespace

// An empty bag path becomes null, and the seconds are rounded to milliseconds (1.23456 gives
// 1.235). "transient" appears only with a failure, where it tells whether a retry may help.
QJsonObject Outcome::toJson() const
{
    QJsonObject o {{QStringLiteral("input"), input},
                   {QStringLiteral("status"), status},
                   {QStringLiteral("bag"), bag.isEmpty() ? QJsonValue() : QJsonValue(bag)},
                   {QStringLiteral("seconds"), std::round(seconds * 1000.0) / 1000.0},
                   {QStringLiteral("message"), message}};
    if (status == u"failed")
        o.insert(QStringLiteral("transient"), transient);
    return o;
}

// Expands folders into the files below them and returns a sorted list. Repeats are found by
// comparing path text, so "a.exe" and "./a.exe" both stay; run drops the second one by its
// content. Paths that do not exist go to 'missing' and do not stop the rest.
QStringList collectInputs(const QStringList &inputs,
                          const std::function<QString()> &standardInput,
                          QStringList &missing)
{
    QSet<QString> seen;
    QStringList files;
    auto add = [&](const QString &path) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // Hidden files are not listed, as the filter does not ask for them, and links to
            // folders are not followed.
            QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                if (!seen.contains(file)) {
                    seen.insert(file);
                    files.append(file);
                }
            }
        } else if (info.exists()) {
            if (!seen.contains(path)) {
                seen.insert(path);
                files.append(path);
            }
        } else {
            missing.append(path);
        }
    };
    for (const QString &input : inputs) {
        if (input == u"-") {
            // One path per line, with surrounding white space removed and blank lines passed over.
            // A line may name a folder too.
            for (const QString &line : standardInput().split(u'\n', Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty())
                    add(line.trimmed());
        } else {
            add(input);
        }
    }
    // The order of a folder walk is not fixed; shareOf needs the same order in each process that
    // takes a share.
    files.sort();
    return files;
}

// Deals the files out in turn, with shards counted from 0: of 7 files in 3 shards, shard 0 gets
// positions 0, 3 and 6, shard 1 gets 1 and 4, shard 2 gets 2 and 5. The shares cover everything
// without overlap only if each process passes the same list. With one shard or fewer the whole
// list is returned.
QStringList shareOf(const QStringList &sorted, int shard, int shards)
{
    QStringList share;
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (shards <= 1 || i % shards == shard)
            share.append(sorted.at(i));
    return share;
}

// Makes a portable folder name that ends in the first 12 digits of the hash: "My Tour.2.exe"
// becomes "My_Tour.2-<hash>". migrateOne finds existing bags by that ending, so the hyphen and the
// length must stay as they are.
QString bagName(const QString &input, const QString &sha256)
{
    QString base = QFileInfo(input).completeBaseName();
    // A name such as ".tour" has nothing before its last dot, so the whole name is used and loses
    // its dot below.
    if (base.isEmpty())
        base = QFileInfo(input).fileName();
    QString name;
    // Letters outside ASCII are replaced as well, so "Café" becomes "Caf_".
    for (QChar c : base)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_' || c == u'.'
            ? c
            : u'_';
    // A leading dot would hide the bag, and migrateOne's search for existing bags does not list
    // hidden folders.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // Reached by a name made up of dots alone.
    if (name.isEmpty())
        name = QStringLiteral("show");
    // At most 64 + 1 + 12 = 77 characters.
    return name.left(64) + u'-' + sha256.left(12);
}

// Removes what killed runs left in the output folder. A work folder whose lock is still held
// belongs to a live run and is left alone.
void removeStaleWork(const QString &outDir)
{
    // The names begin with a dot, so the Hidden filter is needed to see them.
    const QStringList locks
        = QDir(outDir).entryList({QStringLiteral(".*") + PartialMark + QStringLiteral("*.lock")},
                                 QDir::Files | QDir::Hidden);
    for (const QString &lock : locks) {
        const QString path = QDir(outDir).filePath(lock);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Asks without waiting. Getting the lock shows that its owner is gone, since the kernel
        // frees it at the process's end; a refusal means the owner is still at work.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Cuts off ".lock", five characters, which leaves the work folder's path.
            const QString folder = path.chopped(5);
            QDir(folder).removeRecursively();
            QDir(folder + QStringLiteral(".old")).removeRecursively();
            QFile::remove(path);
        }
        ::close(fd);
    }
    // A folder without its lock file is the remains of a run killed between the two.
    for (const QString &folder :
         QDir(outDir).entryList({QStringLiteral(".*") + PartialMark + QStringLiteral("*")},
                                QDir::Dirs | QDir::Hidden)) {
        const QString path = QDir(outDir).filePath(folder);
        // A bag that was moved aside has the lock of its work folder: ".x.partial-1f.old" is
        // judged by ".x.partial-1f.lock", so it stays while that run is alive.
        const QString base = folder.endsWith(QStringLiteral(".old")) ? path.chopped(4) : path;
        if (!QFileInfo::exists(base + QStringLiteral(".lock")))
            QDir(path).removeRecursively();
    }
}

// Migrates the inputs on several threads and returns 0 if none failed, 75 if any failure was
// transient and 1 otherwise. 'done' is called on the calling thread: first for unreadable and
// repeated inputs, during hashing, then for the others in the order they finish.
int run(const QStringList &inputs,
        const Options &options,
        const std::function<void(const Outcome &)> &done)
{
    // Must run before the workers start to create work folders of their own.
    removeStaleWork(options.outDir);
    struct Task
    {
        QString input, sha256, name;
    };
    std::vector<Task> tasks;
    // Keyed by the content's hash, not by the bag's name; the value is the first input with that
    // content.
    QHash<QString, QString> firstByName;
    // Filled by the workers and emptied by the calling thread, under the mutex. 'pending' and
    // 'status' belong to the calling thread alone and need no lock.
    std::deque<Outcome> finished;
    std::mutex mutex;
    std::condition_variable ready;
    int pending = 0;
    int status = 0;
    auto record = [&](const Outcome &o) {
        // Once 75 is set it stays: a permanent, a transient and another permanent failure give 1,
        // 75 and 75.
        if (o.status == u"failed")
            status = o.transient ? 75 : (status == 75 ? 75 : 1);
        done(o);
    };
    for (const QString &input : inputs) {
        const QString sum = Bag::sha256Of(input);
        if (sum.isEmpty()) {
            Outcome o;
            o.input = input;
            o.status = QStringLiteral("failed");
            o.message = QStringLiteral("cannot read %1").arg(input);
            // A file that may be read but could not be hashed is worth another try; one that is
            // missing or forbidden is not.
            o.transient = QFileInfo(input).isReadable();
            record(o);
            continue;
        }
        const QString name = bagName(input, sum);
        // Keeps two workers of this run from building the same bag at once.
        if (firstByName.contains(sum)) {
            Outcome o;
            o.input = input;
            o.status = QStringLiteral("skipped");
            o.message = QStringLiteral("the same show as %1").arg(firstByName.value(sum));
            record(o);
            continue;
        }
        firstByName.insert(sum, input);
        tasks.push_back({input, sum, name});
    }

    // The index of the next task to take. The task list is complete before the first worker starts
    // and is only read after that, so it needs no lock.
    std::atomic<std::size_t> next {0};
    // No more workers than tasks, but at least one. With no tasks that worker returns at once and
    // the loop below is not entered.
    const int jobs = std::max(1, std::min<int>(options.jobs, int(tasks.size())));
    std::vector<std::thread> workers;
    pending = int(tasks.size());
    for (int slot = 0; slot < jobs; ++slot) {
        workers.emplace_back([&, slot] {
            // Computed once, so the steps of one worker stay on the same processors throughout the
            // run.
            const std::vector<int> cpus = cpusOf(slot, jobs);
            for (;;) {
                // The atomic increment gives each index to one worker. The counter runs past the
                // end, once for each worker that finds nothing left.
                const std::size_t i = next++;
                if (i >= tasks.size())
                    return;
                Outcome o
                    = migrateOne(tasks[i].input, tasks[i].sha256, tasks[i].name, options, cpus);
                // Taken only after the migration is over, so the workers do not hold each other up
                // during the long part.
                const std::lock_guard lock(mutex);
                finished.push_back(std::move(o));
                ready.notify_one();
            }
        });
    }
    // Expects one outcome for each task, so a worker must deliver one even when its show fails.
    while (pending > 0) {
        std::unique_lock lock(mutex);
        // The condition covers an outcome that arrived before the wait began, as well as a wake-up
        // without cause.
        ready.wait(lock, [&] { return !finished.empty(); });
        Outcome o = std::move(finished.front());
        finished.pop_front();
        // Released before the report, so a slow 'done' does not block workers that want to
        // deliver.
        lock.unlock();
        --pending;
        record(o);
    }
    // Destroying a running std::thread ends the program, and the workers use this function's
    // locals by reference, so they must end first.
    for (std::thread &worker : workers)
        worker.join();
    return status;
}

// Returns the problems found; an empty list means the bag passed. The bag's own check comes first,
// then each output is probed again and compared with the report. migrateOne uses this to decide
// whether an existing bag may stand.
QStringList verify(const QString &bag)
{
    QStringList problems = Bag::verify(bag);
    QFile file(QDir(bag).filePath(QStringLiteral("data/report.json")));
    // Without the report there is nothing to compare the outputs with, so only the problems found
    // so far are returned.
    if (!file.open(QIODevice::ReadOnly)) {
        problems.append(QStringLiteral("data/report.json: missing"));
        return problems;
    }
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject outputs = report.value(QStringLiteral("outputs")).toObject();
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it) {
        const QString path = QDir(bag).filePath(QStringLiteral("data/") + it.key());
        // A missing output is noted and the others are still examined.
        if (!QFileInfo(path).isFile()) {
            problems.append(QStringLiteral("data/%1: missing").arg(it.key()));
            continue;
        }
        const QJsonObject now = MediaProbe::read(path).toJson();
        const QJsonObject recorded = it.value().toObject();
        // Only these properties are compared. A key absent on both sides counts as equal, as with
        // a file without sound. For the message each value is wrapped in an array, because a JSON
        // document holds an array or an object: 250 is shown as [250].
        for (const QString &key : {QStringLiteral("frames"),
                                   QStringLiteral("video_ms"),
                                   QStringLiteral("audio_samples"),
                                   QStringLiteral("width"),
                                   QStringLiteral("height"),
                                   QStringLiteral("chapters"),
                                   QStringLiteral("video_codec"),
                                   QStringLiteral("audio_codec")})
            if (recorded.value(key) != now.value(key))
                problems.append(
                    QStringLiteral("data/%1: %2 is %3, the report says %4")
                        .arg(it.key(),
                             key,
                             QString::fromUtf8(QJsonDocument(QJsonArray {now.value(key)})
                                                   .toJson(QJsonDocument::Compact)),
                             QString::fromUtf8(QJsonDocument(QJsonArray {recorded.value(key)})
                                                   .toJson(QJsonDocument::Compact))));
    }
    return problems;
}

} // namespace Migrate
