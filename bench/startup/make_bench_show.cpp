// make_bench_show PATH [SLIDES]: writes a show file of SLIDES slides (default 1000), each with a
// 60 x 60 thumbnail, a caption, a sound and a transition, for timing "lumivue info PATH" as a
// whole process.

#include "bench/BenchShow.h"
#include "document/ShowWriter.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: make_bench_show PATH [SLIDES]\n", stderr);
        return 2;
    }
    const int slides = argc == 3 ? std::atoi(argv[2]) : 1000;
    const ShowWriter::Show show = benchShow(slides);
    if (!ShowWriter::writeFile(QString::fromLocal8Bit(argv[1]), show)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
