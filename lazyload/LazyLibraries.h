#pragma once

#include <initializer_list>
#include <string>

// The large media libraries (FFmpeg, libmpv, ImageMagick, SDL) are not linked: each call of
// theirs goes through a stub that loads the library with dlopen on first use and binds the
// symbol then. A start that needs none of them (--version, info) loads none of them.
//
// The wrappers of those libraries call load() before their first call, so that a library
// missing at run time becomes their ordinary error. A call that still meets a missing library
// prints the one-line message and ends the program with status 127.
namespace LazyLibraries {

// Loads the library 'name' ("avcodec", "avformat", "avutil", "swscale", "swresample", "mpv",
// "MagickCore", "SDL2", "zip",
// "turbojpeg") if it is not loaded yet. False with a one-line message in 'error' when
// it cannot be loaded.
bool load(const char *name, std::string &error);

// Loads every library of 'names'. At the first that cannot be loaded, prints its message on
// stderr (once per library in the process) and returns false: for features that go on without
// it (no sound output, videos timed by their length).
bool require(std::initializer_list<const char *> names);

// False where the libraries are linked as usual (a build without lazy binding): then they are
// loaded with the program, and only the test hooks below make one missing.
bool bindsLazily();

// True when the library 'name' is loaded (for tests: nothing loads it before its first use).
bool isLoaded(const char *name);

// The soname the library is looked up by ("libavcodec.so.59"), empty for an unknown name.
std::string fileName(const char *name);

// Test hook: look the library up as 'fileName' instead, before it is first loaded. The
// environment variable LUMIVUE_TEST_MISSING_LIBRARIES (names, comma-separated) makes the
// listed libraries fail to load, for whole-process tests.
void setFileNameForTest(const char *name, const char *fileName);

} // namespace LazyLibraries
