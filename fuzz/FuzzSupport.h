#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: a Qt application on the offscreen platform, a private scratch
// folder per process, silent message boxes, and checks that end the run with a finding.
namespace FuzzSupport {

// Creates the application (offscreen, no sound device) once; call from LLVMFuzzerInitialize.
void initialize(int *argc, char ***argv);

// The process's private scratch folder (created at the first call, removed at exit), without a
// trailing slash.
QString scratch();
// A fresh empty sub-folder of scratch() named 'name' (emptied when it exists).
QString freshFolder(const QString &name);
// Removes everything inside 'folder' (not following links) and the folder itself.
void removeTree(const QString &folder);

void writeFile(const QString &path, const std::uint8_t *data, std::size_t size);

// Every entry inside 'folder', recursively, as paths relative to it ("a", "sub/b"), sorted.
QStringList entriesIn(const QString &folder);
// Whether every entry of 'folder' (not recursive) is a regular file, none a link or folder.
bool onlyRegularFiles(const QString &folder);

// Reports the broken expectation and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char *what, const QStringList &details = {});

} // namespace FuzzSupport
