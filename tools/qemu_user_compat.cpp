// Preloaded into the test programs of a cross build run under qemu-user, which does not know
// clone's CLONE_PIDFD: Qt asks whether the kernel has it with waitid(P_PIDFD), which qemu
// passes to the host kernel, and then starts its child processes with a clone that qemu
// refuses. Here that waitid says "no", so Qt starts them with fork.
//
// make test-arm64 preloads it through QEMU_SET_ENV, which qemu applies to every emulated
// program; it leaves LD_PRELOAD out of the environment the program's children inherit, so host
// tools (zip, ffmpeg) are not asked to preload a library of another processor.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

constexpr long pidfdIdType = 3; // P_PIDFD

__attribute__((constructor)) void forgetThePreload()
{
    unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long a[6];
    for (long &argument : a)
        argument = va_arg(list, long);
    va_end(list);
    if (number == SYS_waitid && a[0] == pidfdIdType) {
        errno = EINVAL;
        return -1;
    }
    using Syscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
