#pragma once

#include <atomic>
#include <mutex>

// The generated table of lazily loaded libraries and their symbols.
namespace LazyLibraries::detail {

struct Library
{
    const char *name; // as the program asks for it: "avcodec", "mpv"
    const char *soname; // "libavcodec.so.59"
    const char *purpose; // what needs it, for the message when it cannot be loaded
    const char *const *symbols;
    void **slots; // one per symbol: the resolver until the symbol is found
    int count;
    std::atomic<void *> handle = nullptr;
    std::mutex mutex = {};
};

extern Library libraries[];
extern const int libraryCount;

} // namespace LazyLibraries::detail
