/*
 * Test encoder for the character reader's region output: the inverse of the
 * region decoding, written from the output's description (entry planes per
 * anchor, Q12 values, logistic on x, y and objectness, exponential sizes over
 * the two anchors, raw class scores, the blob order 0, 2, 1, 3), not from the
 * decoder. Wanted characters become the four S32 destination blobs.
 */
#ifndef OCR_REGION_ENCODER_H
#define OCR_REGION_ENCODER_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "svp_platform.h"

namespace ocr_test {

/* Anchor sizes (width, height) in grid cells of the character reader. */
const double kAnchors[2][2] = {{2.5466, 3.7863}, {2.2967, 3.3348}};

/* Raw objectness that the logistic turns into exactly 1.0: the fixed-point
 * exponential of -7 x 65536 / 4096 = -112 is a product with an exact 0 entry. */
const int32_t kObjOneRaw = 7 * 65536;

inline int32_t Q12(double v)
{
    return static_cast<int32_t>(std::lround(v * 4096.0));
}

inline int32_t Logit(double p)
{
    return Q12(std::log(p / (1.0 - p)));
}

struct WantedChar {
    int cls;
    double x, y, w, h;    /* centre and size, fractions of the plate */
    int anchor = 0;
    double obj = 0.95;    /* objectness after the logistic */
    double score = 0.99;  /* raw class score; probability = obj * score */
};

/* Blob records plus the memory they point at. */
struct EncodedOutput {
    std::vector<std::vector<uint32_t>> memory;
    std::vector<SVP_BLOB_S> blobs;
    SVP_BLOB_S plate;
};

class RegionEncoder {
public:
    /* Planes are split over the four blobs by chn (per blob index 0..3); by
     * default unevenly, so that no blob boundary falls on an anchor boundary. */
    RegionEncoder(int gridW, int gridH, int classes) : w_(gridW), h_(gridH), classes_(classes)
    {
        const int total = Planes();
        chn_ = {total / 4 + 1, total / 4 + 2, total / 4 - 1, 0};
        chn_[3] = total - chn_[0] - chn_[1] - chn_[2];
        raw_.assign(static_cast<size_t>(total) * w_ * h_, 0);
    }

    int Planes() const { return 2 * (classes_ + 5); }
    void SetChannels(std::array<int, 4> chn) { chn_ = chn; }
    /* Extra rows and columns of blobs 1 to 3 beyond the grid (blob 0 sets it). */
    void SetPadding(int rows, int cols) { padRows_ = rows; padCols_ = cols; }

    /* Raw Q12 value of entry e (0..3 box, 4 objectness, 5 + j class j) of a cell. */
    int32_t& Raw(int anchor, int entry, int row, int col)
    {
        const int plane = anchor * (classes_ + 5) + entry;
        return raw_[(static_cast<size_t>(plane) * h_ + row) * w_ + col];
    }

    /* Every cell's objectness (default raw 0: exactly 0.5 after the logistic). */
    void FillObjectness(int32_t raw)
    {
        for (int a = 0; a < 2; ++a)
            for (int r = 0; r < h_; ++r)
                for (int c = 0; c < w_; ++c) Raw(a, 4, r, c) = raw;
    }

    void Put(const WantedChar& ch)
    {
        const double gx = ch.x * w_;
        const double gy = ch.y * h_;
        const int col = std::min(static_cast<int>(std::floor(gx)), w_ - 1);
        const int row = std::min(static_cast<int>(std::floor(gy)), h_ - 1);
        const int a = ch.anchor;
        Raw(a, 0, row, col) = Logit(Clamp(gx - col));
        Raw(a, 1, row, col) = Logit(Clamp(gy - row));
        Raw(a, 2, row, col) = Q12(std::log(ch.w * w_ / kAnchors[a][0]));
        Raw(a, 3, row, col) = Q12(std::log(ch.h * h_ / kAnchors[a][1]));
        Raw(a, 4, row, col) = ch.obj >= 1.0 ? kObjOneRaw : Logit(ch.obj);
        Raw(a, 5 + ch.cls, row, col) = Q12(ch.score);
    }

