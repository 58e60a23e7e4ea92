#pragma once

#include <QStringList>

// lumivue info FILE [--json] [--thumbnails DIR]: loads a show file, a show archive or a
// free-standing show and prints the document (a summary, or one JSON object in the document's
// field names). Exit status 0; 1 after a message box or when the file cannot be unpacked; 2
// after a read error (the document read so far is still printed).
int runInfo(const QStringList &args);
