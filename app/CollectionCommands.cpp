/*
 * Runs identify, migrate and verify, which work through many files and print results line by line
 * on standard output while errors and progress go to standard error. A command line that cannot be
 * used returns 2 before the application object is made. A failed item does not stop the loops over
 * files, missing inputs and bags; it raises the exit status to 1 and the next one follows. Migrate
 * first settles its shard, its number of jobs and the absolute output folder, because the list of
 * files and this process's share of it depend on them, and then hands the share to Migrate::run,
 * which reports back through a callback.
 */
#include "app/CollectionCommands.h"

#include "app/CommandLine.h"
#include "base/Cores.h"
#include "base/Prompt.h"
#include "migrate/Identify.h"
#include "migrate/Migrate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

using CommandLine::printError;

void printLine(const QString &line)
{
    // Standard output is fully buffered when it is a pipe or a file, so without the flush a reader
    // would get the lines late and in blocks.
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString lengthText(const Identify::Identity &id)
{
    if (id.waitsForViewer)
        return QStringLiteral("waits for the viewer");
    // A negative length stands for an unknown one; the empty text makes summaryLine leave the part
    // out.
    if (id.lengthMs < 0)
        return QString();
    // For example, 12345 ms of a looping show becomes "12.345 s a pass, looping".
    return QStringLiteral("%1 s%2")
        .arg(double(id.lengthMs) / 1000.0, 0, 'f', 3)
        .arg(id.loops ? QStringLiteral(" a pass, looping") : QString());
}

QString summaryLine(const Identify::Identity &id)
{
    QString line = id.input + QStringLiteral(": ") + Identify::kindText(id.kind);
    if (id.kind == Identify::Kind::FreeStanding)
        line += QStringLiteral(" (%1 player)").arg(id.platform);
    if (!id.version.isEmpty())
        line += QStringLiteral(", ") + id.version;
    // Negative counts are left out as unknown, while 0 is printed. Missing files are mentioned
    // just where the media count is known.
    if (id.slides >= 0)
        line += QStringLiteral(", %1 slides").arg(id.slides);
    if (id.media >= 0) {
        line += QStringLiteral(", %1 media files").arg(id.media);
        if (id.missingMedia > 0)
            line += QStringLiteral(" (%1 missing)").arg(id.missingMedia);
    }
    if (const QString length = lengthText(id); !length.isEmpty())
        line += QStringLiteral(", ") + length;
    if (!id.error.isEmpty())
        line += QStringLiteral(": ") + id.error;
    return line;
}

} // namespace

int runIdentify(char **argv, const QStringList &args)
{
    QStringList files;
    bool json = false;
    bool options = true;
    for (const QString &arg : args) {
        if (options && arg == u"--")
            options = false;
        else if (options && arg == u"--json")
            json = true;
        else if (options && arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for identify").arg(arg));
            return 2;
        } else
            files.append(arg);
    }
    if (files.isEmpty()) {
        printError(QStringLiteral("identify needs a FILE (see --help)"));
        return 2;
    }
    // QCoreApplication keeps a reference to argc, so it needs a variable that outlives the object.
    // With a count of 1 Qt sees the program name and none of the command's options.
    static int argc = 1;
    QCoreApplication app(argc, argv);
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    int status = 0;
    for (const QString &file : files) {
        Identify::Identity id = Identify::identify(file);
        Identify::measureLength(id, program);
        // A file with an error still gets its line, which carries the error, and the loop goes on;
        // one such file is enough for exit status 1.
        if (!id.error.isEmpty())
            status = 1;
        printLine(json
                      ? QString::fromUtf8(QJsonDocument(id.toJson()).toJson(QJsonDocument::Compact))
                      : summaryLine(id));
    }
    return status;
}

namespace {

// Jobs by default: one a usable processor, but no more than the memory holds at about 1 GiB a
// job (an export's frames, its encoder's look-ahead and a picture being decoded).
int defaultJobs()
{
    int jobs = usableCores();
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        // Files under /proc report a size of 0, so the text is read in one go rather than by a
        // loop that asks for the end of the file.
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                // The 13 characters skipped are "MemAvailable:"; the number behind them is in KiB,
                // and 1024 * 1024 KiB are 1 GiB. With 16 cores and 6291456 KiB available this
                // gives 6 jobs. Less than 1 GiB divides to 0 and is raised to 1. If the file or
                // the line is absent, the number of cores stands.
                const qint64 kib = line.mid(13).trimmed().split(' ').value(0).toLongLong();
                jobs = int(std::min<qint64>(jobs, std::max<qint64>(1, kib / (1024 * 1024))));
            }
        }
    }
    return std::max(1, jobs);
}

// "K/N", 1 <= K <= N.
bool parseShard(const QString &text, int &shard, int &shards)
{
    const QStringList parts = text.split(u'/');
    bool okK = false, okN = false;
    if (parts.size() != 2)
        return false;
    const int k = parts.at(0).toInt(&okK);
    const int n = parts.at(1).toInt(&okN);
    if (!okK || !okN || n < 1 || k < 1 || k > n)
        return false;
    // K counts from 1 on the command line and from 0 inside: 2/8 becomes shard 1 of 8. The outputs
    // are written after the checks, so a refused text leaves them as they were.
    shard = k - 1;
    shards = n;
    return true;
}

