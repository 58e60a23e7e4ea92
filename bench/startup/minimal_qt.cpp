// The yardstick for start-up: a minimal Qt Widgets program that prints one line, as
// "lumivue --version" does. Widgets is linked (and so loaded) as the player links it.

#include <QApplication>
#include <QString>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == u"--window") {
        QApplication app(argc, argv);
        QWidget window;
        window.show();
        return 0;
    }
    std::printf("%s\n", qPrintable(QStringLiteral("minimal %1").arg(QT_VERSION_STR)));
    return 0;
}
