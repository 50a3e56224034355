// The plate warp and the corner network's scaler beside OpenCV's bilinear
// warp and resize, on the same inputs in one run, one thread: each iteration
// times ours and then OpenCV's on every plane, and the counters give both
// times per call and their ratio (ours / OpenCV's).
//   build/native/bin/lpr_compare --benchmark_filter=Geometry
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <vector>

#include "mtcnn_image.h"
#include "sim_networks.h"
#include "warpaffine.h"

namespace {

using Clock = std::chrono::steady_clock;

// The crop of a 240-pixel plate as the pipeline cuts it: three planes of
// 126 rows of 288 bytes, 286 of them pixels.
constexpr int kCropW = 286, kCropH = 126, kCropStride = 288;

struct Crop {
    std::vector<unsigned char> data = std::vector<unsigned char>(size_t(kCropStride) * kCropH * 3);
    Crop() {
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 17 + (i >> 9) * 5) % 253);
    }
    unsigned char* plane(int k) { return data.data() + size_t(k) * kCropH * kCropStride; }
    cv::Mat mat(int k) { return cv::Mat(kCropH, kCropW, CV_8UC1, plane(k), kCropStride); }
};

// Accumulates both sides' times and reports them per call, with the ratio.
struct SideBySide {
    Clock::duration ours{}, theirs{};
    template <typename F>
    static Clock::duration time(F f) {
        const Clock::time_point t0 = Clock::now();
        f();
        return Clock::now() - t0;
    }
    void report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        const double o = std::chrono::duration<double, std::micro>(ours).count() / n;
        const double t = std::chrono::duration<double, std::micro>(theirs).count() / n;
        state.counters["ours_us"] = o;
        state.counters["opencv_us"] = t;
        state.counters["ours/opencv"] = t > 0 ? o / t : 0.0;
    }
};

// Crop -> 168 x 56 rectified plate, three planes: warp_plate_bilinear
// against cv::warpAffine (INTER_LINEAR; BORDER_TRANSPARENT, which like ours
// leaves the pixels that sample outside the crop) on each plane.
void BM_GeometryWarpPlate(benchmark::State& state) {
    cv::setNumThreads(1);
    Crop crop;
    std::vector<unsigned char> ours(size_t(3) * kPlateHeight * kPlateStride, 0);
    std::vector<unsigned char> theirs(ours.size(), 0);
    // A slightly rotated 240 x 76 plate in the middle of the crop.
    const double base[6] = {0.70, 0.03, -10.0, -0.02, 0.74, -22.0};
    const cv::Mat fwd(2, 3, CV_64F, const_cast<double*>(base));
    SideBySide sbs;
    for (auto _ : state) {
        sbs.ours += SideBySide::time([&] {
            double m[6];
            std::memcpy(m, base, sizeof m);  // inverted in place
            warp_plate_bilinear(m, ours.data(), kCropW, kCropH, crop.data.data(), kCropStride);
            benchmark::DoNotOptimize(ours.data());
        });
        sbs.theirs += SideBySide::time([&] {
            for (int k = 0; k < 3; ++k) {
                cv::Mat out(kPlateHeight, kPlateWidth, CV_8UC1, theirs.data() + size_t(k) * kPlateHeight * kPlateStride,
                            kPlateStride);
                cv::warpAffine(crop.mat(k), out, fwd, out.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
            }
            benchmark::DoNotOptimize(theirs.data());
        });
    }
    sbs.report(state);
}
BENCHMARK(BM_GeometryWarpPlate)->Unit(benchmark::kMicrosecond);

// Crop -> the corner network's 128 x 64 input, three planes: my_resize_image
// against cv::resize (INTER_LINEAR) on each plane.
void BM_GeometryResizeToCornerInput(benchmark::State& state) {
    cv::setNumThreads(1);
    Crop crop;
    const int dw = lprdemo::sim::kCornerWidth, dh = lprdemo::sim::kCornerHeight;
    std::vector<unsigned char> ours(size_t(dw) * dh * 3), theirs(ours.size());
    SideBySide sbs;
    for (auto _ : state) {
        sbs.ours += SideBySide::time([&] {
            my_resize_image(kCropW, kCropH, 3, crop.data.data(), kCropStride, dw, dh, 3, ours.data(), dw);
            benchmark::DoNotOptimize(ours.data());
        });
        sbs.theirs += SideBySide::time([&] {
            for (int k = 0; k < 3; ++k) {
                cv::Mat out(dh, dw, CV_8UC1, theirs.data() + size_t(k) * dw * dh, dw);
                cv::resize(crop.mat(k), out, out.size(), 0, 0, cv::INTER_LINEAR);
            }
            benchmark::DoNotOptimize(theirs.data());
        });
    }
    sbs.report(state);
}
BENCHMARK(BM_GeometryResizeToCornerInput)->Unit(benchmark::kMicrosecond);

} // namespace
