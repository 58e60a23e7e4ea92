#pragma once

#include <QStringList>

// `lumivue identify`: what each file is and what its show holds.
int runIdentify(char **argv, const QStringList &args);

// `lumivue migrate`: every show found into a bag of its own under OUTDIR.
int runMigrate(char **argv, const QStringList &args);

// `lumivue verify`: checks bags that migrate wrote.
int runVerify(char **argv, const QStringList &args);
