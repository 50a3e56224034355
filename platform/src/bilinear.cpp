#include "bilinear.h"

#include <cstdlib>

namespace emul_img {
namespace {

constexpr uint32_t kOne = 2048;  // 11-bit weights

struct Tap {
    uint32_t i0;
    uint32_t i1;
    uint32_t f;  // weight of i1, 0..kOne-1
};

// Source taps of every destination coordinate along one axis, in exact integer
// arithmetic: the source position is ((2d + 1) * s - n) / (2n).
void taps(Tap* t, uint32_t n, uint32_t s) {
    const int64_t den = 2 * static_cast<int64_t>(n);
    for (uint32_t d = 0; d < n; ++d) {
        const int64_t num = (2 * static_cast<int64_t>(d) + 1) * s - n;
        uint32_t i0 = 0, f = 0;
        if (num > 0) {
            i0 = static_cast<uint32_t>(num / den);
            f = static_cast<uint32_t>(((num % den) * kOne) / den);
        }
        if (i0 >= s - 1) {
            i0 = s - 1;
            f = 0;
        }
        t[d] = Tap{i0, i0 + 1 < s ? i0 + 1 : i0, f};
    }
}

} // namespace

bool bilinear_u8(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t ss, uint8_t* dst, uint32_t dw, uint32_t dh,
                 uint32_t ds) {
    Tap* tx = static_cast<Tap*>(std::malloc(sizeof(Tap) * (static_cast<size_t>(dw) + dh)));
    if (tx == nullptr) return false;
    Tap* ty = tx + dw;
    taps(tx, dw, sw);
    taps(ty, dh, sh);
    for (uint32_t y = 0; y < dh; ++y) {
        const uint8_t* r0 = src + static_cast<size_t>(ty[y].i0) * ss;
        const uint8_t* r1 = src + static_cast<size_t>(ty[y].i1) * ss;
        const uint32_t fy = ty[y].f;
        uint8_t* out = dst + static_cast<size_t>(y) * ds;
        for (uint32_t x = 0; x < dw; ++x) {
            const Tap& t = tx[x];
            const uint32_t top = r0[t.i0] * (kOne - t.f) + r0[t.i1] * t.f;
            const uint32_t bot = r1[t.i0] * (kOne - t.f) + r1[t.i1] * t.f;
            const uint64_t v = static_cast<uint64_t>(top) * (kOne - fy) + static_cast<uint64_t>(bot) * fy;
            out[x] = static_cast<uint8_t>((v + (1u << 21)) >> 22);
        }
    }
    std::free(tx);
    return true;
}

} // namespace emul_img
