#pragma once

#include <QStringList>

// `lumivue identify`: what each file is and what its show holds.
int runIdentify(char **argv, const QStringList &args);
