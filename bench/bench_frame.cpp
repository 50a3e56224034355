// Per-frame cost of the plate library's own CPU work: DoRecog on a full
// 1920 x 1080 frame with network outputs that cost next to nothing (fixed
// outputs written by cheap behaviours), for 1, 4 and 16 plates in view.
#include <benchmark/benchmark.h>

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

} // namespace
