#include "Prompt.h"

#include <cstdio>

namespace {
Prompt *installed = nullptr;
}

Prompt::~Prompt()
{
    if (installed == this)
        installed = nullptr;
}

Prompt::Answer Prompt::show(const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    if (icon == Error)
        ++m_errors;
    return ask(text, caption, icon, buttons);
}

Prompt &Prompt::instance()
{
    static StderrPrompt fallback;
    return installed ? *installed : fallback;
}

Prompt *Prompt::install(Prompt *prompt)
{
    Prompt *previous = installed;
    installed = prompt;
    return previous;
}

Prompt::Answer StderrPrompt::ask(const QString &text, const QString &caption, Icon, Buttons buttons)
{
    // One line per message: line breaks inside the text become spaces.
    QString line = caption + QStringLiteral(": ") + text;
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return buttons == YesNo ? AnswerYes : AnswerOk;
}

Prompt::Answer RecordingPrompt::ask(const QString &text, const QString &caption, Icon icon,
                                    Buttons buttons)
{
    messages.append({text, caption, icon, buttons});
    return nextAnswer;
}
