#pragma once

#include "base/Prompt.h"

// The message boxes of the program: a plain QMessageBox with the caption, icon and buttons.
class MessageBoxPrompt : public Prompt
{
protected:
    Answer ask(const QString &text, const QString &caption, Icon icon, Buttons buttons) override;
};
