// Per-frame cost of the plate library's own CPU work: DoRecog on a full
// 1920 x 1080 frame with network outputs that cost next to nothing (fixed
// outputs written by cheap behaviours), for 1 and 4 plates in view.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "ILicensePlateRecognition.h"
#include "mpi_emul.h"
#include "scene.h"
#include "sim_networks.h"
#include "wk_model.h"

namespace {

using lprdemo::sim::DetBox;
using lprdemo::sim::ReadChar;

const char* const kSfd = "bench_sfd";
const char* const kOnet = "bench_onet";
const char* const kOcr = "bench_ocr";

// The library writes a line per plate read; the loops run with standard
// output on /dev/null so that the timings are the library's alone.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            close(null_fd);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }

private:
    int saved_ = -1;
};

// Plates in detector space (460 x 350), one per car of a 2 x 2 grid.
std::vector<DetBox> plate_boxes(int n) {
    std::vector<DetBox> out;
    for (int i = 0; i < n; ++i) {
        const float x = 60.0f + 220.0f * (i % 2), y = 80.0f + 160.0f * (i / 2);
        out.push_back(DetBox{x, y, x + 58, y + 20, 0.95f});
    }
    return out;
}

// Region output of a seven-character plate of 72 classes.
std::vector<std::vector<int32_t>> ocr_output(int seed) {
    std::vector<ReadChar> chars;
    for (int k = 0; k < 7; ++k) {
        const int cls = k == 0 ? 35 + seed : (k == 1 ? 10 + seed : (seed + k) % 10);
        chars.push_back(ReadChar{cls, (k + 0.5f) / 7.0f, 0.5f, 0.1f, 0.65f, 0.95f});
    }
    return lprdemo::sim::encode_characters(chars, 72);
}

struct Fixture {
    std::string dir;
    ILicensePlateRecognition* rec = nullptr;
    lprdemo::YuvFrame frame;
    int plates = 0;        // what the detector answers
    int written = -1;      // what its blobs hold
    std::vector<int32_t> loc, conf;
    std::vector<std::vector<int32_t>> ocr[4];
    int ocr_next = 0;

    Fixture() {
        char tmpl[] = "/tmp/lpr_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        wk::ModelSpec sfd = lprdemo::sim::detector_model(), onet = lprdemo::sim::corner_model(),
                      ocr72 = lprdemo::sim::reader_model(lprdemo::Alphabet::Wide72);
        sfd.behaviour = kSfd;
        onet.behaviour = kOnet;
        ocr72.behaviour = kOcr;
        wk::write_file(dir + "/sfd_detect_3519a_chip_lpr.wk", sfd);
        wk::write_file(dir + "/onet_pts_3519a_chip_lpr.wk", onet);
        wk::write_file(dir + "/yolov2_ocr_3519a_chip_lpr.wk", ocr72);
        for (int i = 0; i < 4; ++i) ocr[i] = ocr_output(i);

        // The detector's outputs stay in its blobs between forwards: they are
        // rewritten only when the number of plates changes.
        mpi_emul::register_behaviour(kSfd, [this](const mpi_emul::ForwardContext& ctx) -> int32_t {
            if (written != plates) {
                lprdemo::sim::encode_detections(plate_boxes(plates), 460, 350, &loc, &conf);
                mpi_emul::write_dense(ctx.dst[0], loc);
                mpi_emul::write_dense(ctx.dst[1], conf);
                written = plates;
            }
            return 0;
        });
        mpi_emul::register_behaviour(kOnet, [](const mpi_emul::ForwardContext& ctx) -> int32_t {
            // The plate fills the middle of its crop.
            mpi_emul::write_dense(ctx.dst[0], {41, 4055});
            mpi_emul::write_dense(ctx.dst[1], {0, 0, 0, 0});
            mpi_emul::write_dense(ctx.dst[2], {180, 560, 3900, 560, 3900, 3520, 180, 3520});
            return 0;
        });
        mpi_emul::register_behaviour(kOcr, [this](const mpi_emul::ForwardContext& ctx) -> int32_t {
            const auto& out = ocr[ocr_next++ % 4];
            for (size_t b = 0; b < 4 && b < ctx.dst.size(); ++b) mpi_emul::write_dense(ctx.dst[b], out[b]);
            return 0;
        });

        QuietStdout quiet;
        rec = Create(static_cast<ILicensePlateRecognition::LPRMode>(0x80010001u));
        LPRInitParam param;
        std::memset(&param, 0, sizeof param);
        if (rec == nullptr || rec->Init(nullptr, 0, dir.c_str(), param) != 0) {
            std::fprintf(stderr, "bench: the plate library did not initialise\n");
            std::abort();
        }
        lprdemo::RgbImage img;
        img.resize(lprdemo::kFrameWidth, lprdemo::kFrameHeight);
        frame.assign(img, 1);
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

void BM_DoRecogFrame(benchmark::State& state) {
    Fixture& f = fixture();
    f.plates = static_cast<int>(state.range(0));
    std::list<PlateResult> out;
    size_t readings = 0;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            f.rec->DoRecog(f.frame.frame(), 0, out);
            readings += out.size();
        }
    }
    if (readings != static_cast<size_t>(state.iterations()) * static_cast<size_t>(f.plates))
        state.SkipWithError("the frame did not give one reading per plate");
    state.SetLabel(std::to_string(f.plates) + " plate(s)");
}
BENCHMARK(BM_DoRecogFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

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
    Fixture& f = fixture();
    for (auto _ : state) {
        QuietStdout quiet;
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
