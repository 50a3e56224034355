// Driver of bench/instructions.sh: the per-frame benchmark's set-up and
// frames, without the benchmark framework, so that callgrind can collect
// exactly the frame loop (--toggle-collect=lpr_measured_frames) and nothing
// of Create, Init or the warm-up frames.
//   lpr_instruction_frames <plates> <frames>
#include <cstdio>
#include <cstdlib>
#include <list>

#include "frame_fixture.h"

namespace {
benchframe::Fixture* g_fixture = nullptr;
}

// The measured frames. Not inlined and with C linkage, so that callgrind
// finds it by this name.
extern "C" __attribute__((noinline)) size_t lpr_measured_frames(int frames)
{
    std::list<PlateResult> out;
    size_t readings = 0;
    for (int i = 0; i < frames; ++i) readings += g_fixture->run_frame(out);
    return readings;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plates> <frames>\n", argv[0]);
        return 2;
    }
    const int plates = std::atoi(argv[1]);
    const int frames = std::atoi(argv[2]);
    if (plates < 0 || plates > 16 || frames <= 0) {
        std::fprintf(stderr, "%s: plates 0 to 16, frames at least 1\n", argv[0]);
        return 2;
    }
    g_fixture = new benchframe::Fixture();
    g_fixture->plates = plates;
    size_t readings = 0;
    {
        benchframe::QuietStdout quiet;
        // Warm-up: the detector's outputs are written, lazily bound symbols
        // resolved and anything the library keeps between frames is made.
        std::list<PlateResult> out;
        for (int i = 0; i < 3; ++i) g_fixture->run_frame(out);
        readings = lpr_measured_frames(frames);
        delete g_fixture;
    }
    if (readings != static_cast<size_t>(plates) * static_cast<size_t>(frames)) {
        std::fprintf(stderr, "%s: %zu readings for %d frames of %d plates\n", argv[0], readings, frames, plates);
        return 1;
    }
    std::printf("%d frames of %d plates: %zu readings\n", frames, plates, readings);
    return 0;
}
