#pragma once

#include <QString>

// The stop signals of a command that writes files and does not poll StopRequest: SIGINT,
// SIGTERM and SIGHUP remove the files it has under way (written under a temporary name) and end
// the program with 128 + the signal's number, so an interrupted command leaves no half file.
namespace SignalExit {

// Installs the handler (a later StopRequest::install() takes the signals over).
void install();

// Marks 'path' for removal on a stop signal until forget(path). A handful of paths at a time.
void track(const QString &path);
void forget(const QString &path);

} // namespace SignalExit
