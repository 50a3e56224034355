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
#include <opencv2/dnn/all_layers.hpp>
#endif
#if defined(LPR_HAVE_DLIB)
#include <dlib/optimization/max_cost_assignment.h>
#endif

#include "detectionCom.h"
#include "plate_color.h"
#include "sim_networks.h"
#include "sort.h"
#include "ssd_software.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times ours() and theirs() alternately in one benchmark loop and reports
// both per call and their ratio.
template <class Ours, class Theirs>
void SideBySide(benchmark::State& state, Ours ours, Theirs theirs) {
    // This setting holds for the whole process, not just for this benchmark.
    cv::setNumThreads(1);
    double ours_s = 0, theirs_s = 0;
    // Both sides run in every iteration, so a change in the machine's speed affects both. The time
    // that the benchmark library itself prints is therefore the sum of the two; the separate
    // figures are in the counters.
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        ours();
        // One reading of the clock ends our interval and starts theirs, so no time between the two
        // is lost or counted twice.
        const Clock::time_point t1 = Clock::now();
        theirs();
        const Clock::time_point t2 = Clock::now();
        ours_s += std::chrono::duration<double>(t1 - t0).count();
        theirs_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // The counters are means, not medians: 0.02 s against 0.04 s over 1000 iterations gives 20 us,
    // 40 us and a ratio of 0.5.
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
    // Three planes of 176 x 56 bytes, one after the other. The 8 padding bytes at the end of each
    // row keep the value 0.
    std::vector<uint8_t> data = std::vector<uint8_t>(3u * kStride * kH);
    PlatePlanes() {
        std::mt19937 rng(5);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // Ink forms vertical bars 6 pixels wide, one every 24 pixels, in rows 11 to 45.
                // The first covers x = 6 to 11 and the last x = 150 to 155, seven in all.
                const bool ink = (x / 6) % 4 == 1 && y > 10 && y < 46;
                // The noise is drawn for ink pixels too, though they don't use it, so the noise of
                // the background doesn't depend on where the bars are.
                const int n = static_cast<int>(rng() % 31) - 15;
                // With n from -15 to 15 the background stays within 155 to 185 for blue, 45 to 75
                // for green and 13 to 27 for red. The casts to a byte below therefore never wrap.
                const int b = ink ? 240 : 170 + n, g = ink ? 240 : 60 + n, r = ink ? 235 : 20 + n / 2;
                data[static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(b);
                data[static_cast<size_t>(kStride) * kH + static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(g);
                data[2u * kStride * kH + static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(r);
            }
        }
    }
    // Plane 0 is blue, 1 is green and 2 is red.
    const uint8_t* plane(int k) const { return data.data() + static_cast<size_t>(k) * kStride * kH; }
};

// Ours: RGB2HSV of every pixel of the three planes, a row at a time. Theirs: the planes
// merged into interleaved pixels, then cvtColor to HSV.
void BM_PlateHsv(benchmark::State& state) {
    const PlatePlanes p;
    std::vector<HSV> out(static_cast<size_t>(PlatePlanes::kW) * PlatePlanes::kH);
    std::vector<cv::Mat> planes;
    // These matrices wrap the planes without copying them, so p must outlive them. The const_cast
    // is needed because the constructor takes a mutable pointer; cv::merge only reads its inputs.
    for (int k = 0; k < 3; ++k)
        planes.emplace_back(PlatePlanes::kH, PlatePlanes::kW, CV_8UC1, const_cast<uint8_t*>(p.plane(k)),
                            static_cast<size_t>(PlatePlanes::kStride));
    // Both live outside the timed code, so OpenCV allocates them in the first iteration and reuses
    // them afterwards.
    cv::Mat bgr, hsv;
    SideBySide(
        state,
        [&] {
            for (int y = 0; y < PlatePlanes::kH; ++y) {
                const size_t row = static_cast<size_t>(y) * PlatePlanes::kStride;
                // The row function takes red first, hence the planes in the order 2, 1, 0. The
                // input steps by the stride of 176, while the output is packed at 168 entries a
                // row.
                RGB2HSVRow(p.plane(2) + row, p.plane(1) + row, p.plane(0) + row, 1, PlatePlanes::kW,
                           out.data() + static_cast<size_t>(y) * PlatePlanes::kW);
            }
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            // The merge counts towards OpenCV's time, since cvtColor needs interleaved pixels for
            // this conversion.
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
    // dlib's solver needs a square matrix of an integer type, and this one meets both conditions.
    dlib::matrix<int> theirs(n, n);
    std::mt19937 rng(11);
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j) {
            // One draw goes into both matrices, so both solvers get the same problem.
            const int v = static_cast<int>(rng() % 101);
            ours(static_cast<size_t>(i), static_cast<size_t>(j)) = v;
            theirs(i, j) = v;
        }
    SideBySide(
        state,
        [&] {
            // Both sides build and return a new vector in each call, and that allocation is timed
            // for both. The assignments aren't compared, as equal totals can come from different
            // columns.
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
        // The centres are 90 apart in x and 70 in y, which gives 20 possible clusters. The jitter
        // below is small enough that boxes of different clusters never touch, while two boxes of
        // one cluster always overlap by about half or more. At a threshold near 0.3, OpenCV thus
        // keeps one box per occupied cluster, at most 20.
        const int cx = 40 + 90 * static_cast<int>(rng() % 5), cy = 40 + 70 * static_cast<int>(rng() % 4);
        BoxRecord& b = boxes[i];
        b.x1 = cx - 30 + static_cast<int>(rng() % 9);
        b.y1 = cy - 10 + static_cast<int>(rng() % 5);
        b.x2 = cx + 30 + static_cast<int>(rng() % 9);
        b.y2 = cy + 10 + static_cast<int>(rng() % 5);
        // Scores fall by 8 per box from 4095 to 903 at i = 399, so the records are already sorted,
        // without ties, and all scores are positive.
        b.score = 4095 - static_cast<int>(i) * 8;
        b.suppressed = 0;
    }
    std::vector<cv::Rect> rects;
    std::vector<float> scores;
    for (const BoxRecord& b : boxes) {
        // cv::Rect takes a width and a height, not a second corner.
        rects.emplace_back(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
        scores.push_back(static_cast<float>(b.score) / 4096.0f);
    }
    std::vector<BoxRecord> work;
    std::vector<int> kept;
    SideBySide(
        state,
        [&] {
            // The suppression works on the records it is given, so each iteration needs a copy
            // with the flags back at 0. The copy is included in our time.
            work = boxes;
            NmsBoxesQ12(work.data(), static_cast<HI_U32>(work.size()), 1228);
            benchmark::DoNotOptimize(work.data());
        },
        [&] {
            // A score threshold of 0 drops nothing here, because the lowest score is 903 / 4096,
            // about 0.22.
            cv::dnn::NMSBoxes(rects, scores, 0.0f, 1228.0f / 4096.0f, kept);
            benchmark::DoNotOptimize(kept.data());
        });
}
BENCHMARK(BM_NmsTopK)->Unit(benchmark::kMicrosecond);
#endif

/* ---------------------------------------------------------------- SSD detection output */

#if defined(LPR_HAVE_OPENCV_DNN)
// The 460 x 350 detector's outputs for four plates and 400 weaker
// candidates. Ours: the decode of a frame (cached priors, detection output,
// result boxes). Theirs: OpenCV's DetectionOutput layer on the same values
// as floats (deltas and scores / 4096, priors normalised with variances
// 0.1 and 0.2), top-K 400, keep-top-K 100, the same thresholds.
void BM_SsdDetectionOutput(benchmark::State& state) {
    using lprdemo::sim::DetBox;
    std::vector<DetBox> plates;
    for (int i = 0; i < 4; ++i)
        plates.push_back(DetBox{60.0f + 200 * static_cast<float>(i % 2), 80.0f + 150 * static_cast<float>(i / 2),
                                120.0f + 200 * static_cast<float>(i % 2), 102.0f + 150 * static_cast<float>(i / 2),
                                0.95f});
    std::vector<int32_t> loc, conf;
    lprdemo::sim::encode_detections(plates, 460, 350, &loc, &conf);
    std::mt19937 rng(7);
    const size_t priors = conf.size() / 2;
    // The weakest candidate scores 700 / 4096, about 0.17, which is above the confidence threshold
    // of 600 / 4096, about 0.15. Every candidate therefore goes on to the sorting and suppression
    // steps.
    for (int k = 0; k < 400; ++k) {
        const size_t j = rng() % priors;
        const int32_t sc = 700 + static_cast<int32_t>(rng() % 2800);
        conf[2 * j] = 4096 - sc;
        conf[2 * j + 1] = sc;
        for (int d = 0; d < 4; ++d) loc[4 * j + d] = static_cast<int32_t>(rng() % 4096) - 2048;
    }

    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    net.astSrc[0].u32Width = 460;
    net.astSrc[0].u32Height = 350;
    net.astSrc[0].u32Num = 1;
    SsdSoftwareParam param;
    ssd_set_sfd_param(&param, &net);
    const size_t head = param.class_count * param.top_k * 20 + param.class_count * 4;
    size_t bytes = head + param.conf_copy_rows * param.conf_copy_classes * param.prior_count * 4 +
                   ssd_detection_scratch_bytes(&param);
    for (HI_U32 k = 0; k < 6; ++k) bytes += ssd_prior_box_bytes(&param, k);
    std::vector<uint32_t> assist(bytes / 4 + 1);
    uint8_t* base = reinterpret_cast<uint8_t*>(assist.data());
    HI_S32* scores = reinterpret_cast<HI_S32*>(base);
    HI_S32* boxes = reinterpret_cast<HI_S32*>(base + param.class_count * param.top_k * 4);
    HI_U32* counts = reinterpret_cast<HI_U32*>(base + param.class_count * param.top_k * 20);
    std::vector<SVP_SAMPLE_BOX_S> out(SVP_SAMPLE_MAX_RESULT_BOXES);
    SVP_SAMPLE_BOX_RESULT_INFO_S result{350, 460, out.data()};
    // The cache must start zeroed. Fetching its blocks here, before the loop, keeps the
    // computation of the priors out of the timed part.
    SsdPriorCache cache = {};
    HI_S32* const* blocks = ssd_prior_cache_blocks(&cache, &param);

    // The same priors, normalised, then their variances, for OpenCV.
    const int n = static_cast<int>(priors);
    // Dividing by 4096 turns the fixed-point values into floats: 4096 becomes 1.0 and a delta of
    // -2048 becomes -0.5.
    cv::Mat locF(1, 4 * n, CV_32F), confF(1, 2 * n, CV_32F);
    for (int i = 0; i < 4 * n; ++i) locF.at<float>(0, i) = static_cast<float>(loc[static_cast<size_t>(i)]) / 4096.0f;
    for (int i = 0; i < 2 * n; ++i) confF.at<float>(0, i) = static_cast<float>(conf[static_cast<size_t>(i)]) / 4096.0f;
    // The layer expects two rows of 4 * n values, the prior boxes in the first and their variances
    // in the second.
    const int shape3[3] = {1, 2, 4 * n};
    cv::Mat priorF(3, shape3, CV_32F);
    float* pb = priorF.ptr<float>();
    // Runs on across all six layers, so that the priors keep the order of the locations and
    // scores. The layer counts must add up to n, which is what priorF was sized for.
    int at = 0;
    for (int l = 0; l < 6; ++l) {
        // Each cell of a feature map has two priors.
        const int count = static_cast<int>(param.fm_width[l] * param.fm_height[l] * 2);
        for (int d = 0; d < count; ++d, ++at) {
            const HI_S32* b = blocks[l] + 4 * d;
            // The cached corners are in pixels of the 460 x 350 input; x is divided by the width
            // and y by the height.
            pb[4 * at + 0] = static_cast<float>(b[0]) / 460.0f;
            pb[4 * at + 1] = static_cast<float>(b[1]) / 350.0f;
            pb[4 * at + 2] = static_cast<float>(b[2]) / 460.0f;
            pb[4 * at + 3] = static_cast<float>(b[3]) / 350.0f;
            const float var[4] = {0.1f, 0.1f, 0.2f, 0.2f};
            // The offset 4 * n skips the first row, so the variances land in the second one.
            for (int v = 0; v < 4; ++v) pb[4 * n + 4 * at + v] = var[v];
        }
    }
    cv::dnn::LayerParams lp;
    lp.set("num_classes", 2);
    lp.set("share_location", true);
    // Class 0, the first score of each pair, is the background and yields no boxes.
    lp.set("background_label_id", 0);
    lp.set("nms_threshold", 1228.0f / 4096.0f);
    lp.set("top_k", 400);
    lp.set("keep_top_k", 100);
    lp.set("confidence_threshold", 600.0f / 4096.0f);
    lp.set("code_type", "CENTER_SIZE");
    cv::Ptr<cv::dnn::DetectionOutputLayer> layer = cv::dnn::DetectionOutputLayer::create(lp);
    // Up to 100 detections, the keep_top_k above, of seven values each: image, label, confidence
    // and four corners.
    const int shape4[4] = {1, 1, 100, 7};
    std::vector<cv::Mat> inputs = {locF, confF, priorF}, outputs = {cv::Mat(4, shape4, CV_32F)}, internals;
    // These wrappers refer to the vectors and don't copy them, so the vectors must stay in place
    // until the last forward. The layer has to be finalized before its first forward.
    const cv::_InputArray in(inputs);
    const cv::_OutputArray outs(outputs), inner(internals);
    layer->finalize(in, outs);

    HI_U32 count = 0;
    SideBySide(
        state,
        [&] {
            param.out_data[0] = loc.data();
            param.out_data[1] = conf.data();
            SVP_DST_BLOB_S* dst = net.astDst;
            // Blob 0 holds the locations and blob 1 the scores, each described as a single row
            // whose stride is in bytes. Setting this up is timed as well, but it's only a few
            // stores.
            for (int b = 0; b < 2; ++b) {
                dst[b].u32Num = 1;
                dst[b].u32Chn = 1;
                dst[b].u32Height = 1;
                dst[b].u32Width = static_cast<HI_U32>(b == 0 ? loc.size() : conf.size());
                dst[b].u32Stride = dst[b].u32Width * 4;
                dst[b].u64VirAddr = reinterpret_cast<uintptr_t>(b == 0 ? loc.data() : conf.data());
            }
            net.pvSsdAssist = base;
            ssd_get_result_cached(&net, &param, &cache, &result, &count);
            benchmark::DoNotOptimize(count);
        },
        [&] {
            layer->forward(in, outs, inner);
            benchmark::DoNotOptimize(outputs[0].data);
        });
    // The priors that OpenCV uses were copied into priorF, so nothing needs the cached blocks
    // after the loop.
    ssd_prior_cache_release(&cache);
    (void)scores;
    (void)boxes;
    (void)counts;
    // The count is the one from our decode; OpenCV's number of detections isn't reported.
    state.SetLabel(std::to_string(count) + " boxes");
}
BENCHMARK(BM_SsdDetectionOutput)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
