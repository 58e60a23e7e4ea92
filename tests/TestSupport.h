#pragma once

#include <QByteArray>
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
int run(const QString &program, const QStringList &args, const QString &workingDir = QString(),
        QByteArray *output = nullptr);

// Files in 'folder', sorted, dot files included.
QStringList filesIn(const QString &folder);

} // namespace TestSupport
