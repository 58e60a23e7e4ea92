/*
 * Drives a manual clock through timers, worker threads and posted events and checks the time that
 * each of them sees. The fixture installs a clock standing at 1000 as the one Clock::instance()
 * gives, and puts the previous one back afterwards. Tests with a worker announce it with
 * expectThread() before starting it, and the worker opens a ThreadScope before it uses the clock;
 * the calls that move time can then wait for it. Lists that a worker writes to are locked until it
 * has been joined. The last test runs the real clock instead.
 */
#include "base/ManualClock.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct ClockFixture : ::testing::Test
{
    ManualClock clock {1000};
    // Must stay declared after clock: members are initialised in this order, and this initialiser
    // hands out the address of clock.
    Clock *previous = Clock::install(&clock);
    // The body runs before the members are destroyed, so the installed pointer is replaced while
    // clock still exists.
    ~ClockFixture() override { Clock::install(previous); }
};

} // namespace

TEST_F(ClockFixture, TimersFireInDeadlineOrderWithTiesInArmingOrder)
{
    std::vector<std::pair<char, std::int64_t>> fired;
    auto make = [&](char name, int ms, bool singleShot) {
        Timer *t = clock.createTimer();
        t->setSingleShot(singleShot);
        // name is copied because it is a parameter of make and is gone when the timer fires; the
        // list and the clock outlive the timers and are taken by reference.
        QObject::connect(t, &Timer::timeout, [&, name] { fired.emplace_back(name, clock.now()); });
        t->start(ms);
        return t;
    };
    // The caller owns what createTimer() returns. The timers are declared after the list, so they
    // are destroyed before it.
    std::unique_ptr<Timer> a(make('a', 300, true));
    std::unique_ptr<Timer> b(make('b', 100, false)); // repeats every 100 ms
    std::unique_ptr<Timer> c(make('c', 300, true)); // same deadline as a, armed later

    // Stops at 1299, one millisecond short of the shared deadline of a and c.
    clock.advance(299);
    EXPECT_EQ(fired, (std::vector<std::pair<char, std::int64_t>> {{'b', 1100}, {'b', 1200}}));
    // Three timers are due at 1300. a and c were armed for it at the start, while b was armed
    // again for it only when it fired at 1200, so b comes last.
    clock.advance(1);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(fired[2], std::make_pair('a', std::int64_t(1300)));
    EXPECT_EQ(fired[3], std::make_pair('c', std::int64_t(1300)));
    EXPECT_EQ(fired[4], std::make_pair('b', std::int64_t(1300)));
    EXPECT_FALSE(a->isActive());
    EXPECT_TRUE(b->isActive());
    b->stop();
    // Ends at 1300 + 1000 = 2300 with no further entry, as b was stopped.
    clock.advance(1000);
    EXPECT_EQ(fired.size(), 5u);
    EXPECT_EQ(clock.now(), 2300);
}

TEST_F(ClockFixture, HandlerThatRearmsOrStopsTimersIsHonoured)
{
    std::unique_ptr<Timer> first(clock.createTimer());
    std::unique_ptr<Timer> second(clock.createTimer());
    first->setSingleShot(true);
    second->setSingleShot(true);
    int secondFired = 0;
    int firstFired = 0;
    // Runs at 1010, 1060 and 1110, all within the one advance(500) below. The first run stops the
    // second timer 10 ms before its deadline of 1020, so that one must never fire.
    QObject::connect(first.get(), &Timer::timeout, [&] {
        ++firstFired;
        second->stop();
        if (firstFired < 3)
            first->start(50);
    });
    QObject::connect(second.get(), &Timer::timeout, [&] { ++secondFired; });
    first->start(10);
    second->start(20);
    clock.advance(500);
    EXPECT_EQ(firstFired, 3);
    EXPECT_EQ(secondFired, 0);
}

TEST_F(ClockFixture, WorkersSleepOnTheClockAndAdvanceWaitsForThem)
{
    std::mutex m;
    std::vector<std::int64_t> steps;
    clock.expectThread(); // the worker's first step counts before advance moves on
    std::thread worker([&] {
        Clock::ThreadScope scope;
        for (int i = 0; i < 4; ++i) {
            {
                std::lock_guard lock(m);
                steps.push_back(Clock::instance().now());
            }
            Clock::instance().sleep(250);
        }
    });
    // Moves no time, but returns only when the worker has logged 1000 and gone to sleep.
    clock.advance(0);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(steps, (std::vector<std::int64_t> {1000}));
    }
    // Goes to 1600, which covers the wake-ups at 1250 and 1500 but not the one at 1750.
    clock.advance(600);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(steps, (std::vector<std::int64_t> {1000, 1250, 1500}));
    }
    // The fourth sleep ends at 2000. The clock has to pass that, or the worker would never finish
    // and join() would hang.
    clock.advance(10000);
    worker.join();
    EXPECT_EQ(steps, (std::vector<std::int64_t> {1000, 1250, 1500, 1750}));
}

