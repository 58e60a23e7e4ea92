// Loaded by the bundled dynamic loader (--audit): keeps the player to the libraries of its own
// runtime. Searches of the host's library cache and default folders are refused, so a library
// the runtime lacks (an optional one such as libmpv) is missing rather than taken from the
// host, built against other versions of what the runtime carries. Libraries named by a full
// path (the runtime's own, or a host's sound-driver plugin that its configuration names) pass.
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>

unsigned int la_version(unsigned int version)
{
    return version < LAV_CURRENT ? version : LAV_CURRENT;
}

char *la_objsearch(const char *name, uintptr_t *cookie, unsigned int flag)
{
    (void)cookie;
    if (flag == LA_SER_CONFIG || flag == LA_SER_DEFAULT)
        return NULL;
    return (char *)name;
}
