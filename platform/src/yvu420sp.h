// Conversion of a YVU420SP picture into blue, green and red planes, used by
// libvexonnie's yuv2rgb3.
#ifndef EMUL_YVU420SP_H
#define EMUL_YVU420SP_H

#include <cstdint>

namespace emul_img {

// Converts the w x h picture with luma at y and interleaved V, U pairs at vu (one row
// of pairs for every two luma rows, both with row stride `stride`, which holds the
// (w + 1) / 2 pairs) into planes b, g and r (row stride out_stride). Full-range BT.601
// in Q16 integers: a pixel is its luma plus the rounded chroma term of its 2 x 2
// block's pair, clamped to 0..255:
//   R = Y + 1.402 (V - 128), G = Y - 0.344136 (U - 128) - 0.714136 (V - 128),
//   B = Y + 1.772 (U - 128).
// Sizes must be non-zero; nothing outside the rows' w bytes (2 x ((w + 1) / 2) for
// the pairs) is read or written.
void yvu420sp_to_planes(const uint8_t* y, const uint8_t* vu, uint32_t w, uint32_t h, uint32_t stride, uint8_t* b,
                        uint8_t* g, uint8_t* r, uint32_t out_stride);

} // namespace emul_img

#endif
