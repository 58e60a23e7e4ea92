#pragma once

#include <QList>
#include <QString>

// Message boxes. The program installs one that shows a real message box (or writes a line to
// standard error for scripted runs); tests install a RecordingPrompt that keeps what was asked.
class Prompt
{
public:
    enum Icon { NoIcon, Information, Warning, Error, Question };
    enum Buttons { Ok, OkCancel, YesNo };
    enum Answer { AnswerOk, AnswerCancel, AnswerYes, AnswerNo };

    virtual ~Prompt();

    // Shows a message and returns the answer.
    Answer show(const QString &text, const QString &caption, Icon icon, Buttons buttons = Ok);

    // How many messages with the error icon were shown since start (the exit status reads it).
    int errorCount() const { return m_errors; }

    // Messages name the files of a private work folder as the user knows them: from now on
    // 'folder' (with its trailing '/', in any case) is written as 'alias' in every message, for
    // example "Holiday.zip:" for the folder a show archive is unpacked into. An empty alias
    // ends it.
    static void setFolderAlias(const QString &folder, const QString &alias);
    // 'text' with the folder aliases applied.
    static QString withFolderAliases(const QString &text);

    // The prompt in use; a stderr prompt when none was installed.
    static Prompt &instance();
    // Installs 'prompt' (not owned; nullptr restores the default) and returns the previous one.
    static Prompt *install(Prompt *prompt);

protected:
    virtual Answer ask(const QString &text, const QString &caption, Icon icon, Buttons buttons) = 0;

private:
    int m_errors = 0;
};

// Installs a prompt for the lifetime of the scope and puts the previous one back.
class PromptScope
{
public:
    explicit PromptScope(Prompt *prompt)
        : m_previous(Prompt::install(prompt))
    { }
    ~PromptScope() { Prompt::install(m_previous); }
    PromptScope(const PromptScope &) = delete;
    PromptScope &operator=(const PromptScope &) = delete;

private:
    Prompt *m_previous;
};

// Writes "CAPTION: TEXT" as one line to standard error and answers at once with the first
// button (OK or Yes). Used for headless runs (LUMIVUE_PROMPT=stderr).
class StderrPrompt : public Prompt
{
protected:
    Answer ask(const QString &text, const QString &caption, Icon icon, Buttons buttons) override;
};

// Keeps every message; answers with 'nextAnswer' (OK by default).
class RecordingPrompt : public Prompt
{
public:
    struct Message
    {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
    };
    QList<Message> messages;
    Answer nextAnswer = AnswerOk;

protected:
    Answer ask(const QString &text, const QString &caption, Icon icon, Buttons buttons) override;

private:
    PromptScope m_scope {this};
};
