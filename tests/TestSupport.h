#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Helpers shared by the tests.
namespace TestSupport {

// Folder of the checked-in test data.
QString dataDir();
// Path of the built program.
QString programPath();

QByteArray readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);

// Runs an external tool (zip, unzip, ...) and returns its exit code; output goes to 'output'.
int run(const QString &program,
        const QStringList &args,
        const QString &workingDir = QString(),
        QByteArray *output = nullptr);

// What a run of a program gave back.
struct ProgramResult
{
    int code; // the exit code, -1 when it did not start or end normally
    QByteArray out;
    QByteArray err;
};

// The environment of a headless run of the program: offscreen, prompts on standard error, the
// dummy sound driver, 'tmp' as its temporary folder and a private runtime folder 'runtime'
// (made here; Qt makes one in $TMPDIR when the session has none).
QProcessEnvironment headlessEnvironment(const QString &tmp, const QString &runtime);

// Runs 'program' in 'env' and waits for it to end (a minute at most).
ProgramResult
runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env);

// Writes a motion-JPEG AVI of ffmpeg's test pattern, 'seconds' long at 'rate' frames a second.
// Returns whether ffmpeg wrote it.
bool writeTestVideo(const QString &path, int seconds, QSize size, int rate);

// Files in 'folder', sorted, dot files included.
QStringList filesIn(const QString &folder);

} // namespace TestSupport
