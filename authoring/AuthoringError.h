#pragma once

#include <QString>

#include <stdexcept>

// An error of the authoring commands, carrying the one-line message the user is shown.
class AuthoringError : public std::runtime_error
{
public:
    explicit AuthoringError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
    QString text() const { return QString::fromStdString(what()); }
};
