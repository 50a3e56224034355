// The plate library's CPU kernels, one benchmark each, on inputs of the
// sizes a frame gives them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <random>
#include <vector>

#include "mtcnn_box.h"
#include "nnie_lpr.h"
#include "plate_ocr.h"
#include "polygon_area.h"
#include "sim_networks.h"
#include "sort.h"
#include "ssd_software.h"
#include "warpaffine.h"

namespace {

using lprdemo::sim::DetBox;

/* ---------------------------------------------------------------- SSD decode */

// Decoder input of a 460 x 350 detector with four plates and a few hundred
// weaker candidates around them, as a trained detector answers.
struct SsdInput {
    std::vector<int32_t> loc, conf;
    SsdInput() {
        std::vector<DetBox> plates;
        // The boxes form a 2 x 2 grid: i % 2 picks the column and i / 2, an integer division, the
        // row. For i = 3 the box runs from (260, 230) to (320, 252), 60 x 22 pixels.
        for (int i = 0; i < 4; ++i) plates.push_back(DetBox{60.0f + 200 * (i % 2), 80.0f + 150 * (i / 2), 120.0f + 200 * (i % 2), 102.0f + 150 * (i / 2), 0.95f});
        lprdemo::sim::encode_detections(plates, 460, 350, &loc, &conf);
        // The fixed seed draws the same candidates in every run, so the work stays the same from
        // run to run.
        std::mt19937 rng(7);
        const size_t priors = conf.size() / 2;
        for (int k = 0; k < 400; ++k) {
            // A draw can hit the same prior twice, or one that encodes a plate. The later write
            // wins, so 400 is an upper bound on the weaker candidates.
            const size_t j = rng() % priors;
            const int32_t s = 700 + static_cast<int32_t>(rng() % 2800);
            // s lies in 700 to 3499 and the pair keeps a sum of 4096, the fixed-point 1.0. With s
            // = 700 the first score of the prior becomes 3396.
            conf[2 * j] = 4096 - s;
            conf[2 * j + 1] = s;
            for (int d = 0; d < 4; ++d) loc[4 * j + d] = static_cast<int32_t>(rng() % 4096) - 2048;
        }
    }
};

void BM_SsdDecode460x350(benchmark::State& state) {
    const SsdInput in;
    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    net.astSrc[0].u32Width = 460;
    net.astSrc[0].u32Height = 350;
    net.astSrc[0].u32Num = 1;
    net.astDst[0].u32Num = 1;
    SsdSoftwareParam param;
    std::memset(&param, 0, sizeof param);
    ssd_set_sfd_param(&param, &net);
    // Each of the top_k entries of a class takes 20 bytes, 4 for its score and 16 for its box. One
    // 4-byte count per class follows them.
    const size_t head = param.class_count * param.top_k * 20 + param.class_count * 4;
    // After the head come the copied confidences, the scratch space of the detection step and the
    // prior boxes of the six layers. All of them share one buffer, so a term missing here would
    // let the decode write past its end.
    size_t bytes = head + param.conf_copy_rows * param.conf_copy_classes * param.prior_count * 4 +
                   ssd_detection_scratch_bytes(&param);
    for (HI_U32 k = 0; k < 6; ++k) bytes += ssd_prior_box_bytes(&param, k);
    // Words instead of bytes give the buffer the alignment that the 32-bit pointers below need.
    // The extra word covers the remainder that bytes / 4 drops.
    std::vector<uint32_t> assist(bytes / 4 + 1);
    uint8_t* base = reinterpret_cast<uint8_t*>(assist.data());
    HI_S32* scores = reinterpret_cast<HI_S32*>(base);
    HI_S32* boxes = reinterpret_cast<HI_S32*>(base + param.class_count * param.top_k * 4);
    HI_U32* counts = reinterpret_cast<HI_U32*>(base + param.class_count * param.top_k * 20);
    HI_S32* prior_base = reinterpret_cast<HI_S32*>(base + head);
    std::vector<SVP_SAMPLE_BOX_S> out(SVP_SAMPLE_MAX_RESULT_BOXES);
    // The height, 350, comes before the width, 460, the reverse of the order used for the source
    // blob.
    SVP_SAMPLE_BOX_RESULT_INFO_S result{350, 460, out.data()};
    std::vector<int32_t> loc = in.loc, conf = in.conf;
    HI_U32 count = 0;
    for (auto _ : state) {
        param.out_data[0] = loc.data();
        param.out_data[1] = conf.data();
        // The same scores, boxes and counts buffers go to both calls, so the order matters: the
        // second call turns what the first one left there into the result boxes.
        ssd_run_result(&param, scores, boxes, counts, prior_base);
        ssd_get_result_boxes(&param, scores, boxes, counts, &result, &count);
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::to_string(param.prior_count) + " priors, " + std::to_string(count) + " boxes");
}
BENCHMARK(BM_SsdDecode460x350)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------------- corner network input */

// A plate crop of a 240-pixel plate (286 x 126, stride 288) into the corner
// network's 128 x 64 input.
void BM_ResizeCropToCornerInput(benchmark::State& state) {
    // Each row has 286 pixels and 2 bytes of padding, so the resize has to step by ss and not by
    // sw.
    const int sw = 286, sh = 126, ss = 288, dw = lprdemo::sim::kCornerWidth, dh = lprdemo::sim::kCornerHeight;
    std::vector<unsigned char> src(static_cast<size_t>(ss) * sh * 3), dst(static_cast<size_t>(dw) * dh * 3);
    // The pattern is fixed and shifts from row to row: byte 0 of the second row is 288 * 31 % 251
    // = 143, not 0 again.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 31 % 251);
    for (auto _ : state) {
        my_resize_image(sw, sh, 3, src.data(), ss, dw, dh, 3, dst.data(), dw);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ResizeCropToCornerInput)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------------- rectification */

void BM_WarpPlateBilinear(benchmark::State& state) {
    const int sw = 286, sh = 126, ss = 288;
    // The plate is 168 pixels wide, and each of its rows takes 176 bytes, the next multiple of 16.
    std::vector<unsigned char> src(static_cast<size_t>(ss) * sh * 3), dst(3 * 56 * 176);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 17 % 253);
    // A slightly rotated 240 x 76 plate in the middle of the crop.
    const double base[6] = {0.70, 0.03, -10.0, -0.02, 0.74, -22.0};
    // The matrix is restored inside the loop. If it were set once before it, the second iteration
    // would start from the inverse that the first one left behind.
    for (auto _ : state) {
        double m[6];
        std::memcpy(m, base, sizeof m);  // the warp inverts its transform in place
        warp_plate_bilinear(m, dst.data(), sw, sh, src.data(), ss);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_WarpPlateBilinear)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------------- character decode */

void BM_PlateOcrDecode(benchmark::State& state) {
    std::vector<lprdemo::sim::ReadChar> chars;
    // Seven characters share the width evenly: the centre of character k is (k + 0.5) / 7, so k =
    // 3 sits at 0.5. The first has class 35, the others 11 to 16.
    for (int k = 0; k < 7; ++k)
        chars.push_back(lprdemo::sim::ReadChar{k == 0 ? 35 : 10 + k, (k + 0.5f) / 7, 0.5f, 0.1f, 0.65f, 0.95f});
    const std::vector<std::vector<int32_t>> dense = lprdemo::sim::encode_characters(chars, 72);
    const std::array<int, 4> chn = lprdemo::sim::reader_blob_channels(72);
    // Row length in 32-bit words after rounding the bytes up to a multiple of 16. A grid 21 cells
    // wide would need 84 bytes, which become 96, or 24 words.
    const uint32_t words = (lprdemo::sim::kGridWidth * 4 + 15) / 16 * 4;
    std::vector<std::vector<int32_t>> mem(4);
    SVP_BLOB_S blobs[4];
    for (size_t b = 0; b < 4; ++b) {
        // The encoder's rows are dense and the blob's rows are padded, so the values are copied a
        // row at a time and the padding stays zero.
        mem[b].assign(static_cast<size_t>(chn[b]) * lprdemo::sim::kGridHeight * words, 0);
        for (size_t row = 0; row < static_cast<size_t>(chn[b]) * lprdemo::sim::kGridHeight; ++row)
            std::memcpy(&mem[b][row * words], &dense[b][row * lprdemo::sim::kGridWidth], lprdemo::sim::kGridWidth * 4);
        std::memset(&blobs[b], 0, sizeof blobs[b]);
        blobs[b].enType = SVP_BLOB_TYPE_S32;
        blobs[b].u32Stride = words * 4;
        // The blob only points into mem[b], so mem must neither be resized nor go away while the
        // decoder runs.
        blobs[b].u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(mem[b].data()));
        blobs[b].u32Num = 1;
        blobs[b].u32Width = lprdemo::sim::kGridWidth;
        blobs[b].u32Height = lprdemo::sim::kGridHeight;
        blobs[b].u32Chn = static_cast<HI_U32>(chn[b]);
    }
    // This blob carries the plate's dimensions only; its addresses stay zero from the memset.
    SVP_BLOB_S plate;
    std::memset(&plate, 0, sizeof plate);
    plate.enType = SVP_BLOB_TYPE_U8;
    plate.u32Width = 168;
    plate.u32Height = 56;
    plate.u32Stride = 176;
    plate.u32Chn = 3;
    plate.u32Num = 1;
    PlateResult rec;
    // Text still buffered must reach the real stdout before descriptor 1 is switched, or it would
    // end up in /dev/null.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO), null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);  // the decoder's count line
    for (auto _ : state) {
        // Clearing the record each time means that the check after the loop sees the last decode
        // alone.
        std::memset(&rec, 0, sizeof rec);
        plate_ocr_decode(blobs, 4, &plate, &rec, 0);
        benchmark::DoNotOptimize(rec.char_count);
    }
    // The decoder's buffered lines are flushed while descriptor 1 still points to /dev/null. After
    // the dup2 they would show up in the benchmark's report.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null_fd);
    if (rec.char_count != 7) state.SkipWithError("the plate did not decode to seven characters");
}
BENCHMARK(BM_PlateOcrDecode)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------------- tracker assignment */

void BM_KmMaxMatch(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    Matrix<int> m(n, n);
    std::mt19937 rng(11);
    // Scores run from 0 to 100. The generator restarts from its seed for each size, so a given
    // size has the same matrix in every run.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) m(i, j) = static_cast<int>(rng() % 101);
    for (auto _ : state) {
        std::vector<long> cols = km_max_match(m);
        benchmark::DoNotOptimize(cols.data());
    }
}
BENCHMARK(BM_KmMaxMatch)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

/* ---------------------------------------------------------------- region overlap */

void BM_PolygonIntersectArea8x4(benchmark::State& state) {
    // An octagon-like detection region and a plate box overlapping its edge.
    const PolygonS16 region{8, {{200, 100}, {900, 60}, {1500, 200}, {1800, 600}, {1600, 1000}, {900, 1060}, {300, 900}, {100, 500}}};
    // The box is 260 x 86, and the region's edge from (1500, 200) to (1800, 600) cuts off its
    // upper right corner. The edge crosses the box at (1725, 500) and near (1760, 546.7), so about
    // 817 of its 22360 square units lie outside.
    const PolygonS16 box{4, {{1500, 500}, {1760, 500}, {1760, 586}, {1500, 586}}};
    for (auto _ : state) benchmark::DoNotOptimize(PolygonIntersectArea(region, box));
}
BENCHMARK(BM_PolygonIntersectArea8x4)->Unit(benchmark::kNanosecond);

/* ---------------------------------------------------------------- report filter */

// Four readings of plates that stay in view, with an exclusion region and a
// detection region set: every test of the filter runs for every reading.
void BM_FilterReports(benchmark::State& state) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO), null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);  // the recogniser's construction line
    {
        // The recogniser lives in an inner block, so it is built and destroyed while stdout is
        // redirected. It is kept across iterations and sees the same four track ids again each
        // time.
        NNIE_LicensePlateRecognition rec;
        RegionPolygon detect{4, {{500, 500}, {9500, 500}, {9500, 9500}, {500, 9500}}};
        ExcludeRegionSet exclude;
        std::memset(&exclude, 0, sizeof exclude);
        exclude.count = 1;
        exclude.polygons[0] = RegionPolygon{4, {{0, 0}, {2000, 0}, {2000, 1500}, {0, 1500}}};
        rec.SetDetectRegion(&detect);
        rec.SetExcludeRegions(&exclude);
        std::list<PlateResult> frame;
        for (int i = 0; i < 4; ++i) {
            PlateResult p;
            std::memset(&p, 0, sizeof p);
            std::snprintf(p.text, sizeof p.text, "A1234%d", i);
            p.char_count = 6;
            p.x = 300 + 400 * i;
            p.y = 500;
            p.w = 240;
            p.h = 80;
            p.track_id = static_cast<uint32_t>(i + 1);
            frame.push_back(p);
        }
        std::list<PlateResult> list;
        for (auto _ : state) {
            // The filter works on the list it is given, so each iteration starts from a fresh copy
            // of the readings. The copy is part of the measured time.
            list = frame;
            rec.FilterReports(list);
            benchmark::DoNotOptimize(list.front().report);
        }
    }
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(null_fd);
}
BENCHMARK(BM_FilterReports)->Unit(benchmark::kMicrosecond);

} // namespace
