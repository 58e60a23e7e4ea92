/*
 * Lists the transition effects, saves one contact sheet picture, or writes frames into a folder.
 * Arguments are checked in full before any drawing starts, so a usage error returns 2 with nothing
 * written, while a failed write returns 1.
 */
#include "app/TransitionsCommand.h"

#include "transitions/ContactSheet.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

namespace {

void fail(const QString &message)
{
    std::fprintf(stderr, "lumivue: %s\n", message.toLocal8Bit().constData());
}

} // namespace

int runTransitions(const QStringList &args)
{
    // The list must hold nothing else: "--list --size 9x9" goes on to the loop, which refuses
    // --list as an unknown option.
    if (args == QStringList {QStringLiteral("--list")}) {
        // Every row with the name a show document gives it.
        for (int row = 0; row < TransitionEffectCount; ++row)
            std::printf("%3d  %s\n", row, transitionEffectName(row).toUtf8().constData());
        std::printf("%3d  %s\n",
                    int(RandomTransition),
                    transitionEffectName(RandomTransition).toUtf8().constData());
        return 0;
    }
    QString sheetPath, framesDir;
    QSize size(640, 360);
    bool sizeGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // Checked ahead of the branches, so each can step to its value with ++i without running
        // past the end.
        if (i + 1 >= args.size() && (arg == u"--sheet" || arg == u"--frames" || arg == u"--size")) {
            fail(arg + QStringLiteral(" needs a value"));
            return 2;
        }
        if (arg == u"--sheet") {
            sheetPath = args.at(++i);
        } else if (arg == u"--frames") {
            framesDir = args.at(++i);
        } else if (arg == u"--size") {
            const QString value = args.at(++i);
            static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
            const QRegularExpressionMatch m = pattern.match(value);
            // Five digits at most keep toInt() from overflowing; "0x360" still matches the
            // pattern, so zero is refused here.
            if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1) {
                fail(QStringLiteral("--size needs WxH, for example 640x360"));
                return 2;
            }
            size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            sizeGiven = true;
        } else {
            fail(QStringLiteral("unknown option %1 for transitions").arg(arg));
            return 2;
        }
    }
    // Equal emptiness means that neither or both outputs were given. An empty value counts as not
    // given, and --size goes only with --frames.
    if (sheetPath.isEmpty() == framesDir.isEmpty() || (sizeGiven && framesDir.isEmpty())) {
        fail(QStringLiteral(
            "transitions needs --list, --sheet OUT.png or --frames DIR [--size WxH]"));
        return 2;
    }
    // Text on the pictures needs fonts, which need a GUI application (offscreen is enough).
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        // The platform is chosen while the application is constructed, so the variable must be set
        // before that; a value already there is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv, so they must outlive it.
        static int argc = 1;
        static char name[] = "lumivue";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    if (!sheetPath.isEmpty()) {
        if (!ContactSheet::sheet().save(sheetPath)) {
            fail(QStringLiteral("cannot write %1").arg(sheetPath));
            return 1;
        }
        return 0;
    }
    QString error;
    // Exactly one output passed the check above, so framesDir is set here; size is 640x360 unless
    // --size changed it.
    if (!ContactSheet::writeFrames(framesDir, size, &error)) {
        fail(error);
        return 1;
    }
    return 0;
}
