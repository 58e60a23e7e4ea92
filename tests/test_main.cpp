#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests need no display unless a test run asks for one (the X11 checks under Xvfb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The Unix event dispatcher: simulated shows advance their clock when it is about to wait.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
