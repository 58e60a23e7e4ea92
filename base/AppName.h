#pragma once

#include <QString>

// The program's names, defined once.
namespace AppName {

// The name the viewer sees: the application name, and the caption of its messages.
inline QString title()
{
    return QStringLiteral("Lumivue Free-Standing");
}

// The product's short name (messages about show files, the screen-saver inhibit, the show
// window's title).
inline QString product()
{
    return QStringLiteral("Lumivue");
}

} // namespace AppName
