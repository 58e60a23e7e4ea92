#pragma once

#include "base/Error.h"

// An error of the authoring commands, carrying the one-line message the user is shown.
class AuthoringError : public Error
{
public:
    using Error::Error;
};