    /* The output planes go, in order, to blob 0, blob 2, blob 1 and blob 3. */
    EncodedOutput Build() const
    {
        EncodedOutput out;
        out.memory.resize(4);
        out.blobs.resize(4);
        const int order[4] = {0, 2, 1, 3};
        int first[4];
        int next = 0;
        for (int k = 0; k < 4; ++k) {
            first[order[k]] = next;
            next += chn_[order[k]];
        }
        for (int b = 0; b < 4; ++b) {
            const int rows = h_ + (b == 0 ? 0 : padRows_);
            const int cols = w_ + (b == 0 ? 0 : padCols_);
            const int strideWords = (cols * 4 + 15) / 16 * 4;
            std::vector<uint32_t>& mem = out.memory[b];
            /* Filler a wrong read would turn into huge values. */
            mem.assign(static_cast<size_t>(std::max(chn_[b], 1)) * rows * strideWords, 0x7FFFFFF0u);
            for (int c = 0; c < chn_[b]; ++c) {
                const int plane = first[b] + c;
                for (int r = 0; r < h_; ++r)
                    for (int x = 0; x < w_; ++x)
                        mem[(static_cast<size_t>(c) * rows + r) * strideWords + x] =
                            static_cast<uint32_t>(raw_[(static_cast<size_t>(plane) * h_ + r) * w_ + x]);
            }
            SVP_BLOB_S& blob = out.blobs[b];
            blob = SVP_BLOB_S();
            blob.enType = SVP_BLOB_TYPE_S32;
            blob.u32Stride = static_cast<HI_U32>(strideWords * 4);
            blob.u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(mem.data()));
            blob.u32Num = 1;
            blob.u32Width = static_cast<HI_U32>(cols);
            blob.u32Height = static_cast<HI_U32>(rows);
            blob.u32Chn = static_cast<HI_U32>(chn_[b]);
        }
        out.plate = SVP_BLOB_S();
        out.plate.enType = SVP_BLOB_TYPE_U8;
        out.plate.u32Stride = 176;
        out.plate.u32Num = 1;
        out.plate.u32Width = 168;
        out.plate.u32Height = 56;
        out.plate.u32Chn = 3;
        return out;
    }

private:
    static double Clamp(double t) { return std::min(std::max(t, 0.002), 0.998); }

    int w_, h_, classes_;
    std::array<int, 4> chn_;
    int padRows_ = 0, padCols_ = 0;
    std::vector<int32_t> raw_;
};

/* A region output of random raw values, as an untrained or confused network
 * answers: centres and sizes anywhere, objectness mostly below the threshold
 * (now and then exactly 0.5, now and then saturated), class scores mostly
 * small with some large enough to pass, and runs of cells that repeat their
 * neighbour's values so that equal probabilities and equal boxes occur. */
inline EncodedOutput RandomOutput(uint32_t seed, int gridW, int gridH, int classes)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
    };
    RegionEncoder enc(gridW, gridH, classes);
    for (int a = 0; a < 2; ++a) {
        for (int r = 0; r < gridH; ++r) {
            for (int c = 0; c < gridW; ++c) {
                const bool repeat = c > 0 && rng() % 5 == 0;
                for (int e = 0; e < classes + 5; ++e) {
                    int32_t v;
                    if (repeat) {
                        v = enc.Raw(a, e, r, c - 1);
                    } else if (e < 4) {
                        v = pick(-9000, 9000);
                    } else if (e == 4) {
                        const uint32_t k = rng() % 10;
                        v = k < 6 ? pick(-40000, -1) : (k == 6 ? 0 : (k == 7 ? kObjOneRaw : pick(1, 30000)));
                    } else {
                        v = rng() % 12 == 0 ? pick(2000, 6000) : pick(-4096, 1800);
                    }
                    enc.Raw(a, e, r, c) = v;
                }
            }
        }
    }
    return enc.Build();
}

}  // namespace ocr_test

#endif
