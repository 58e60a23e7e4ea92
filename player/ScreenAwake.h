#pragma once

#include <QObject>

// Keeps the screen awake while a show window is open: the desktop's screen saver and power
// saving are inhibited through org.freedesktop.ScreenSaver on the session bus, the X server's
// own blanking is suspended, and every poke (the show window's 2-second timer) resets the X
// server's idle time. No key presses are synthesised into other programs.
class ScreenAwake : public QObject
{
    Q_OBJECT
public:
    explicit ScreenAwake(QObject *parent = nullptr);
    ~ScreenAwake() override; // releases what is held

    // Asks for the inhibit; harmless when already held. Returns whether the desktop service
    // granted it (false without a session bus or service: the X reset still applies).
    bool inhibit(const QString &reason);
    void release();
    // Resets the X server's idle timer; asks the desktop service again if it was not reachable.
    void poke();

    bool inhibited() const { return m_cookie != 0; }

    // The names on the bus, for tests.
    static const char *const Service;
    static const char *const Path;
    static const char *const Interface;

private:
    void suspendXScreenSaver(bool suspend);

    unsigned m_cookie = 0;
    QString m_reason;
    bool m_wanted = false;
    bool m_xSuspended = false;
};
