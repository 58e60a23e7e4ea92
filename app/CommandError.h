#pragma once

#include "base/Error.h"

// An error of a command's own steps (a file it cannot open, a show it cannot find), carrying
// the text the command prints.
class CommandError : public Error
{
public:
    using Error::Error;
};
