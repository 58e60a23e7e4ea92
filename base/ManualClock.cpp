/*
 * Simulates time for timers and worker threads; once constructed, the clock's time changes only in
 * step() and advanceTo(), under m_mutex. Armed timers and sleepers hold the known deadlines, while
 * m_busy counts the workers that may still add one, so settle() waits for that count to reach zero
 * before a deadline is chosen. A step releases the sleepers that are due, waits for them, fires
 * timers and delivers posted events. Handlers run with the mutex free, because they may call back
 * into the clock and the mutex is not recursive.
 */
#include "base/ManualClock.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace {
// Depth of Clock::ThreadScope on this thread: only workers inside one count as busy.
thread_local int workerDepth = 0;
} // namespace

// Being armed means having an entry in the clock's m_armed, found by the timer's address. The
// destructor removes that entry through the reference, so the clock has to outlive its timers.
class ManualTimer : public Timer
{
public:
    ManualTimer(ManualClock &clock, QObject *parent)
        : Timer(parent)
        , m_clock(clock)
    { }
    ~ManualTimer() override { m_clock.disarm(this); }

    void start(int ms) override
    {
        // A negative interval counts as 0. Such a timer is due at the current time but fires when
        // the clock next runs, not inside start().
        m_interval = std::max(ms, 0);
        m_clock.arm(this, m_clock.now() + m_interval);
    }
    void stop() override { m_clock.disarm(this); }
    bool isActive() const override
    {
        std::lock_guard lock(m_clock.m_mutex);
        return std::any_of(m_clock.m_armed.begin(), m_clock.m_armed.end(), [this](const auto &a) {
            return a.timer == this;
        });
    }
    void fire() { emit timeout(); }

private:
    ManualClock &m_clock;
};

ManualClock::ManualClock(std::int64_t start)
    : m_now(start)
{ }

ManualClock::~ManualClock()
{
    // Let sleeping workers go so that none waits on a clock that is gone.
    std::unique_lock lock(m_mutex);
    for (auto &[id, sleeper] : m_sleepers)
        sleeper.released = true;
    m_changed.notify_all();
    // Each sleeper erases its own entry once awake and notifies, which empties the map. The wait
    // is given up after five seconds.
    m_changed.wait_until(lock, std::chrono::system_clock::now() + std::chrono::seconds(5), [this] {
        return m_sleepers.empty();
    });
}

std::int64_t ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

Timer *ManualClock::createTimer(QObject *parent)
{
    return new ManualTimer(*this, parent);
}

// Counting the thread as busy before it runs keeps the clock from moving between its creation and
// its first sleep.
void ManualClock::expectThread()
{
    std::lock_guard lock(m_mutex);
    ++m_expected;
    ++m_busy;
}

void ManualClock::threadEntered()
{
    ++workerDepth;
    std::lock_guard lock(m_mutex);
    if (m_expected > 0)
        --m_expected; // already counted busy by expectThread()
    else
        ++m_busy;
}

void ManualClock::threadLeft()
{
    --workerDepth;
    std::lock_guard lock(m_mutex);
    // settle() may be waiting for this count to reach zero.
    --m_busy;
    m_changed.notify_all();
}

void ManualClock::sleep(std::int64_t ms)
{
    sleepOnClock(ms, nullptr);
}

// Returns false when a stop request came before the sleep or ended it, true when the clock did.
bool ManualClock::sleepUnlessStopped(std::int64_t ms, std::stop_token stop)
{
    return sleepOnClock(ms, &stop);
}

