/*
 * Supplies the process-wide time source and its real implementation, built on the steady clock and
 * Qt timers. Callers ask Clock::instance(), which gives the installed clock or else a real one
 * created on first use, whose time counts from that moment.
 */
#include "base/Clock.h"

#include <QTimer>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

Timer::~Timer() = default;
Clock::~Clock() = default;

namespace {

Clock *installed = nullptr;

class RealTimer : public Timer
{
public:
    explicit RealTimer(QObject *parent)
        : Timer(parent)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Stopping before the signal lets a handler start the timer again; stopping afterwards
            // would cancel that new run.
            if (m_singleShot)
                m_timer.stop();
            emit timeout();
        });
    }
    void start(int ms) override
    {
        m_interval = ms;
        m_timer.start(ms);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A wait of 25 ms is slept as 10, 10 and 5, so a stop is noticed after one slice at most.
bool Clock::sleepUnlessStopped(std::int64_t ms, std::stop_token stop)
{
    // A clock without its own way of waking sleepers early sleeps in short slices.
    const std::int64_t end = now() + std::max<std::int64_t>(ms, 0);
    while (!stop.stop_requested()) {
        const std::int64_t left = end - now();
        if (left <= 0)
            return true;
        sleep(std::min<std::int64_t>(left, 10));
    }
    return false;
}

Clock &Clock::instance()
{
    static RealClock real;
    return installed ? *installed : real;
}

Clock *Clock::install(Clock *clock)
{
    Clock *previous = installed;
    installed = clock;
    return previous;
}

// The clock is remembered, so leaving reaches the same clock as entering even when another was
// installed meanwhile. It must outlive the scope.
Clock::ThreadScope::ThreadScope()
    : m_clock(Clock::instance())
{
    m_clock.threadEntered();
}

Clock::ThreadScope::~ThreadScope()
{
    m_clock.threadLeft();
}

RealClock::RealClock()
    : m_startNs(steadyNs())
{ }

std::int64_t RealClock::now() const
{
    // Rounds down to whole milliseconds: 2,999,999 ns gives 2.
    return (steadyNs() - m_startNs) / 1000000;
}

Timer *RealClock::createTimer(QObject *parent)
{
    return new RealTimer(parent);
}

void RealClock::sleep(std::int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    else
        std::this_thread::yield();
}

bool RealClock::sleepUnlessStopped(std::int64_t ms, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return !woken.wait_until(lock,
                             stop,
                             std::chrono::system_clock::now()
                                 + std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)),
                             [] { return false; });
}
