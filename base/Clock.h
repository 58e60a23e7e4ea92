#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <stop_token>

class Clock;

// A timer armed on a Clock. It fires on the thread that owns it (the GUI thread).
class Timer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Timer() override;

    // Arms the timer 'ms' milliseconds from now (a running timer is re-armed).
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    int interval() const { return m_interval; }

signals:
    void timeout();

protected:
    int m_interval = 0;
    bool m_singleShot = false;
};

// The time base of the player and the sound system: milliseconds since an arbitrary start, like
// the system's tick count. The program uses the real clock; tests use a ManualClock.
class Clock
{
public:
    virtual ~Clock();

    virtual std::int64_t now() const = 0;
    // A new timer; owned by 'parent' when one is given.
    virtual Timer *createTimer(QObject *parent = nullptr) = 0;
    // Sleeps the calling (worker) thread. Worker threads that sleep on the clock wrap their
    // whole run in a ThreadScope so that a manual clock knows when they are busy.
    virtual void sleep(std::int64_t ms) = 0;
    // Sleeps like sleep() but returns early, with false, as soon as a stop is requested on
    // 'stop' (also when one was requested before the call). True when the full time passed.
    virtual bool sleepUnlessStopped(std::int64_t ms, std::stop_token stop);

    // Called by the thread that is about to start a worker, before starting it, so that a manual
    // clock waits for the worker's first sleep (or its end) before it moves on.
    virtual void expectThread() { }

    // Marks the calling thread as a worker of the clock for its lifetime.
    class ThreadScope
    {
    public:
        ThreadScope();
        ~ThreadScope();
        ThreadScope(const ThreadScope &) = delete;
        ThreadScope &operator=(const ThreadScope &) = delete;

    private:
        Clock &m_clock;
    };

    // The clock in use: the real clock unless another was installed.
    static Clock &instance();
    // Installs 'clock' (not owned; nullptr restores the real clock); returns the previous one.
    static Clock *install(Clock *clock);

protected:
    virtual void threadEntered() { }
    virtual void threadLeft() { }
};

class RealClock : public Clock
{
public:
    RealClock();
    std::int64_t now() const override;
    Timer *createTimer(QObject *parent = nullptr) override;
    void sleep(std::int64_t ms) override;
    bool sleepUnlessStopped(std::int64_t ms, std::stop_token stop) override;

private:
    std::int64_t m_startNs;
};
