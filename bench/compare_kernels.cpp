// The plate library's kernels side by side with the well-known libraries'
// equivalents, on the same inputs in one run: each benchmark times both in
// the same loop and reports ours/theirs (below 1: ours is faster). OpenCV
// runs on one thread.
//   build/native/bin/lpr_compare
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#if defined(LPR_HAVE_OPENCV_DNN)
#include <opencv2/dnn.hpp>
#endif
#if defined(LPR_HAVE_DLIB)
#include <dlib/optimization/max_cost_assignment.h>
#endif

#include "detectionCom.h"
#include "plate_color.h"
#include "sort.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times ours() and theirs() alternately in one benchmark loop and reports
// both per call and their ratio.
template <class Ours, class Theirs>
void SideBySide(benchmark::State& state, Ours ours, Theirs theirs) {
    cv::setNumThreads(1);
    double ours_s = 0, theirs_s = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        ours();
        const Clock::time_point t1 = Clock::now();
        theirs();
        const Clock::time_point t2 = Clock::now();
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        theirs_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours_s / n * 1e6;
    state.counters["theirs_us"] = theirs_s / n * 1e6;
    state.counters["ours/theirs"] = theirs_s > 0 ? ours_s / theirs_s : 0;
}

/* ---------------------------------------------------------------- HSV of a plate */

// A rectified 168 x 56 plate (planes blue, green, red, stride 176) of blue
// background, white characters and noise.
struct PlatePlanes {
    static constexpr int kW = 168, kH = 56, kStride = 176;
    std::vector<uint8_t> data = std::vector<uint8_t>(3u * kStride * kH);
    PlatePlanes() {
        std::mt19937 rng(5);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool ink = (x / 6) % 4 == 1 && y > 10 && y < 46;
                const int n = static_cast<int>(rng() % 31) - 15;
                const int b = ink ? 240 : 170 + n, g = ink ? 240 : 60 + n, r = ink ? 235 : 20 + n / 2;
                data[static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(b);
                data[static_cast<size_t>(kStride) * kH + static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(g);
                data[2u * kStride * kH + static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(r);
            }
        }
    }
    const uint8_t* plane(int k) const { return data.data() + static_cast<size_t>(k) * kStride * kH; }
};

// Ours: RGB2HSV of every pixel of the three planes, a row at a time. Theirs: the planes
// merged into interleaved pixels, then cvtColor to HSV.
void BM_PlateHsv(benchmark::State& state) {
    const PlatePlanes p;
    std::vector<HSV> out(static_cast<size_t>(PlatePlanes::kW) * PlatePlanes::kH);
    std::vector<cv::Mat> planes;
    for (int k = 0; k < 3; ++k)
        planes.emplace_back(PlatePlanes::kH, PlatePlanes::kW, CV_8UC1, const_cast<uint8_t*>(p.plane(k)),
                            static_cast<size_t>(PlatePlanes::kStride));
    cv::Mat bgr, hsv;
    SideBySide(
        state,
        [&] {
            for (int y = 0; y < PlatePlanes::kH; ++y) {
                const size_t row = static_cast<size_t>(y) * PlatePlanes::kStride;
                RGB2HSVRow(p.plane(2) + row, p.plane(1) + row, p.plane(0) + row, 1, PlatePlanes::kW,
                           out.data() + static_cast<size_t>(y) * PlatePlanes::kW);
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            cv::merge(planes, bgr);
            cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
            benchmark::DoNotOptimize(hsv.data);
        });
}
BENCHMARK(BM_PlateHsv)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------------- assignment */

#if defined(LPR_HAVE_DLIB)
// Ours: km_max_match. Theirs: dlib's max_cost_assignment. The tracker's
// scores: 0 to 100.
void BM_KmMaxMatch(benchmark::State& state) {
    const long n = state.range(0);
    Matrix<int> ours(static_cast<size_t>(n), static_cast<size_t>(n));
    dlib::matrix<int> theirs(n, n);
    std::mt19937 rng(11);
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j) {
            const int v = static_cast<int>(rng() % 101);
            ours(static_cast<size_t>(i), static_cast<size_t>(j)) = v;
            theirs(i, j) = v;
        }
    SideBySide(
        state,
        [&] {
            std::vector<long> cols = km_max_match(ours);
            benchmark::DoNotOptimize(cols.data());
        },
        [&] {
            std::vector<long> cols = dlib::max_cost_assignment(theirs);
            benchmark::DoNotOptimize(cols.data());
        });
}
BENCHMARK(BM_KmMaxMatch)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
#endif

/* ---------------------------------------------------------------- NMS */

#if defined(LPR_HAVE_OPENCV_DNN)
// The detector's top-K: 400 boxes sorted by score, clustered around a few
// plates. Ours: NmsBoxesQ12 on the Q12 records. Theirs: cv::dnn::NMSBoxes
// on the same boxes and scores (threshold 1228 / 4096).
void BM_NmsTopK(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<BoxRecord> boxes(400);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const int cx = 40 + 90 * static_cast<int>(rng() % 5), cy = 40 + 70 * static_cast<int>(rng() % 4);
        BoxRecord& b = boxes[i];
        b.x1 = cx - 30 + static_cast<int>(rng() % 9);
        b.y1 = cy - 10 + static_cast<int>(rng() % 5);
        b.x2 = cx + 30 + static_cast<int>(rng() % 9);
        b.y2 = cy + 10 + static_cast<int>(rng() % 5);
        b.score = 4095 - static_cast<int>(i) * 8;
        b.suppressed = 0;
    }
    std::vector<cv::Rect> rects;
    std::vector<float> scores;
    for (const BoxRecord& b : boxes) {
        rects.emplace_back(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
        scores.push_back(static_cast<float>(b.score) / 4096.0f);
    }
    std::vector<BoxRecord> work;
    std::vector<int> kept;
    SideBySide(
        state,
        [&] {
            work = boxes;
            NmsBoxesQ12(work.data(), static_cast<HI_U32>(work.size()), 1228);
            benchmark::DoNotOptimize(work.data());
        },
        [&] {
            cv::dnn::NMSBoxes(rects, scores, 0.0f, 1228.0f / 4096.0f, kept);
            benchmark::DoNotOptimize(kept.data());
        });
}
BENCHMARK(BM_NmsTopK)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
