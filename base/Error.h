#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The base of every error the program throws: a message for the viewer. text() gives it as
// written; what() gives the same text as UTF-8 bytes.
class Error : public std::exception
{
public:
    explicit Error(const QString &message)
        : m_text(message)
        , m_utf8(message.toUtf8())
    { }

    QString text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The message of any exception: text() of the program's own errors, what() read as UTF-8
    // for the ones libraries throw.
    static QString textOf(const std::exception &e)
    {
        if (const auto *own = dynamic_cast<const Error *>(&e))
            return own->text();
        return QString::fromUtf8(e.what());
    }

private:
    QString m_text;
    QByteArray m_utf8;
};
