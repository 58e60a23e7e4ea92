#pragma once

#include "base/Clock.h"
#include "base/Error.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class ManualTimer;

// A worker of the manual clock stayed busy (neither slept again nor ended) for longer than the
// settle timeout: the clock cannot move on without losing the worker's next wake-up.
class ClockStalledError : public Error
{
public:
    using Error::Error;
};

// A clock that moves only when told to. advance() runs time forward step by step: at every
// step it wakes the worker threads whose sleep is over and waits until each has gone back to
// sleep or ended, then fires the timers that are due in deadline order (ties in arming order),
// and delivers the events posted meanwhile. So every run is deterministic and a long show is
// tested in microseconds.
//
// The clock never moves while a worker is busy: every step first waits for the workers started
// or woken meanwhile to go back to sleep, and only then picks the next deadline, so a wake-up a
// worker is about to ask for is never skipped.
//
// Timers and advance() belong to one thread (the GUI thread); sleep() may be called from any.
class ManualClock : public Clock
{
public:
    explicit ManualClock(std::int64_t start = 0);
    ~ManualClock() override;

    std::int64_t now() const override;
    Timer *createTimer(QObject *parent = nullptr) override;
    void sleep(std::int64_t ms) override;
    bool sleepUnlessStopped(std::int64_t ms, std::stop_token stop) override;
    void expectThread() override;

    // Moves the clock forward by 'ms' (advanceTo: to 't'), running what falls due on the way.
    void advance(std::int64_t ms);
    void advanceTo(std::int64_t t);

    // Moves the clock to 't' in one step, as a long stall of every thread would: each worker
    // whose sleep is over by then wakes once, at 't', and the timers due fire in deadline order.
    // For stretches in which only polls would run (a show that waits for the viewer).
    void jumpTo(std::int64_t t);

    // Runs time forward to the next due timer or sleeper (not past 'limit') and returns whether
    // there was one.
    bool advanceToNextEvent(std::int64_t limit);

    // The earliest deadline of an armed timer or a sleeping worker, or -1 when there is none,
    // once the busy workers have gone back to sleep.
    std::int64_t nextEventTime() const;

    // The earliest deadline of an armed timer alone, or -1 when none is armed.
    std::int64_t nextTimerTime() const;

    // Whether a worker is running or announced (not sleeping on the clock).
    bool workersBusy() const;

    // Whether posted events are delivered after every step (default on).
    void setDeliverPostedEvents(bool on) { m_deliverPosted = on; }

    // How long the clock waits in real time for a busy worker (default 10 s). When the wait
    // times out the clock throws ClockStalledError instead of moving on, so that a worker that
    // blocks on something else neither hangs a test nor silently loses its wake-up.
    void setSettleTimeoutMs(int ms) { m_settleTimeoutMs = ms; }

protected:
    void threadEntered() override;
    void threadLeft() override;

private:
    friend class ManualTimer;
    struct Sleeper
    {
        std::int64_t wake;
        bool worker;
        bool released = false;
    };

    bool sleepOnClock(std::int64_t ms, std::stop_token *stop);
    // Moves to 't', or to the earliest wake-up before it when 'exact'.
    void step(std::int64_t t, bool exact = true);
    void settle(std::unique_lock<std::mutex> &lock) const;
    std::int64_t nextEventTimeLocked() const;
    void fireDueTimers();
    void deliverPosted();
    void arm(ManualTimer *timer, std::int64_t deadline);
    void disarm(ManualTimer *timer);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::int64_t m_now;
    int m_busy = 0; // workers running (not sleeping) plus workers expected to start
    int m_expected = 0; // workers announced by expectThread() that have not entered yet
    std::map<std::thread::id, Sleeper> m_sleepers;
    struct Armed
    {
        ManualTimer *timer;
        std::int64_t deadline;
        std::uint64_t order;
    };
    std::vector<Armed> m_armed;
    std::uint64_t m_armOrder = 0;
    bool m_deliverPosted = true;
    int m_settleTimeoutMs = 10000;
};
