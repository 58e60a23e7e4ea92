#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <mutex>
#include <tuple>

// The generated table of lazily loaded libraries and their functions, and what the generated
// wrappers use.
namespace LazyLibraries::detail {

struct Library
{
    const char *name; // as the program asks for it: "avcodec", "mpv"
    const char *soname; // "libavcodec.so.59"
    const char *purpose; // what needs it, for the message when it cannot be loaded
    const char *const *symbols;
    std::atomic<void *> *slots; // one per symbol: null until the symbol is found
    int count; // 0 when the libraries are linked as usual
    std::atomic<void *> handle = nullptr;
    std::mutex mutex = {};
};

extern Library libraries[];
extern const int libraryCount;

// Loads the library of table entry 'library' and looks its symbol 'index' up, storing it in its
// slot. A library or symbol that cannot be found ends the program with the one-line message.
void *resolve(int library, int index);

// The function of table entry 'library', symbol 'index', as a pointer of type 'F'.
template<typename F> inline F bound(int library, int index)
{
    void *address = libraries[library].slots[index].load(std::memory_order_acquire);
    if (!address) [[unlikely]]
        address = resolve(library, index);
    return std::bit_cast<F>(address);
}

// The parts of a C function's type, for wrappers declared with the header's own types.
template<typename F> struct Signature;
template<typename R, typename... A> struct Signature<R (*)(A...)>
{
    using Result = R;
    using Parameters = std::tuple<A...>;
};
template<typename R, typename... A> struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)>
{
};

template<typename F> using Result = typename Signature<F>::Result;
template<typename F, std::size_t I>
using Parameter = std::tuple_element_t<I, typename Signature<F>::Parameters>;
template<typename F>
constexpr std::size_t parameterCount = std::tuple_size_v<typename Signature<F>::Parameters>;

} // namespace LazyLibraries::detail