TEST_F(ClockFixture, AJumpWakesEachDueWorkerOnceAtItsEnd)
{
    // A worker polling every 20 ms: advancing an hour wakes it 180000 times, a jump once.
    std::mutex m;
    std::vector<std::int64_t> wakes;
    std::atomic<bool> done {false};
    clock.expectThread();
    std::thread worker([&] {
        Clock::ThreadScope scope;
        while (!done) {
            {
                std::lock_guard lock(m);
                wakes.push_back(Clock::instance().now());
            }
            Clock::instance().sleep(20);
        }
    });
    clock.advance(0);
    clock.jumpTo(1000 + 3600 * 1000);
    EXPECT_EQ(clock.now(), 1000 + 3600 * 1000);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(wakes, (std::vector<std::int64_t> {1000, 1000 + 3600 * 1000}));
    }
    // Timers due by then fire in their order, at the jump's end.
    std::vector<std::int64_t> fired;
    std::vector<std::unique_ptr<Timer>> timers;
    // Armed with the later deadline first, so arming order and deadline order differ. Each entry
    // carries both the timer and the time: the 10 ms timer gives 10000000 + 3601100 = 13601100.
    for (const int ms : {50, 10}) {
        Timer *t = timers.emplace_back(clock.createTimer()).get();
        t->setSingleShot(true);
        QObject::connect(t, &Timer::timeout, [&fired, ms, this] {
            fired.push_back(ms * 1000000 + clock.now());
        });
        t->start(ms);
    }
    // Set before the jump, so the worker finds it when it wakes and leaves its loop. Set
    // afterwards, the worker could already be asleep again with nothing left to wake it.
    done = true;
    clock.jumpTo(clock.now() + 100);
    worker.join();
    EXPECT_EQ(fired, (std::vector<std::int64_t> {10 * 1000000 + 3601100, 50 * 1000000 + 3601100}));
}

TEST_F(ClockFixture, TimersAndSleepersInterleaveByTime)
{
    std::mutex m;
    std::vector<std::string> log;
    auto note = [&](const std::string &what) {
        std::lock_guard lock(m);
        log.push_back(what + "@" + std::to_string(clock.now()));
    };
    std::unique_ptr<Timer> t(clock.createTimer());
    t->setSingleShot(false);
    QObject::connect(t.get(), &Timer::timeout, [&] { note("timer"); });
    t->start(30);
    clock.expectThread();
    std::thread worker([&] {
        Clock::ThreadScope scope;
        for (int i = 0; i < 3; ++i) {
            Clock::instance().sleep(20);
            note("worker");
        }
    });
    // Covers 1020 to 1060. Both sides are due at 1060, and the worker is expected to be logged
    // before the timer.
    clock.advance(60);
    t->stop();
    clock.advance(100);
    worker.join();
    EXPECT_EQ(log,
              (std::vector<std::string> {
                  "worker@1020", "timer@1030", "worker@1040", "worker@1060", "timer@1060"}));
}

TEST_F(ClockFixture, TheDrivingThreadSleepsByMovingTheClockAndPostedEventsAreDelivered)
{
    struct Receiver : QObject
    {
        std::vector<std::int64_t> seen;
        ManualClock *clock = nullptr;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::User) {
                seen.push_back(clock->now());
                return true;
            }
            return QObject::event(e);
        }
    } receiver;
    // A local class can't use the local variables or the fixture around it, so it is given a
    // pointer to the clock.
    receiver.clock = &clock;
    std::unique_ptr<Timer> t(clock.createTimer());
    t->setSingleShot(true);
    QObject::connect(t.get(), &Timer::timeout, [&] {
        // The event queue takes ownership of the event, so it has to be allocated with new.
        QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    });
    t->start(40);
    // Nobody else moves the clock here, so the sleep does it itself. The event posted at 1040 has
    // to arrive before time goes on: delivered after the sleep, it would record 1100.
    Clock::instance().sleep(100);
    EXPECT_EQ(clock.now(), 1100);
    EXPECT_EQ(receiver.seen, (std::vector<std::int64_t> {1040}));
}

TEST_F(ClockFixture, TheClockNeverMovesPastAWakeUpABusyWorkerIsAboutToAskFor)
{
    // A worker started from the driving thread still works (a slow decode, say) when the clock
    // is asked for its next event: the timer at 3000 must wait for the worker's sleep of 20.
    std::unique_ptr<Timer> t(clock.createTimer());
    t->setSingleShot(true);
    t->start(2000);
    std::atomic<std::int64_t> woke {-1};
    clock.expectThread();
    std::thread worker([&] {
        Clock::ThreadScope scope;
        // This is real time, during which the clock still stands at 1000; the sleep after it is
        // therefore due at 1020.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Clock::instance().sleep(20);
        woke = Clock::instance().now();
    });
    EXPECT_EQ(clock.nextEventTime(), 1020);
    ASSERT_TRUE(clock.advanceToNextEvent(5000));
    EXPECT_EQ(clock.now(), 1020);
    clock.advanceTo(3000);
    worker.join();
    EXPECT_EQ(woke.load(), 1020);
    EXPECT_EQ(clock.now(), 3000);
}

TEST_F(ClockFixture, AWorkerThatNeverSleepsAgainStopsTheClockLoudly)
{
    // Keeps the wait for the blocked worker short, so the test ends quickly.
    clock.setSettleTimeoutMs(50);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    clock.expectThread();
    std::thread worker([&] {
        Clock::ThreadScope scope;
        released.wait(); // blocked on something other than the clock
    });
    EXPECT_THROW(clock.advance(100), ClockStalledError);
    EXPECT_EQ(clock.now(), 1000);
    // The worker has to be released and joined first; with its scope closed, the same advance(100)
    // succeeds.
    release.set_value();
    worker.join();
    clock.advance(100);
    EXPECT_EQ(clock.now(), 1100);
}

TEST(RealClock, SleepMovesItForward)
{
    RealClock clock;
    const auto start = clock.now();
    clock.sleep(2);
    // A lower bound only, since a real sleep may last longer than asked.
    EXPECT_GE(clock.now(), start + 2);
}
