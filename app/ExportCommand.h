#pragma once

#include <QStringList>

// lumivue export FILE -o OUT [--size WxH] [--fps N] [--wait MS] [--input SCRIPT] [--quality Q]
// Exit status 0 when the file was written; 1 when the show could not be loaded or the export
// failed or was interrupted (nothing is left then); 2 for a usage error.
int runExport(char **argv, const QStringList &args);
