#pragma once

#include "base/ManualClock.h"
#include "transitions/ContactSheet.h"
#include "transitions/TransitionEffect.h"
#include "transitions/TransitionExec.h"

#include <QImage>
#include <QTimer>

#include <memory>

namespace TransitionTest {

// The two test pictures (the ones of 96 x 54 are made once).
inline QImage oldPicture(QSize size = QSize(96, 54))
{
    static const QImage small = ContactSheet::oldPicture(QSize(96, 54));
    return size == small.size() ? small : ContactSheet::oldPicture(size);
}
inline QImage newPicture(QSize size = QSize(96, 54))
{
    static const QImage small = ContactSheet::newPicture(QSize(96, 54));
    return size == small.size() ? small : ContactSheet::newPicture(size);
}

inline QImage render(TTransitionEffect &effect, double t, QSize size = QSize(96, 54))
{
    QImage out;
    effect.RenderFrame(oldPicture(size), newPicture(size), t, out);
    return out;
}

inline QImage render(const TTransition &settings, double t, QSize size = QSize(96, 54))
{
    const std::unique_ptr<TTransitionEffect> effect = CreateEffect(settings);
    return render(*effect, t, size);
}

// Settings of 'row' as the contact sheet uses them.
inline TTransition rowSettings(int row, QSize size = QSize(96, 54))
{
    return ContactSheet::settingsFor(row, size);
}

// The manual clock, installed for the test, and a driver that moves it by one millisecond
// whenever the (nested) event loop is idle, so a run proceeds frame by frame without real time.
struct ManualClockFixture
{
    ManualClock clock {5000};
    Clock *previous = Clock::install(&clock);
    QTimer driver;

    ManualClockFixture()
    {
        driver.setInterval(0);
        QObject::connect(&driver, &QTimer::timeout, [this] { clock.advance(1); });
    }
    ~ManualClockFixture() { Clock::install(previous); }

    // Runs 'fn' with the clock moving while the event loop is idle.
    template<typename F> void driven(F &&fn)
    {
        driver.start();
        struct Stop
        {
            QTimer &t;
            ~Stop() { t.stop(); }
        } stop {driver};
        fn();
    }
};

} // namespace TransitionTest
