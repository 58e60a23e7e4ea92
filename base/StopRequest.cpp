/*
 * Turns stop signals into a stored number for code that polls raised() and a pipe byte for an
 * event loop that watches wakeFd(). install() makes the pipe before it registers the handler, so
 * the handler finds the descriptors already set.
 */
#include "base/StopRequest.h"

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace StopRequest {

namespace {

std::atomic<int> received {0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
int pipeFds[2] = {-1, -1};

void onSignal(int signalNumber)
{
    received.store(signalNumber, std::memory_order_relaxed);
    if (pipeFds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    }
}

} // namespace

void install()
{
    if (pipeFds[0] >= 0)
        return;
    std::signal(SIGPIPE, SIG_IGN);
    // Non-blocking, so a full pipe makes the handler's write fail instead of hanging; the bytes
    // already waiting still wake the reader.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        pipeFds[0] = pipeFds[1] = -1;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

int wakeFd()
{
    return pipeFds[0];
}

bool raised()
{
    return received.load(std::memory_order_relaxed) != 0;
}

int signal()
{
    return received.load(std::memory_order_relaxed);
}

void raise(int signalNumber)
{
    received.store(signalNumber, std::memory_order_relaxed);
}

void clear()
{
    received.store(0, std::memory_order_relaxed);
}

} // namespace StopRequest