bool ManualClock::sleepOnClock(std::int64_t ms, std::stop_token *stop)
{
    if (stop && stop->stop_requested())
        return false;
    const bool worker = workerDepth > 0;
    if (!worker && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The thread that drives the clock sleeps by moving it.
        advance(std::max<std::int64_t>(ms, 0));
        return true;
    }
    const auto id = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    // The wake-up is entered and the busy count lowered under one lock, so settle() cannot see the
    // worker idle before its deadline is in the map.
    m_sleepers[id] = Sleeper {m_now + std::max<std::int64_t>(ms, 0), worker};
    if (worker)
        --m_busy;
    m_changed.notify_all();
    bool stopped = false;
    {
        // A stop request releases the sleeper at once; it counts as busy again, as when a
        // step releases it. The callback takes the mutex, so it is never held while the
        // callback is registered or unregistered.
        lock.unlock();
        // If a stop was already requested, emplace() runs the callback at once on this thread,
        // which would deadlock with the mutex held. Leaving the block waits for a callback running
        // on another thread, so 'stopped' is final afterwards.
        std::optional<std::stop_callback<std::function<void()>>> wake;
        if (stop) {
            wake.emplace(*stop, std::function<void()>([this, id, &stopped] {
                std::lock_guard guard(m_mutex);
                auto it = m_sleepers.find(id);
                // Whoever releases the sleeper first wins. One that a step has already released is
                // left alone, or it would be counted busy twice.
                if (it != m_sleepers.end() && !it->second.released) {
                    it->second.released = true;
                    stopped = true;
                    if (it->second.worker)
                        ++m_busy;
                    m_changed.notify_all();
                }
            }));
        }
        lock.lock();
        m_changed.wait(lock, [&] { return m_sleepers[id].released; });
        lock.unlock();
    }
    lock.lock();
    // A released worker was counted busy again by whoever released it.
    m_sleepers.erase(id);
    m_changed.notify_all();
    return !stopped;
}

// The caller holds the lock, but the wait gives it up meanwhile, so deadlines must be read
// afterwards. Announced threads count as busy, so one that never enters leads to the timeout.
void ManualClock::settle(std::unique_lock<std::mutex> &lock) const
{
    // A system-clock deadline, so that the thread sanitizer sees the wait's locking.
    const bool settled = m_changed.wait_until(lock,
                                              std::chrono::system_clock::now()
                                                  + std::chrono::milliseconds(m_settleTimeoutMs),
                                              [this] { return m_busy <= 0; });
    if (!settled)
        throw ClockStalledError(
            QStringLiteral("manual clock: a worker stayed busy for %1 ms at %2 ms; the clock "
                           "cannot move on")
                .arg(m_settleTimeoutMs)
                .arg(m_now));
}

bool ManualClock::workersBusy() const
{
    std::lock_guard lock(m_mutex);
    return m_busy > 0;
}

std::int64_t ManualClock::nextEventTime() const
{
    std::unique_lock lock(m_mutex);
    settle(lock);
    return nextEventTimeLocked();
}

std::int64_t ManualClock::nextTimerTime() const
{
    std::unique_lock lock(m_mutex);
    settle(lock);
    std::int64_t next = -1;
    for (const auto &a : m_armed)
        if (next < 0 || a.deadline < next)
            next = a.deadline;
    return next;
}

// Needs m_mutex. A released sleeper no longer waits for its wake time and stays in the map only
// until its thread erases it, so it is passed over.
std::int64_t ManualClock::nextEventTimeLocked() const
{
    std::int64_t next = -1;
    for (const auto &a : m_armed)
        if (next < 0 || a.deadline < next)
            next = a.deadline;
    for (const auto &[id, s] : m_sleepers)
        if (!s.released && (next < 0 || s.wake < next))
            next = s.wake;
    return next;
}

void ManualClock::advance(std::int64_t ms)
{
    advanceTo(now() + std::max<std::int64_t>(ms, 0));
}

