// Test side of the plate detector's SSD output: the detector's prior boxes
// built from the layer rules, an encoder that turns wanted boxes and scores
// into the two Q12 tensors (location deltas, class scores), and buffers that
// end at a guard page so that any access past them faults.
#ifndef TESTS_SSD_ENCODER_H
#define TESTS_SSD_ENCODER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ssdenc {

// Memory whose last byte is followed by an inaccessible page.
class Guarded {
public:
    explicit Guarded(size_t bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (bytes + page - 1) / page * page;
        map_ = body + page;
        base_ = mmap(nullptr, map_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED) {
            std::abort();
        }
        mprotect(static_cast<uint8_t*>(base_) + body, page, PROT_NONE);
        // 8-byte alignment leaves at most 7 bytes between the end and the guard.
        data_ = static_cast<uint8_t*>(base_) + body - (bytes + 7) / 8 * 8;
        bytes_ = bytes;
    }
    ~Guarded() { munmap(base_, map_); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    uint8_t* data() { return data_; }
    int32_t* s32() { return reinterpret_cast<int32_t*>(data_); }
    size_t size() const { return bytes_; }

private:
    void* base_ = nullptr;
    size_t map_ = 0;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

struct Prior {
    int32_t x1, y1, x2, y2;
};

// The detector's priors: six layers with steps 4..128 and base sizes
// 16..512, cells by row then column, two ratios per cell (2.0, then 3.0),
// centres at half a step, corners truncated toward zero.
struct Layout {
    unsigned width = 0, height = 0;
    unsigned fm_w[6] = {}, fm_h[6] = {};
    size_t first[7] = {};  // first prior index of each layer, and the total
    std::vector<Prior> priors;

    size_t Index(int layer, unsigned cell_x, unsigned cell_y, int ratio) const
    {
        return first[layer] + (static_cast<size_t>(cell_y) * fm_w[layer] + cell_x) * 2 + ratio;
    }
};

inline Layout MakeLayout(unsigned width, unsigned height)
{
    Layout lay;
    lay.width = width;
    lay.height = height;
    const float ratios[2] = {2.0f, 3.0f};
    for (int l = 0; l < 6; ++l) {
        const unsigned step = 4u << l;
        const float base = 16.0f * static_cast<float>(1u << l);
        lay.fm_w[l] = (width + step - 1) / step;
        lay.fm_h[l] = (height + step - 1) / step;
        lay.first[l] = lay.priors.size();
        for (unsigned y = 0; y < lay.fm_h[l]; ++y) {
            for (unsigned x = 0; x < lay.fm_w[l]; ++x) {
                const float cx = (static_cast<float>(x) + 0.5f) * static_cast<float>(step);
                const float cy = (static_cast<float>(y) + 0.5f) * static_cast<float>(step);
                for (float r : ratios) {
                    const float bw = std::sqrt(r) * base, bh = base / std::sqrt(r);
                    lay.priors.push_back(Prior{static_cast<int32_t>(cx - bw * 0.5f), static_cast<int32_t>(cy - bh * 0.5f),
                                               static_cast<int32_t>(bw * 0.5f + cx), static_cast<int32_t>(bh * 0.5f + cy)});
                }
            }
        }
    }
    lay.first[6] = lay.priors.size();
    return lay;
}

struct Wanted {
    int32_t x1, y1, x2, y2;
    int32_t score;  // Q12 plate score
};

// The two tensors of one image: four Q12 deltas and two Q12 scores per prior.
struct Tensors {
    std::vector<int32_t> loc, conf;
    explicit Tensors(size_t priors) : loc(priors * 4, 0), conf(priors * 2, 0)
    {
        for (size_t j = 0; j < priors; ++j) {
            conf[2 * j] = 4096;  // background
        }
    }
};

// An edge whose truncation toward zero gives v exactly, with half a pixel
// of room either way for the Q12 rounding of the deltas.
inline double Edge(int32_t v) { return v >= 0 ? v + 0.5 : v - 0.5; }

// Writes box w onto prior j: the deltas that move and scale the prior onto
// w under variances 0.1, 0.1, 0.2, 0.2, and the plate score.
inline void Encode(const Layout& lay, size_t j, const Wanted& w, Tensors* t)
{
    const Prior& p = lay.priors[j];
    const double pw = p.x2 - p.x1, ph = p.y2 - p.y1;
    const double pcx = (p.x1 + p.x2) * 0.5, pcy = (p.y1 + p.y2) * 0.5;
    const double ex1 = Edge(w.x1), ex2 = Edge(w.x2), ey1 = Edge(w.y1), ey2 = Edge(w.y2);
    const double vxy = 409.0 / 4096.0, vwh = 819.0 / 4096.0;
    t->loc[4 * j + 0] = static_cast<int32_t>(std::lround(((ex1 + ex2) * 0.5 - pcx) / pw / vxy * 4096.0));
    t->loc[4 * j + 1] = static_cast<int32_t>(std::lround(((ey1 + ey2) * 0.5 - pcy) / ph / vxy * 4096.0));
    t->loc[4 * j + 2] = static_cast<int32_t>(std::lround(std::log((ex2 - ex1) / pw) / vwh * 4096.0));
    t->loc[4 * j + 3] = static_cast<int32_t>(std::lround(std::log((ey2 - ey1) / ph) / vwh * 4096.0));
    t->conf[2 * j] = 4096 - w.score;
    t->conf[2 * j + 1] = w.score;
}

// A prior for box w near its centre: the layer whose base size is closest to
// the box's, the cell under the centre (clamped to the map), ratio 2.0.
inline size_t PriorFor(const Layout& lay, const Wanted& w)
{
    const double size = std::sqrt(static_cast<double>(w.x2 - w.x1) * (w.y2 - w.y1));
    int best = 0;
    for (int l = 1; l < 6; ++l) {
        if (std::fabs(16.0 * (1 << l) - size) < std::fabs(16.0 * (1 << best) - size)) {
            best = l;
        }
    }
    const double step = 4 << best;
    const auto cell = [](double c, double s, unsigned n) {
        const double v = std::floor(c / s);
        return static_cast<unsigned>(v < 0 ? 0 : (v >= n ? n - 1 : v));
    };
    return lay.Index(best, cell((w.x1 + w.x2) * 0.5, step, lay.fm_w[best]),
                     cell((w.y1 + w.y2) * 0.5, step, lay.fm_h[best]), 0);
}

}  // namespace ssdenc

#endif  // TESTS_SSD_ENCODER_H
