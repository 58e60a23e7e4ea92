#include "base/Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class DerivedError : public Error
{
public:
    using Error::Error;
};

} // namespace

// The message keeps every character: text() as written, what() as its UTF-8 bytes, and textOf()
// reads both the program's errors and library exceptions the same way.
TEST(Error, MessageSurvivesBothWays)
{
    const QString message = QStringLiteral("Cannot open \"Réunion – été €.sho\"");
    try {
        throw DerivedError(message);
    } catch (const std::exception &e) {
        EXPECT_EQ(QByteArray(e.what()), message.toUtf8());
        EXPECT_EQ(Error::textOf(e), message);
        ASSERT_NE(dynamic_cast<const Error *>(&e), nullptr);
        EXPECT_EQ(dynamic_cast<const Error &>(e).text(), message);
    }
    const std::runtime_error library(message.toUtf8().toStdString());
    EXPECT_EQ(Error::textOf(library), message);
}
