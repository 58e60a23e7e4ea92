#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// `lumivue migrate`: every show of a collection into a BagIt bag of its own, holding the
// extracted media and document, an access copy, a lossless master, the original, a report of
// what was done and what could not be carried over, and the checksums; `lumivue verify`
// checks such bags again. Each step runs as a child process of the program, so that a show
// that crashes or hangs a step fails alone.
namespace Migrate {

struct Options
{
    QString outDir;
    QString program; // the lumivue program the steps run
    QString agent; // "lumivue VERSION", the agent of the report's events
    int jobs = 1; // shows migrated at once
    bool force = false; // redo complete bags
    bool master = true;
    bool original = true;
    std::int64_t waitMs = 5000; // how long a slide that waits for the viewer stays
    QString size; // WxH of the recordings; empty: the export's default
    int shard = 0; // this run's share: the inputs i (sorted) with i % shards == shard
    int shards = 1;
    int stepTimeoutMs = 6 * 3600 * 1000;
};

// The outcome of one input, as the line printed for it.
struct Outcome
{
    QString input;
    QString status; // "done", "skipped" or "failed"
    QString bag; // the bag's folder, when there is one
    double seconds = 0;
    QString message;
    bool transient = false; // a failure worth a retry (disk full, I/O, a step killed)

    QJsonObject toJson() const;
};

// The files named by 'inputs': files as they are, folders searched recursively (hidden
// entries skipped), "-" one path a line from 'standardInput'. Sorted and without repeats;
// 'missing' gets the inputs that do not exist.
QStringList collectInputs(const QStringList &inputs,
                          const std::function<QString()> &standardInput,
                          QStringList &missing);

// The share of 'sorted' that shard 'shard' of 'shards' takes.
QStringList shareOf(const QStringList &sorted, int shard, int shards);

// The bag's folder name for an input: its base name (letters, digits, '.', '-' and '_' kept)
// and the first 12 hex digits of the SHA-256 of its content.
QString bagName(const QString &input, const QString &sha256);

// Removes the unfinished bags of runs that are no longer running (their lock is free).
void removeStaleWork(const QString &outDir);

// Migrates every input in 'inputs' with 'options.jobs' at once, calling 'done' (on the calling
// thread, in the order they finish) for each. Returns the exit status: 0 when every input was
// migrated or skipped, 75 when a transient error stopped some, 1 when some failed for good.
int run(const QStringList &inputs,
        const Options &options,
        const std::function<void(const Outcome &)> &done);

// Checks a bag: its manifests, and the outputs measured again against its report. Returns what
// is wrong, one line each; empty when everything agrees.
QStringList verify(const QString &bag);

} // namespace Migrate