void ManualClock::advanceTo(std::int64_t t)
{
    // With a repeating 100 ms timer armed at 0, advanceTo(250) steps to 100 and 200, finds 300
    // beyond the target and sets the clock to 250.
    for (;;) {
        while (advanceToNextEvent(t)) { }
        // Checked again under the lock that moves the clock, so that no wake-up asked for
        // before 't' in the meantime is skipped.
        std::unique_lock lock(m_mutex);
        settle(lock);
        const std::int64_t next = nextEventTimeLocked();
        if (next < 0 || next > t) {
            m_now = std::max(m_now, t);
            break;
        }
    }
    deliverPosted();
}

bool ManualClock::advanceToNextEvent(std::int64_t limit)
{
    {
        // What the workers post on their way to sleep is delivered too.
        std::unique_lock lock(m_mutex);
        settle(lock);
    }
    // Delivered events may arm timers or start workers, so the clock settles again before the
    // deadline is read.
    deliverPosted();
    std::int64_t next = -1;
    {
        std::unique_lock lock(m_mutex);
        settle(lock);
        next = nextEventTimeLocked();
    }
    if (next < 0 || next > limit)
        return false;
    step(next);
    return true;
}

void ManualClock::jumpTo(std::int64_t t)
{
    step(t, false);
}

void ManualClock::step(std::int64_t t, bool exact)
{
    {
        std::unique_lock lock(m_mutex);
        // Workers started or woken since the deadline was chosen sleep first; the clock then
        // goes no further than the earliest wake-up they asked for.
        settle(lock);
        const std::int64_t next = nextEventTimeLocked();
        // With a sleeper due at 40 and t = 100, an exact step stops at 40, while jumpTo() goes on
        // to 100 and wakes it there.
        if (exact && next >= 0)
            t = std::min(t, next);
        m_now = std::max(m_now, t);
        bool released = false;
        for (auto &[id, s] : m_sleepers) {
            if (!s.released && s.wake <= m_now) {
                s.released = true;
                released = true;
                // Counted here rather than by the worker, so that the settle() below waits for it
                // even if its thread has not run yet.
                if (s.worker)
                    ++m_busy;
            }
        }
        if (released) {
            m_changed.notify_all();
            settle(lock);
        }
    }
    fireDueTimers();
    deliverPosted();
    // Handlers and events may have started workers; they too reach their first sleep before the
    // step ends.
    std::unique_lock lock(m_mutex);
    settle(lock);
}

void ManualClock::fireDueTimers()
{
    // The search starts over after each timer, because its handler may arm, stop or delete others.
    for (;;) {
        ManualTimer *due = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto best = m_armed.end();
            for (auto it = m_armed.begin(); it != m_armed.end(); ++it) {
                if (it->deadline > m_now)
                    continue;
                if (best == m_armed.end() || it->deadline < best->deadline
                    || (it->deadline == best->deadline && it->order < best->order))
                    best = it;
            }
            if (best == m_armed.end())
                return;
            due = best->timer;
            if (due->isSingleShot()) {
                // Removed before it fires, so isActive() is false in the handler and a restart
                // from there stays in force.
                m_armed.erase(best);
            } else {
                // The next deadline counts from the old one, so periods passed over are made up: a
                // 40 ms timer armed at 0 fires twice after a jump to 100, for 40 and 80, and is
                // then due at 120. The minimum of 1 lets the loop end for an interval of 0.
                best->deadline += std::max(due->interval(), 1);
                best->order = m_armOrder++;
            }
        }
        due->fire();
        deliverPosted();
    }
}

void ManualClock::deliverPosted()
{
    if (!m_deliverPosted)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::sendPostedEvents();
}

void ManualClock::arm(ManualTimer *timer, std::int64_t deadline)
{
    std::lock_guard lock(m_mutex);
    // A timer has at most one entry. Restarting it replaces the deadline and moves it to the end
    // of the order among ties.
    std::erase_if(m_armed, [timer](const Armed &a) { return a.timer == timer; });
    m_armed.push_back({timer, deadline, m_armOrder++});
}

void ManualClock::disarm(ManualTimer *timer)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_armed, [timer](const Armed &a) { return a.timer == timer; });
}
