#include "base/SignalExit.h"

#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace SignalExit {

namespace {

// Fixed slots, so the handler reads no memory that may be changing under it: a slot's path is
// written before it is marked used and unmarked before it is written again.
constexpr int Slots = 16;
constexpr std::size_t PathSize = 4096;
char paths[Slots][PathSize];
std::atomic<bool> used[Slots];

void onSignal(int signalNumber)
{
    for (int i = 0; i < Slots; ++i)
        if (used[i].load(std::memory_order_acquire))
            ::unlink(paths[i]);
    ::_exit(128 + signalNumber);
}

} // namespace

void install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

void track(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(PathSize))
        return;
    for (int i = 0; i < Slots; ++i) {
        if (!used[i].load(std::memory_order_relaxed)) {
            std::memcpy(paths[i], name.constData(), std::size_t(name.size()) + 1);
            used[i].store(true, std::memory_order_release);
            return;
        }
    }
}

void forget(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    for (int i = 0; i < Slots; ++i)
        if (used[i].load(std::memory_order_relaxed) && name == paths[i])
            used[i].store(false, std::memory_order_release);
}

} // namespace SignalExit
