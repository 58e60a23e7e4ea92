/*
 * Supplies the tests with paths fixed at compile time, whole-file reads and writes, and child
 * processes run under time limits. The file helpers throw on failure, so a test stops there,
 * whereas the process helpers report failure as a negative code. run() inherits the test's own
 * environment and merges both output channels; runProgram() takes an environment, such as the one
 * headlessEnvironment() builds, and keeps the channels apart.
 */
#include "tests/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <stdexcept>

namespace TestSupport {

QString dataDir()
{
    return QStringLiteral(LUMIVUE_TEST_DATA);
}

QString programPath()
{
    return QStringLiteral(LUMIVUE_BINARY);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so a test never goes on with a truncated input.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

int run(const QString &program,
        const QStringList &args,
        const QString &workingDir,
        QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    process.waitForFinished(120000);
    if (output)
        *output = process.readAll();
    // A crash gives -2, distinct from the -1 of a tool that did not start within ten seconds.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

QProcessEnvironment headlessEnvironment(const QString &tmp, const QString &runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp);
    QDir().mkpath(runtime);
    // Qt complains on standard error about a runtime folder that others can enter, which would
    // upset tests that expect no output. The folder must exist before its mode can be set.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMIVUE_PROMPT"), QStringLiteral("stderr"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    return env;
}

ProgramResult
runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    const bool started = process.waitForStarted(10000);
    // A run past its limit also gives -1; the QProcess destructor then kills it.
    const bool finished = started && process.waitForFinished(60000);
    const bool normal = finished && process.exitStatus() == QProcess::NormalExit;
    return {normal ? process.exitCode() : -1,
            process.readAllStandardOutput(),
            process.readAllStandardError()};
}

bool writeTestVideo(const QString &path, int seconds, QSize size, int rate)
{
    const QString source = QStringLiteral("testsrc=duration=%1:size=%2x%3:rate=%4")
                               .arg(seconds)
                               .arg(size.width())
                               .arg(size.height())
                               .arg(rate);
    return run(QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"),
                QStringLiteral("error"),
                QStringLiteral("-f"),
                QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                source,
                QStringLiteral("-c:v"),
                QStringLiteral("mjpeg"),
                path})
        == 0;
}

QStringList filesIn(const QString &folder)
{
    // QDir::System adds FIFOs and dangling links, which QDir::Files alone leaves out.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace TestSupport
