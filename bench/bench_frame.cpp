// Per-frame cost of the plate library's own CPU work: DoRecog on a full
// 1920 x 1080 frame with network outputs that cost next to nothing (fixed
// outputs written by cheap behaviours), for 1, 4 and 16 plates in view.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "frame_fixture.h"

namespace {

benchframe::Fixture& fixture() {
    static benchframe::Fixture* f = new benchframe::Fixture();
    return *f;
}

void BM_DoRecogFrame(benchmark::State& state) {
    benchframe::Fixture& f = fixture();
    f.plates = static_cast<int>(state.range(0));
    std::list<PlateResult> out;
    size_t readings = 0;
    {
        benchframe::QuietStdout quiet;
        for (auto _ : state) readings += f.run_frame(out);
    }
    if (readings != static_cast<size_t>(state.iterations()) * static_cast<size_t>(f.plates))
        state.SkipWithError("the frame did not give one reading per plate");
    state.SetLabel(std::to_string(f.plates) + " plate(s)");
}
BENCHMARK(BM_DoRecogFrame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Resident set of the process, from /proc/self/status (kB).
long resident_kb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb;
}

// Memory after 200 Init cycles of a plate recogniser (create, initialise,
// destroy), as a camera application that restarts its recogniser does: the
// resident set against the heap bytes still in use. The emulator's MMZ
// blocks and its call log must not leave the heap fragmented.
void BM_PlateInitCycles(benchmark::State& state) {
    benchframe::Fixture& f = fixture();
    for (auto _ : state) {
        benchframe::QuietStdout quiet;
        for (int i = 0; i < 200; ++i) {
            ILicensePlateRecognition* rec = Create(static_cast<ILicensePlateRecognition::LPRMode>(0x80010001u));
            LPRInitParam param;
            std::memset(&param, 0, sizeof param);
            if (rec == nullptr || rec->Init(nullptr, 0, f.dir.c_str(), param) != 0) {
                state.SkipWithError("the plate library did not initialise");
                break;
            }
            Destroy(rec);
        }
    }
    const struct mallinfo2 mi = mallinfo2();
    state.counters["rss_MB"] = static_cast<double>(resident_kb()) / 1024.0;
    state.counters["heap_in_use_MB"] = static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
    state.counters["heap_arena_MB"] = static_cast<double>(mi.arena) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PlateInitCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
