// The frame services of libvexonnie side by side with OpenCV, one thread
// each, on the same 1920 x 1080 frame the plate pipeline converts:
//   - yuv2rgb3 (YVU420SP to blue, green and red planes) against
//     cv::cvtColorTwoPlane(COLOR_YUV2BGR_NV21) followed by cv::split into
//     planes: the two conversions differ on purpose (ours is full-range
//     BT.601, OpenCV's video range), so only the time is compared;
//   - resize_blob from the frame's planes to the detector's 460 x 350 input
//     against cv::resize(INTER_LINEAR) on each plane.
// Every iteration runs both, one after the other, so that a change of the
// machine's speed touches both; the counters give the median time of each
// and the ratio ours/theirs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "svp_platform.h"
#include "vexonnie.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;       // the camera frame
constexpr uint32_t kDetW = 460, kDetH = 350;   // the plate detector's input
constexpr uint32_t kDetStride = 464;           // its width aligned to 16

uint8_t* mmz(uint64_t* phys, uint32_t bytes) {
    HI_VOID* virt = nullptr;
    if (HI_MPI_SYS_MmzAlloc(phys, &virt, nullptr, nullptr, bytes) != 0) {
        std::fprintf(stderr, "compare_frame: no MMZ for %u bytes\n", bytes);
        std::abort();
    }
    return static_cast<uint8_t*>(virt);
}

hiSVP_BLOB_S planes_blob(uint64_t phys, uint8_t* virt, uint32_t w, uint32_t h, uint32_t stride) {
    hiSVP_BLOB_S b{};
    b.enType = SVP_BLOB_TYPE_U8;
    b.u32Num = 1;
    b.u32Chn = 3;
    b.u32Width = w;
    b.u32Height = h;
    b.u32Stride = stride;
    b.u64PhyAddr = phys;
    b.u64VirAddr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(virt));
    return b;
}

// The frame (pseudo-random YVU420SP), its three planes and the detector input, in MMZ.
struct Buffers {
    Img_Frame frame{};
    uint8_t* yuv = nullptr;
    uint8_t* planes = nullptr;
    uint8_t* det = nullptr;
    hiSVP_BLOB_S frame_blob{}, det_blob{};

    Buffers() {
        uint64_t p_yuv = 0, p_planes = 0, p_det = 0;
        yuv = mmz(&p_yuv, kW * kH * 3 / 2);
        planes = mmz(&p_planes, kW * kH * 3);
        det = mmz(&p_det, kDetStride * kDetH * 3);
        uint32_t s = 12345;
        for (uint32_t i = 0; i < kW * kH * 3 / 2; ++i) {
            s = s * 1103515245u + 12345u;
            yuv[i] = static_cast<uint8_t>(s >> 23);
        }
        frame.width = kW;
        frame.height = kH;
        frame.stride = kW;
        frame.pixel_format = IMG_FRAME_FMT_YVU420SP;
        frame.phy_addr[0] = p_yuv;
        frame.phy_addr[1] = p_yuv + kW * kH;
        frame.vir_addr[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(yuv));
        frame.vir_addr[1] = frame.vir_addr[0] + kW * kH;
        frame_blob = planes_blob(p_planes, planes, kW, kH, kW);
        det_blob = planes_blob(p_det, det, kDetW, kDetH, kDetStride);
        if (yuv2rgb3(&frame, &frame_blob) != 0) {
            std::fprintf(stderr, "compare_frame: yuv2rgb3 refused the frame\n");
            std::abort();
        }
    }
};

Buffers& buffers() {
    static Buffers* b = new Buffers();
    return *b;
}

double seconds_of(void (*fn)(Buffers&), Buffers& b) {
    const auto t0 = std::chrono::steady_clock::now();
    fn(b);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Runs ours and theirs in turn every iteration and reports both medians and their ratio.
void side_by_side(benchmark::State& state, void (*ours)(Buffers&), void (*theirs)(Buffers&)) {
    cv::setNumThreads(1);
    Buffers& b = buffers();
    std::vector<double> t_ours, t_theirs;
    for (auto _ : state) {
        t_ours.push_back(seconds_of(ours, b));
        t_theirs.push_back(seconds_of(theirs, b));
    }
    const double mo = median(t_ours), mt = median(t_theirs);
    state.counters["ours_ms"] = mo * 1e3;
    state.counters["theirs_ms"] = mt * 1e3;
    state.counters["ours/theirs"] = mt > 0 ? mo / mt : 0.0;
}

void ours_convert(Buffers& b) {
    benchmark::DoNotOptimize(yuv2rgb3(&b.frame, &b.frame_blob));
    benchmark::ClobberMemory();
}

void opencv_convert(Buffers& b) {
    const cv::Mat y(kH, kW, CV_8UC1, b.yuv, kW);
    const cv::Mat vu(kH / 2, kW / 2, CV_8UC2, b.yuv + kW * kH, kW);
    static cv::Mat bgr;  // kept between calls, like our destination blob
    cv::cvtColorTwoPlane(y, vu, bgr, cv::COLOR_YUV2BGR_NV21);
    cv::Mat out[3];
    for (int k = 0; k < 3; ++k) out[k] = cv::Mat(kH, kW, CV_8UC1, b.planes + k * kW * kH, kW);
    cv::split(bgr, out);
    benchmark::ClobberMemory();
}

void ours_resize(Buffers& b) {
    benchmark::DoNotOptimize(resize_blob(&b.frame_blob, &b.det_blob));
    benchmark::ClobberMemory();
}

void opencv_resize(Buffers& b) {
    for (uint32_t k = 0; k < 3; ++k) {
        const cv::Mat src(kH, kW, CV_8UC1, b.planes + k * kW * kH, kW);
        cv::Mat dst(kDetH, kDetW, CV_8UC1, b.det + k * kDetStride * kDetH, kDetStride);
        cv::resize(src, dst, dst.size(), 0, 0, cv::INTER_LINEAR);
    }
    benchmark::ClobberMemory();
}

void BM_CompareYuv2Rgb3VsCvtColorSplit(benchmark::State& state) { side_by_side(state, ours_convert, opencv_convert); }
BENCHMARK(BM_CompareYuv2Rgb3VsCvtColorSplit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CompareResizeBlobVsCvResize(benchmark::State& state) { side_by_side(state, ours_resize, opencv_resize); }
BENCHMARK(BM_CompareResizeBlobVsCvResize)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