QString readStandardInput()
{
    QTextStream in(stdin);
    return in.readAll();
}

} // namespace

int runMigrate(char **argv, const QStringList &args)
{
    Migrate::Options options;
    QStringList inputs;
    int shardsOption = 0;
    bool shardGiven = false;
    bool onlyFiles = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        QString inlineValue;
        bool hasInline = false;
        if (!onlyFiles && arg.startsWith(QStringLiteral("--")) && arg.contains(u'=')) {
            // Splits at the first '=' alone, so a value may contain more of them. This is done
            // here because normalized() leaves migrate's options whole. After "--" nothing is
            // split, as the arguments are then file names.
            inlineValue = arg.section(u'=', 1);
            arg = arg.section(u'=', 0, 0);
            hasInline = true;
        }
        // Gives the text after '=' if there was one, else the next argument, moving i past it. On
        // false the message is already printed and the caller returns 2.
        auto value = [&](QString &out) {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                printError(arg + QStringLiteral(" needs a value"));
                return false;
            }
            out = args.at(++i);
            return true;
        };
        QString v;
        bool ok = true;
        if (onlyFiles || arg == u"-" || !arg.startsWith(u'-')) {
            inputs.append(arg);
        } else if (arg == u"--") {
            onlyFiles = true;
        } else if (arg == u"-o" || arg == u"--output") {
            if (!value(options.outDir))
                return 2;
        } else if (arg == u"--jobs" || arg == u"-j") {
            if (!value(v))
                return 2;
            options.jobs = v.toInt(&ok);
            if (!ok || options.jobs < 1) {
                printError(QStringLiteral("--jobs needs a number of at least 1"));
                return 2;
            }
        } else if (arg == u"--shard") {
            if (!value(v))
                return 2;
            if (!parseShard(v, options.shard, options.shards)) {
                printError(QStringLiteral("--shard needs K/N with 1 <= K <= N, for example 2/8"));
                return 2;
            }
            shardGiven = true;
        } else if (arg == u"--shards") {
            if (!value(v))
                return 2;
            shardsOption = v.toInt(&ok);
            if (!ok || shardsOption < 1) {
                printError(QStringLiteral("--shards needs a number of at least 1"));
                return 2;
            }
        } else if (arg == u"--wait") {
            if (!value(v))
                return 2;
            options.waitMs = v.toLongLong(&ok);
            // The upper limit is one day: 24 * 3600 * 1000 = 86400000 ms.
            if (!ok || options.waitMs < 0 || options.waitMs > 24LL * 3600 * 1000) {
                printError(QStringLiteral("--wait needs milliseconds from 0 to 86400000"));
                return 2;
            }
        } else if (arg == u"--size") {
            if (!value(options.size))
                return 2;
        } else if (arg == u"--force") {
            options.force = true;
        } else if (arg == u"--no-master") {
            options.master = false;
        } else if (arg == u"--no-original") {
            options.original = false;
        } else {
            printError(QStringLiteral("unknown option %1 for migrate").arg(arg));
            return 2;
        }
    }
    if (inputs.isEmpty() || options.outDir.isEmpty()) {
        printError(QStringLiteral("migrate needs INPUT... and -o OUTDIR (see --help)"));
        return 2;
    }
    // A scheduler's array index: Slurm's task id and count, or an indexed job's completion
    // index with --shards.
    if (!shardGiven) {
        // An explicit --shard wins, and the environment is then not read.
        bool okId = false, okCount = false;
        const int id = qEnvironmentVariable("SLURM_ARRAY_TASK_ID").toInt(&okId);
        const int count = qEnvironmentVariable("SLURM_ARRAY_TASK_COUNT").toInt(&okCount);
        const int min = qEnvironmentVariable("SLURM_ARRAY_TASK_MIN").toInt();
        bool okIndex = false;
        const int index = qEnvironmentVariable("JOB_COMPLETION_INDEX").toInt(&okIndex);
        // Slurm's ids may start above 0, so the lowest is subtracted: task 7 of the array 5-12
        // becomes shard 2 of 8. An unset minimum reads as 0. --shards, if given, replaces Slurm's
        // count. The completion index already starts at 0 but comes without a count, so it needs
        // --shards.
        if (okId && (okCount || shardsOption > 0)) {
            options.shards = shardsOption > 0 ? shardsOption : count;
            options.shard = id - min;
        } else if (okIndex && shardsOption > 0) {
            options.shards = shardsOption;
            options.shard = index;
        } else if (shardsOption > 0) {
            printError(QStringLiteral("--shards needs SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX "
                                      "(or give --shard K/N)"));
            return 2;
        }
        // Catches an index that does not fit the count, such as 5 with --shards 4, where the range
        // is 0..3.
        if (options.shard < 0 || options.shard >= options.shards) {
            printError(QStringLiteral("the scheduler's index %1 is outside 0..%2")
                           .arg(options.shard)
                           .arg(options.shards - 1));
            return 2;
        }
    }
    if (options.jobs == 1 && !args.contains(QStringLiteral("--jobs"))
        && !args.contains(QStringLiteral("-j")))
        options.jobs = defaultJobs();

    static int argc = 1;
    QCoreApplication app(argc, argv);
    // Done after the whole command line is accepted, so a mistake in it creates no folder. A
    // folder that exists already is no failure.
    if (!QDir().mkpath(options.outDir)) {
        printError(QStringLiteral("cannot create %1").arg(options.outDir));
        return 75;
    }
    // The filter below compares absolute paths, so the folder has to be made absolute before it.
    options.outDir = QFileInfo(options.outDir).absoluteFilePath();
    options.program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    options.agent = QStringLiteral("lumivue %1").arg(QStringLiteral(LUMIVUE_VERSION));

    QStringList missing;
    // readStandardInput is passed as a function, so standard input is not read unless
    // collectInputs calls it.
    const QStringList found = Migrate::collectInputs(inputs, readStandardInput, missing);
    // The output folder itself is never an input (a rerun into a folder below the inputs).
    QStringList files;
    // The added '/' keeps the files of a sibling: with the output /data/out, /data/out2/a.zip
    // stays in the list. Filtering comes before shareOf, so files of earlier runs take no part in
    // the split.
    for (const QString &file : found)
        if (!QFileInfo(file).absoluteFilePath().startsWith(options.outDir + u'/'))
            files.append(QFileInfo(file).absoluteFilePath() == file ? file : file);
    const QStringList share = Migrate::shareOf(files, options.shard, options.shards);

    int status = 0;
    // Missing inputs are not divided among the shards, so each shard reports them and ends with at
    // least 1.
    for (const QString &input : missing) {
        Migrate::Outcome o;
        o.input = input;
        o.status = QStringLiteral("failed");
        o.message = QStringLiteral("no such file or folder: %1").arg(input);
        printLine(QString::fromUtf8(QJsonDocument(o.toJson()).toJson(QJsonDocument::Compact)));
        status = 1;
    }
    const bool terminal = ::isatty(STDERR_FILENO);
    int count = 0;
    QFile skipped(QDir(options.outDir).filePath(QStringLiteral("skipped.jsonl")));
    const int runStatus = Migrate::run(share, options, [&](const Migrate::Outcome &o) {
        ++count;
        const QByteArray line = QJsonDocument(o.toJson()).toJson(QJsonDocument::Compact);
        printLine(QString::fromUtf8(line));
        // Files that are not shows are also noted in skipped.jsonl. It is opened at the first such
        // file, so a run without one does not create it, and appending keeps the lines of earlier
        // runs. If it cannot be opened, the run goes on and the outcome is still on standard
        // output.
        if (o.status == u"skipped" && o.message == u"not a show") {
            if (skipped.isOpen() || skipped.open(QIODevice::Append)) {
                skipped.write(QJsonDocument(QJsonObject {{QStringLiteral("input"), o.input},
                                                         {QStringLiteral("reason"), o.message}})
                                  .toJson(QJsonDocument::Compact)
                              + '\n');
                skipped.flush();
            }
        }
        if (terminal) {
            // The carriage return and the escape sequence clear the terminal's line, so the
            // progress overwrites itself. The total is this shard's share, not the whole list.
            std::fprintf(stderr,
                         "\r\033[K[%d/%d] %s %s",
                         count,
                         int(share.size()),
                         o.status.toLocal8Bit().constData(),
                         QFileInfo(o.input).fileName().toLocal8Bit().constData());
            std::fflush(stderr);
        }
    });
    if (terminal && count > 0)
        std::fputc('\n', stderr);
    if (runStatus == 75 || status == 75)
        return 75;
    return std::max(status, runStatus);
}

int runVerify(char **argv, const QStringList &args)
{
    QStringList bags;
    for (const QString &arg : args) {
        if (arg.startsWith(u'-') && arg.size() > 1) {
            printError(QStringLiteral("unknown option %1 for verify").arg(arg));
            return 2;
        }
        bags.append(arg);
    }
    if (bags.isEmpty()) {
        printError(QStringLiteral("verify needs a BAG (see --help)"));
        return 2;
    }
    static int argc = 1;
    QCoreApplication app(argc, argv);
    int status = 0;
    for (const QString &bag : bags) {
        // An empty list of problems means a valid bag. Otherwise each problem gets a line that
        // begins with the bag's name, and the remaining bags are still checked.
        const QStringList problems = Migrate::verify(bag);
        if (problems.isEmpty()) {
            printLine(bag + QStringLiteral(": valid"));
            continue;
        }
        status = 1;
        for (const QString &problem : problems)
            printLine(bag + QStringLiteral(": ") + problem);
    }
    return status;
}
