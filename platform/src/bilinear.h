// Bilinear scaling of one 8-bit plane, shared by the emulated IVE and libvexonnie.
#ifndef EMUL_BILINEAR_H
#define EMUL_BILINEAR_H

#include <cstdint>

namespace emul_img {

// Scales the sw x sh plane at src (row stride ss) to dw x dh at dst (row stride ds).
// Pixel centres are aligned (source coordinate (x + 0.5) * sw / dw - 0.5, clamped to
// the edge); weights are 11-bit integers, so every architecture gives the same bytes.
// All sizes must be non-zero; false (nothing written) when scratch memory is short.
bool bilinear_u8(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t ss, uint8_t* dst, uint32_t dw, uint32_t dh,
                 uint32_t ds);

} // namespace emul_img

#endif
