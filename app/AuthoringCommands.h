#pragma once

#include <QStringList>

// lumivue extract, build and new: the command lines; the work is done in authoring/.
int runExtract(const QStringList &args);
int runBuild(const QStringList &args);
int runNew(const QStringList &args);
