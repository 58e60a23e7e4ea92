/*
 * Looks a media library up by its short name in the generated table, opens it on first use and
 * keeps the handle in its table entry. load, require and resolve all go through open and differ in
 * what a failure does: load hands the message back, require prints it and lets the caller go on,
 * resolve ends the program. Test overrides are consulted only while a library is not yet open, so
 * they have to be set before its first use.
 */
#include "lazyload/LazyLibraries.h"

#include "lazyload/LazyLibraryTable.h"

#if LUMIVUE_LAZY_BINDING
#include <dlfcn.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace LazyLibraries {

using detail::Library;

namespace {

std::mutex overridesMutex;
std::map<std::string, std::string> &overrides()
{
    static std::map<std::string, std::string> map;
    return map;
}

Library *find(const char *name)
{
    for (int i = 0; i < detail::libraryCount; ++i)
        if (std::strcmp(detail::libraries[i].name, name) == 0)
            return &detail::libraries[i];
    return nullptr;
}

// Compares whole list items: for "zip" in "mpv,zip" the first item fails, p moves four characters
// on, past the comma, and the second matches. Blanks around a name are not stripped.
bool listedAsMissing(const char *name)
{
    const char *list = std::getenv("LUMIVUE_TEST_MISSING_LIBRARIES");
    if (!list)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char *p = list; *p;) {
        const char *end = std::strchr(p, ',');
        const std::size_t n = end ? std::size_t(end - p) : std::strlen(p);
        if (n == length && std::strncmp(p, name, n) == 0)
            return true;
        p += n + (end ? 1 : 0);
    }
    return false;
}

std::string lookupName(const Library &library)
{
    {
        std::lock_guard lock(overridesMutex);
        const auto it = overrides().find(library.name);
        if (it != overrides().end())
            return it->second;
    }
    return library.soname;
}

// Opens the library once; the message names the library and what it is needed for.
void *open(Library &library, std::string &error)
{
    // The acquire pairs with the release store below, so once a library is open callers take no
    // lock.
    if (void *handle = library.handle.load(std::memory_order_acquire))
        return handle;
    std::lock_guard lock(library.mutex);
    // Another thread may have opened the library while this one waited for the mutex.
    if (void *handle = library.handle.load(std::memory_order_relaxed))
        return handle;
    const std::string file = lookupName(library);
    // A library listed as missing fails as an uninstalled one does.
    const bool missing = listedAsMissing(library.name);
#if LUMIVUE_LAZY_BINDING
    void *handle = missing ? nullptr : dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // dlerror describes the latest failure and forgets it once read, so it is fetched right after
    // dlopen.
    const char *reason = handle || missing ? nullptr : dlerror();
#else
    // Linked as usual: loaded with the program, unless a test makes it missing.
    void *handle = missing || file != library.soname ? nullptr : &library;
    const char *reason = nullptr;
#endif
    // Nothing is stored on failure, so a later call tries again.
    if (!handle) {
        error = "cannot load " + file + " (" + library.purpose + ")";
        if (reason && !std::strstr(reason, "No such file"))
            error += std::string(": ") + reason;
        else
            error += ": not installed";
        return nullptr;
    }
    library.handle.store(handle, std::memory_order_release);
    return handle;
}

// Leaves by _exit, which runs no exit handlers or static destructors and flushes no stream; hence
// the fflush.
[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "lumivue: %s\n", message.c_str());
    std::fflush(stderr);
    _exit(127);
}

} // namespace

bool load(const char *name, std::string &error)
{
    Library *library = find(name);
    if (!library) {
        error = std::string("unknown library ") + name;
        return false;
    }
    return open(*library, error) != nullptr;
}

bool require(std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        Library *library = find(name);
        if (!library)
            return false;
        std::string error;
        if (open(*library, error))
            continue;
        // Static, so that a library is reported once across calls and threads.
        static std::mutex reportedMutex;
        static std::map<std::string, bool> reported;
        std::lock_guard lock(reportedMutex);
        if (!reported[name]) {
            reported[name] = true;
            std::fprintf(stderr, "lumivue: %s\n", error.c_str());
        }
        return false;
    }
    return true;
}

bool bindsLazily()
{
    return LUMIVUE_LAZY_BINDING != 0;
}

bool isLoaded(const char *name)
{
    const Library *library = find(name);
    return library && library->handle.load() != nullptr;
}

std::string fileName(const char *name)
{
    const Library *library = find(name);
    return library ? library->soname : std::string();
}

// Without lazy binding, a name other than the soname makes the library count as missing.
void setFileNameForTest(const char *name, const char *fileName)
{
    std::lock_guard lock(overridesMutex);
    overrides()[name] = fileName;
}

} // namespace LazyLibraries

namespace LazyLibraries::detail {

// Two threads may resolve one symbol at once; both store the same address, so the slot needs no
// lock.
void *resolve(int index, int symbol)
{
    Library &library = libraries[index];
    std::string error;
    void *handle = open(library, error);
    if (!handle)
        fail(error);
#if LUMIVUE_LAZY_BINDING
    void *address = dlsym(handle, library.symbols[symbol]);
#else
    void *address = nullptr;
#endif
    if (!address)
        fail(std::string(library.symbols[symbol]) + " is missing from " + library.soname);
    library.slots[symbol].store(address, std::memory_order_release);
    return address;
}

} // namespace LazyLibraries::detail
