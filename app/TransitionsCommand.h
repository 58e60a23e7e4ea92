#pragma once

#include <QStringList>

// lumivue transitions --sheet OUT.png | --frames DIR [--size WxH]: draws the transition effects
// between two test pictures. Returns the exit status.
int runTransitions(const QStringList &args);
