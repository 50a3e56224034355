/*
 * Planar 8-bit image functions of the MTCNN-style toolkit, shared by both
 * libraries: the fixed-point and the float bilinear scaler, the crop copy
 * into a bordered image and the packed-pixel rectangle copy. The plate
 * library's corner-point stage uses getCropImageWithZeroBorder and
 * my_resize_image.
 */
#include "mtcnn_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bilinear_u8.h"

namespace {

/* Low 8 bits of a scaled sample: truncation toward zero, then the low byte of
 * the two's-complement value, so that an extrapolated (out-of-range) sample
 * gives the same byte on every architecture. */
unsigned char low_byte_of(float v) {
    const int32_t t = static_cast<int32_t>(v);
    return static_cast<unsigned char>(static_cast<uint32_t>(t) & 0xFFu);
}

/* Destination columns handled at once by the fixed-point scaler. */
constexpr int kResizeBlock = 256;

/* floor(x) as an int, for x well inside the int range (the scaler's
 * positions lie within the source image). */
inline int floor_of(float x) {
    const int t = static_cast<int>(x);
    return static_cast<float>(t) > x ? t - 1 : t;
}

/* The source row pair of destination row dy and its weights. */
struct RowTap {
    int sy;
    int32_t w0;
    int32_t w1;
};

RowTap row_tap(int dy, double scale_y, int src_height) {
    float fy = static_cast<float>((dy + 0.5) * scale_y - 0.5);
    int sy = floor_of(fy);
    fy = fy - static_cast<float>(sy);
    // Vertically the row is clamped but the fraction kept, so the first
    // rows of an enlargement still mix rows 0 and 1.
    sy = std::min(sy, src_height - 2);
    sy = std::max(0, sy);
    const short wy0 = round_float_to_short((1.0f - fy) * 2048.0f);
    return RowTap{sy, wy0, static_cast<short>(2048 - wy0)};
}

} // namespace

short round_float_to_short(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    const float r = (x >= 0.0f) ? x + 0.5f : x - 0.5f;
    // Clamp before converting: the truncation of anything beyond the short
    // range lands on the bound anyway, and a float outside the int range
    // must never reach the conversion.
    if (r >= 32767.0f) {
        return 32767;
    }
    if (r <= -32768.0f) {
        return -32768;
    }
    return static_cast<short>(static_cast<int>(r));
}

void my_resize_image(int src_width, int src_height, int channels, unsigned char* src, int src_stride,
                     int dst_width, int dst_height, int /*dst_channels*/, unsigned char* dst, int dst_stride) {
    // The bilinear neighbourhood is two pixels wide and high.
    if (src == nullptr || dst == nullptr || src_width < 2 || src_height < 2 || channels <= 0 || dst_width <= 0 ||
        dst_height <= 0 || src_stride < src_width || dst_stride < dst_width) {
        return;
    }
    const double scale_x = static_cast<double>(src_width) / dst_width;
    const double scale_y = static_cast<double>(src_height) / dst_height;
    const size_t src_plane = static_cast<size_t>(src_stride) * static_cast<size_t>(src_height);
    const size_t dst_plane = static_cast<size_t>(dst_stride) * static_cast<size_t>(dst_height);

    // Destination columns are taken in blocks, so that the column taps and
    // the horizontal taps of the two source rows in use fit on the stack.
    int32_t col[kResizeBlock];
    int16_t wx[2 * kResizeBlock];
    int32_t taps[2][kResizeBlock];
    const bilinear_u8::Path path = vector_path::active();
    bilinear_u8::PairWindows windows;
#if defined(BILINEAR_U8_AVX2)
    static_assert(kResizeBlock <= bilinear_u8::PairWindows::kMaxColumns, "the AVX2 taps' windows cover a block");
#endif
    for (int x0 = 0; x0 < dst_width; x0 += kResizeBlock) {
        const int n = std::min(kResizeBlock, dst_width - x0);
        for (int k = 0; k < n; ++k) {
            float fx = static_cast<float>((x0 + k + 0.5) * scale_x - 0.5);
            int sx = floor_of(fx);
            fx = fx - static_cast<float>(sx);
            // Left of column 0, or at or right of the last column: one column only.
            if (sx < 0) {
                sx = 0;
                fx = 0.0f;
            }
            if (sx >= src_width - 1) {
                sx = src_width - 2;
                fx = 0.0f;
            }
            const short w0 = round_float_to_short((1.0f - fx) * 2048.0f);
            col[k] = sx;
            wx[2 * k] = w0;
            wx[2 * k + 1] = static_cast<short>(2048 - w0);
        }
#if defined(BILINEAR_U8_AVX2)
        if (path == bilinear_u8::Path::avx2) {
            windows.build(col, n, src_width);
        }
#endif
        for (int c = 0; c < channels; ++c) {
            const unsigned char* plane = src + c * src_plane;
            unsigned char* out = dst + c * dst_plane + x0;
            // Source rows whose taps the two buffers hold: an enlargement
            // reuses them for several destination rows.
            int held[2] = {-1, -1};
            RowTap row = row_tap(0, scale_y, src_height);
            for (int dy = 0; dy < dst_height; ++dy) {
                const RowTap next = row_tap(dy + 1, scale_y, src_height);
                const int sy = row.sy;
                const unsigned char* row0 = plane + static_cast<size_t>(sy) * src_stride;
                unsigned char* row_out = out + static_cast<size_t>(dy) * dst_stride;
                int top = held[0] == sy ? 0 : (held[1] == sy ? 1 : -1);
                int bottom = held[0] == sy + 1 ? 0 : (held[1] == sy + 1 ? 1 : -1);
                if (top < 0 && bottom < 0 && next.sy > sy + 1) {
                    // Neither row is held, nor needed again.
                    bilinear_u8::taps_rows_blend(path, row0, row0 + src_stride, windows, col, wx, n, row.w0,
                                                 row.w1, row_out);
                    row = next;
                    continue;
                }
                if (top < 0) {
                    top = bottom == 0 ? 1 : 0;
                    bilinear_u8::taps_row(path, row0, windows, col, wx, n, taps[top]);
                    held[top] = sy;
                }
                if (bottom < 0) {
                    bottom = 1 - top;
                    bilinear_u8::taps_row(path, row0 + src_stride, windows, col, wx, n, taps[bottom]);
                    held[bottom] = sy + 1;
                }
                bilinear_u8::blend_rows(path, taps[top], taps[bottom], row.w0, row.w1, n, row_out);
                row = next;
            }
        }
    }
}

