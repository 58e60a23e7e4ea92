#include "lazyload/LazyLibraries.h"
#include "tests/TestSupport.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <dlfcn.h>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
#include <libavutil/version.h>
}
#include <mpv/client.h>

#include <cstring>

namespace {

bool inProcess(const std::string &soname)
{
    void *handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

// Nothing of FFmpeg is loaded before the first call: no other test here loads it.
TEST(LazyLibraries, LoadOnFirstCallAndPassEveryKindOfArgument)
{
    const std::string avutil = LazyLibraries::fileName("avutil");
    ASSERT_FALSE(avutil.empty());
    EXPECT_FALSE(LazyLibraries::isLoaded("avutil"));
    EXPECT_FALSE(inProcess(avutil));

    EXPECT_EQ(avutil_version(), unsigned(LIBAVUTIL_VERSION_INT));
    EXPECT_TRUE(LazyLibraries::isLoaded("avutil"));
    EXPECT_TRUE(inProcess(avutil));

    // First calls, through the resolver: a variadic call with integers, doubles and a pointer
    // beyond the argument registers, a double argument and a structure returned in registers.
    char text[64] = "=";
    av_strlcatf(text, sizeof text, "%d %.2f %s %d %d %d %.1f", 1, 2.5, "x", 4, 5, 6, 7.0);
    EXPECT_STREQ(text, "=1 2.50 x 4 5 6 7.0");
    const AVRational half = av_d2q(0.5, 100);
    EXPECT_EQ(half.num, 1);
    EXPECT_EQ(half.den, 2);
    EXPECT_EQ(av_rescale_rnd(10, 3, 4, AV_ROUND_UP), 8);
    // Later calls go straight through.
    text[0] = '\0';
    av_strlcatf(text, sizeof text, "%.3f", 0.25);
    EXPECT_STREQ(text, "0.250");
}

TEST(LazyLibraries, AMissingLibraryIsAOneLineMessage)
{
    LazyLibraries::setFileNameForTest("mpv", "libmpv-not-here.so.9");
    std::string error;
    EXPECT_FALSE(LazyLibraries::load("mpv", error));
    EXPECT_NE(error.find("cannot load libmpv-not-here.so.9 (video playback)"), std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // (libzip here: the first test needs FFmpeg unloaded, whichever order the tests run in.)
    EXPECT_FALSE(LazyLibraries::require({"zip", "mpv"}));
    EXPECT_TRUE(LazyLibraries::require({"zip"}));
    EXPECT_FALSE(LazyLibraries::load("no-such-library", error));

    // A call that reaches the missing library anyway ends the program with the message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mpv_client_api_version(),
                testing::ExitedWithCode(127),
                "lumivue: cannot load libmpv-not-here.so.9 \\(video playback\\): not installed");
}

// The program itself names none of the lazily loaded libraries among the ones it needs.
TEST(LazyLibraries, TheProgramNeedsNoneOfThem)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), TestSupport::programPath()});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QByteArray dynamic = readelf.readAllStandardOutput();
    ASSERT_TRUE(dynamic.contains("(NEEDED)"));
    for (const char *name : {"avutil",
                             "avcodec",
                             "avformat",
                             "swscale",
                             "swresample",
                             "MagickCore",
                             "SDL2",
                             "mpv",
                             "zip",
                             "turbojpeg"}) {
        const std::string soname = LazyLibraries::fileName(name);
        ASSERT_FALSE(soname.empty()) << name;
        EXPECT_FALSE(dynamic.contains(QByteArray::fromStdString("[" + soname + "]"))) << soname;
    }
}
