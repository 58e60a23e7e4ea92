#include "lazyload/LazyLibraries.h"
#include "document/ShowWriter.h"
#include "tests/TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
#include <libavutil/version.h>
#include <libswscale/swscale.h>
}
#include <mpv/client.h>

#include <cstring>

namespace {

const char *const lazyLibraries[] = {"avutil",
                                     "avcodec",
                                     "avformat",
                                     "swscale",
                                     "swresample",
                                     "MagickCore",
                                     "SDL2",
                                     "mpv",
                                     "zip",
                                     "turbojpeg"};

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
    if (!LazyLibraries::bindsLazily())
        GTEST_SKIP() << "built with the libraries linked (LUMIVUE_LAZY_BINDING=OFF)";
    const std::string avutil = LazyLibraries::fileName("avutil");
    ASSERT_FALSE(avutil.empty());
    EXPECT_FALSE(LazyLibraries::isLoaded("avutil"));
    EXPECT_FALSE(inProcess(avutil));

    EXPECT_EQ(avutil_version(), unsigned(LIBAVUTIL_VERSION_INT));
    EXPECT_TRUE(LazyLibraries::isLoaded("avutil"));
    EXPECT_TRUE(inProcess(avutil));

    // First calls, through the resolver: a double argument and a structure returned in
    // registers, 64-bit integers, and ten arguments, more than go in registers.
    const AVRational half = av_d2q(0.5, 100);
    EXPECT_EQ(half.num, 1);
    EXPECT_EQ(half.den, 2);
    EXPECT_EQ(av_rescale_rnd(10, 3, 4, AV_ROUND_UP), 8);
    EXPECT_EQ(av_rescale_rnd(INT64_C(1) << 40, 3, 2, AV_ROUND_DOWN), INT64_C(3) << 39);
    const double parameters[2] = {0.0, 0.5};
    SwsContext *scale = sws_getContext(64,
                                       48,
                                       AV_PIX_FMT_RGB24,
                                       32,
                                       24,
                                       AV_PIX_FMT_GRAY8,
                                       SWS_BICUBIC,
                                       nullptr,
                                       nullptr,
                                       parameters);
    EXPECT_NE(scale, nullptr);
    // Later calls go straight through.
    EXPECT_EQ(av_rescale_rnd(10, 3, 4, AV_ROUND_DOWN), 7);
    sws_freeContext(scale);
}

TEST(LazyLibraries, AMissingLibraryIsAOneLineMessage)
{
    if (!LazyLibraries::bindsLazily())
        GTEST_SKIP() << "built with the libraries linked (LUMIVUE_LAZY_BINDING=OFF)";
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
    if (!LazyLibraries::bindsLazily())
        GTEST_SKIP() << "built with the libraries linked (LUMIVUE_LAZY_BINDING=OFF)";
    QProcess readelf;
    readelf.start(QStringLiteral(LUMIVUE_READELF),
                  {QStringLiteral("-d"), TestSupport::programPath()});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    const QByteArray dynamic = readelf.readAllStandardOutput();
    ASSERT_TRUE(dynamic.contains("(NEEDED)"));
    for (const char *name : lazyLibraries) {
        const std::string soname = LazyLibraries::fileName(name);
        ASSERT_FALSE(soname.empty()) << name;
        EXPECT_FALSE(dynamic.contains(QByteArray::fromStdString("[" + soname + "]"))) << soname;
    }
}

// Starts that need none of the libraries load none of them (the loader lists every file it
// loads, dlopen included, under LD_DEBUG=files).
TEST(LazyLibraries, StartsThatNeedNoneLoadNone)
{
    if (!LazyLibraries::bindsLazily())
        GTEST_SKIP() << "built with the libraries linked (LUMIVUE_LAZY_BINDING=OFF)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ShowWriter::Show show;
    for (const char *picture : {"One.jpg", "Two.png"}) {
        ShowWriter::ItemisedSlide slide;
        slide.PictureName = QString::fromLatin1(picture);
        show.Slides.push_back(slide);
    }
    const QString showFile = dir.filePath(QStringLiteral("Show.sho"));
    ASSERT_TRUE(ShowWriter::writeFile(showFile, show));

    const QStringList starts[]
        = {{QStringLiteral("--version")}, {QStringLiteral("info"), showFile}};
    for (const QStringList &args : starts) {
        QProcessEnvironment env = TestSupport::headlessEnvironment(
            dir.filePath(QStringLiteral("tmp")), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        const TestSupport::ProgramResult r
            = TestSupport::runProgram(TestSupport::programPath(), args, env);
        ASSERT_EQ(r.code, 0) << args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        // The loader's own lines prove it listed the files.
        ASSERT_TRUE(r.err.contains("libQt6Core.so")) << r.err.toStdString();
        for (const char *name : lazyLibraries) {
            const std::string soname = LazyLibraries::fileName(name);
            EXPECT_FALSE(r.err.contains(QByteArray::fromStdString("file=" + soname)))
                << args.join(u' ').toStdString() << " loads " << soname;
        }
    }
}