int getCropImageWithZeroBorder(hiSVP_BLOB_S* src, unsigned row_start, unsigned row_end, unsigned col_start,
                               unsigned col_end, unsigned top, unsigned /*bottom*/, unsigned left,
                               unsigned /*right*/, hiSVP_BLOB_S* dst) {
    if (src == nullptr || dst == nullptr || src->u64VirAddr == 0 || dst->u64VirAddr == 0) {
        return 0;
    }
    if (row_end <= row_start || col_end <= col_start) {
        return 0;
    }
    const uint64_t rows = row_end - row_start;
    const uint64_t cols = col_end - col_start;
    // The rectangle must lie inside the source image and land inside the
    // destination image; anything else would copy past one of the buffers.
    if (row_end > src->u32Height || col_end > src->u32Width || col_end > src->u32Stride ||
        uint64_t(top) + rows > dst->u32Height || uint64_t(left) + cols > dst->u32Width ||
        uint64_t(left) + cols > dst->u32Stride || dst->u32Chn < src->u32Chn) {
        return 0;
    }
    const unsigned char* s = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(src->u64VirAddr));
    unsigned char* d = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(dst->u64VirAddr));
    const size_t src_plane = size_t(src->u32Height) * src->u32Stride;
    const size_t dst_plane = size_t(dst->u32Height) * dst->u32Stride;
    for (HI_U32 c = 0; c < src->u32Chn; ++c) {
        for (unsigned y = row_start; y < row_end; ++y) {
            std::memcpy(d + c * dst_plane + size_t(y - row_start + top) * dst->u32Stride + left,
                        s + c * src_plane + size_t(y) * src->u32Stride + col_start, cols);
        }
    }
    return 0;
}

void resize_image(unsigned src_width, unsigned src_height, unsigned src_channels, const unsigned char* src,
                  unsigned src_stride, unsigned dst_width, unsigned dst_height, unsigned dst_channels,
                  unsigned char* dst, unsigned dst_stride) {
    if (src == nullptr || dst == nullptr) {
        return;
    }
    if (src_width == dst_width && src_height == dst_height) {
        std::memcpy(dst, src, size_t(src_stride) * src_height * src_channels);
        return;
    }
    if (src_width < 2 || src_height < 2 || dst_width == 0 || dst_height == 0 || src_stride < src_width ||
        dst_stride < dst_width) {
        return;
    }
    const float scale_x = static_cast<float>(src_width) / static_cast<float>(dst_width);
    const float scale_y = static_cast<float>(src_height) / static_cast<float>(dst_height);
    // Planes are taken from the destination's count, but never more than the
    // source holds.
    const unsigned planes = std::min(src_channels, dst_channels);
    const size_t src_plane = size_t(src_stride) * src_height;
    const size_t dst_plane = size_t(dst_stride) * dst_height;
    for (unsigned c = 0; c < planes; ++c) {
        const unsigned char* sp = src + c * src_plane;
        unsigned char* dp = dst + c * dst_plane;
        for (unsigned y = 0; y < dst_height; ++y) {
            const float fy = static_cast<float>(y) * scale_y;
            const unsigned sy = std::min(src_height - 2, static_cast<unsigned>(fy));
            const float ay = fy - static_cast<float>(sy);
            for (unsigned x = 0; x < dst_width; ++x) {
                const float fx = static_cast<float>(x) * scale_x;
                const unsigned sx = std::min(src_width - 2, static_cast<unsigned>(fx));
                const float ax = fx - static_cast<float>(sx);
                const float p00 = sp[size_t(sy) * src_stride + sx];
                const float p01 = sp[size_t(sy) * src_stride + sx + 1];
                const float p10 = sp[size_t(sy + 1) * src_stride + sx];
                const float p11 = sp[size_t(sy + 1) * src_stride + sx + 1];
                const float v = (1 - ay) * ((1 - ax) * p00 + ax * p01) + ay * ((1 - ax) * p10 + ax * p11);
                dp[size_t(y) * dst_stride + x] = low_byte_of(v);
            }
        }
    }
}

void copy_cut_border(char* src, int src_width, int /*src_height*/, char* dst, int x, int y, int width,
                     int height) {
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const size_t from = (size_t(y + i) * size_t(src_width) + size_t(x + j)) * 3;
            const size_t to = (size_t(i) * size_t(width) + size_t(j)) * 3;
            std::memcpy(dst + to, src + from, 3);
        }
    }
}
