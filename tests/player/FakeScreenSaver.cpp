// A stand-in for the desktop's screen-saver service on a private session bus: it keeps the
// inhibits it was given, so a test can ask it what the player holds.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMap>
#include <QObject>

#include <cstdio>

class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public slots:
    Q_SCRIPTABLE uint Inhibit(const QString &application, const QString &reason)
    {
        m_inhibits.insert(++m_next, application + QStringLiteral(": ") + reason);
        return m_next;
    }
    Q_SCRIPTABLE void UnInhibit(uint cookie) { m_inhibits.remove(cookie); }
    // For the tests: the inhibits held now, one "APPLICATION: REASON" each.
    Q_SCRIPTABLE QStringList Held() const { return m_inhibits.values(); }

private:
    QMap<uint, QString> m_inhibits;
    uint m_next = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FakeScreenSaver service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                            &service,
                            QDBusConnection::ExportScriptableSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::fprintf(stderr, "fake screen saver: cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "FakeScreenSaver.moc"
