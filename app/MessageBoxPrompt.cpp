/*
 * Shows a prompt as a modal QMessageBox: the icon and button set are translated to Qt's values,
 * and the button that closed the box is translated back to a prompt answer.
 */
#include "app/MessageBoxPrompt.h"

#include <QApplication>
#include <QMessageBox>

Prompt::Answer
MessageBoxPrompt::ask(const QString &text, const QString &caption, Icon icon, Buttons buttons)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case NoIcon:
        break;
    case Information:
        boxIcon = QMessageBox::Information;
        break;
    case Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case Error:
        boxIcon = QMessageBox::Critical;
        break;
    case Question:
        boxIcon = QMessageBox::Question;
        break;
    }
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    // Any other button set keeps the single Ok button.
    if (buttons == OkCancel)
        standard = QMessageBox::Ok | QMessageBox::Cancel;
    else if (buttons == YesNo)
        standard = QMessageBox::Yes | QMessageBox::No;

    // Messages from show files break lines with CR LF or a lone CR: both become line breaks.
    QString shown = text;
    // CR LF has to go first: with lone CRs replaced first, "a\r\nb" would become two line breaks
    // and show an empty line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QMessageBox box(boxIcon, caption, shown, standard, QApplication::activeWindow());
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return AnswerCancel;
    case QMessageBox::Yes:
        return AnswerYes;
    case QMessageBox::No:
        return AnswerNo;
    // Ok lands here, as does any result not listed above.
    default:
        return AnswerOk;
    }
}
