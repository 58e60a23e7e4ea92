/*
 * Keeps one process-wide message prompt and the folder aliases that its texts go through. show()
 * counts error icons and rewrites the text, then leaves display and answer to the virtual ask(),
 * so an implementation receives aliased text but an unaltered caption.
 */
#include "base/Prompt.h"

#include <QList>

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
Prompt *installed = nullptr;

std::mutex aliasMutex;
QList<std::pair<QString, QString>> aliases; // (folder, alias), guarded by aliasMutex
} // namespace

Prompt::~Prompt()
{
    // A RecordingPrompt's scope member has already reinstalled the previous prompt when this base
    // destructor runs, and the comparison leaves that one in place.
    if (installed == this)
        installed = nullptr;
}

Prompt::Answer Prompt::show(const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    if (icon == Error)
        ++m_errors;
    return ask(withFolderAliases(text), caption, icon, buttons);
}

void Prompt::setFolderAlias(const QString &folder, const QString &alias)
{
    if (folder.isEmpty())
        return;
    std::lock_guard lock(aliasMutex);
    // Removing the old entry first keeps one alias per folder, and makes an empty alias a plain
    // removal.
    aliases.removeIf([&folder](const auto &entry) { return entry.first == folder; });
    if (!alias.isEmpty())
        aliases.append({folder, alias});
}

QString Prompt::withFolderAliases(const QString &text)
{
    std::lock_guard lock(aliasMutex);
    QString out = text;
    for (const auto &[folder, alias] : aliases)
        out.replace(folder, alias, Qt::CaseInsensitive);
    return out;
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
    // OkCancel also gets OK, so an unattended run goes ahead at such a question.
    return buttons == YesNo ? AnswerYes : AnswerOk;
}

Prompt::Answer
RecordingPrompt::ask(const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    messages.append({text, caption, icon, buttons});
    return nextAnswer;
}
