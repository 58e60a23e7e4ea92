#include "Prompt.h"

#include <gtest/gtest.h>

TEST(Prompt, RecordingPromptKeepsMessagesAndRestoresThePreviousPrompt)
{
    Prompt *before = &Prompt::instance();
    {
        RecordingPrompt outer;
        {
            RecordingPrompt inner;
            inner.nextAnswer = Prompt::AnswerCancel;
            EXPECT_EQ(Prompt::instance().show(QStringLiteral("Text\rmore"), QStringLiteral("Sorry"),
                                              Prompt::Error, Prompt::OkCancel),
                      Prompt::AnswerCancel);
            ASSERT_EQ(inner.messages.size(), 1);
            EXPECT_EQ(inner.messages[0].text, QStringLiteral("Text\rmore"));
            EXPECT_EQ(inner.messages[0].caption, QStringLiteral("Sorry"));
            EXPECT_EQ(inner.messages[0].icon, Prompt::Error);
            EXPECT_EQ(inner.errorCount(), 1);
        }
        EXPECT_EQ(&Prompt::instance(), &outer);
        Prompt::instance().show(QStringLiteral("i"), QStringLiteral("c"), Prompt::Information);
        EXPECT_EQ(outer.messages.size(), 1);
        EXPECT_EQ(outer.errorCount(), 0);
    }
    EXPECT_EQ(&Prompt::instance(), before);
}
