/*
 * Checks that prompts can be intercepted and that message texts hide a work folder behind its
 * alias. A RecordingPrompt takes over Prompt::instance() while it lives, so messages shown through
 * the singleton land in the innermost recorder's list. Recorders have to end in the reverse order
 * of their construction, which the nested scopes ensure. Aliases are static state of Prompt, not
 * of a recorder, so a test that sets one has to take it back.
 */
#include "base/Prompt.h"

#include <gtest/gtest.h>

TEST(Prompt, RecordingPromptKeepsMessagesAndRestoresThePreviousPrompt)
{
    Prompt *before = &Prompt::instance();
    {
        RecordingPrompt outer;
        {
            RecordingPrompt inner;
            // Set before show(), which returns this answer to its caller.
            inner.nextAnswer = Prompt::AnswerCancel;
            EXPECT_EQ(Prompt::instance().show(QStringLiteral("Text\rmore"),
                                              QStringLiteral("Sorry"),
                                              Prompt::Error,
                                              Prompt::OkCancel),
                      Prompt::AnswerCancel);
            ASSERT_EQ(inner.messages.size(), 1);
            EXPECT_EQ(inner.messages[0].text, QStringLiteral("Text\rmore"));
            EXPECT_EQ(inner.messages[0].caption, QStringLiteral("Sorry"));
            EXPECT_EQ(inner.messages[0].icon, Prompt::Error);
            EXPECT_EQ(inner.errorCount(), 1);
        }
        EXPECT_EQ(&Prompt::instance(), &outer);
        Prompt::instance().show(QStringLiteral("i"), QStringLiteral("c"), Prompt::Information);
        // The message shown to inner never reached outer, so this is its first.
        EXPECT_EQ(outer.messages.size(), 1);
        EXPECT_EQ(outer.errorCount(), 0);
    }
    EXPECT_EQ(&Prompt::instance(), before);
}

// A private work folder is named as the user knows it in every message, whatever the case its
// path carries (relocated names are lower-cased), until its alias is taken back.
TEST(Prompt, MessagesNameTheWorkFolderByItsAlias)
{
    RecordingPrompt prompt;
    const QString folder = QStringLiteral("/tmp/Holiday.9ssqAF/");
    Prompt::setFolderAlias(folder, QStringLiteral("Holiday.zip:"));
    const struct
    {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("File /tmp/Holiday.9ssqAF/LMVUFSS.BLD is bad"),
         QStringLiteral("File Holiday.zip:LMVUFSS.BLD is bad")},
        {QStringLiteral("/tmp/holiday.9ssqaf/beach.jpg"), QStringLiteral("Holiday.zip:beach.jpg")},
        {QStringLiteral("/tmp/Holiday.other/a.jpg"), QStringLiteral("/tmp/Holiday.other/a.jpg")},
    };
    for (const auto &c : cases)
        prompt.show(c.text, QStringLiteral("Whoops!"), Prompt::Error);
    // An empty alias ends the replacement; the first text, shown again, must now pass unchanged.
    Prompt::setFolderAlias(folder, QString());
    prompt.show(cases[0].text, QStringLiteral("Whoops!"), Prompt::Error);
    ASSERT_EQ(prompt.messages.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(prompt.messages[i].text, cases[i].shown) << i;
    EXPECT_EQ(prompt.messages[3].text, cases[0].text);
    EXPECT_EQ(Prompt::withFolderAliases(cases[0].text), cases[0].text);
}
