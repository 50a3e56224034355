/*
 * Plate rectification. The four corners, pushed 4 pixels outward, are fitted
 * by least squares onto the target corners (0, 0), (168, 0), (168, 56),
 * (0, 56); the inverse of that affine transform then maps each target pixel
 * to a crop position that is sampled with 11-bit bilinear weights.
 * Geometry is in double precision; a sample position is rounded to single
 * precision before it is split into integer part and fraction.
 */
#include "warpaffine.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

inline double& at(WarpMatrix m, int row, int col) {
    return m[row * kMatSide + col];
}
inline double at(const WarpMatrix m, int row, int col) {
    return m[row * kMatSide + col];
}

bool fits(int n) {
    return n >= 0 && n <= kMatSide;
}

/* Inverts the 2 x 3 affine transform in place; a singular one becomes all zeros
 * in its linear part, so every target pixel then samples the crop at (0, 0). */
void invert_affine(double m[6]) {
    double d = m[0] * m[4] - m[1] * m[3];
    d = (d != 0.0) ? 1.0 / d : 0.0;
    const double a = m[4] * d;
    const double b = -m[1] * d;
    const double c = -m[3] * d;
    const double e = m[0] * d;
    const double tx = -a * m[2] - b * m[5];
    const double ty = -c * m[2] - e * m[5];
    m[0] = a;
    m[1] = b;
    m[2] = tx;
    m[3] = c;
    m[4] = e;
    m[5] = ty;
}

/* Where target pixel (j, i) samples the source: the integer position and
 * the four 11-bit weights. False when the position is not a number or its
 * 2 x 2 neighbourhood is not entirely inside a source of w x h pixels. */
struct Sample {
    int sx;
    int sy;
    int32_t wx0;
    int32_t wx1;
    int32_t wy0;
    int32_t wy1;
};

template <typename FloorFn>
bool sample_at(const double m[6], int j, int i, int w, int h, FloorFn floor_fn, Sample* s) {
    const float X = static_cast<float>(m[0] * j + m[1] * i + m[2]);
    const float Y = static_cast<float>(m[3] * j + m[4] * i + m[5]);
    // floor(Y) < 0 exactly when Y < 0, and floor(Y) >= h - 1 exactly when
    // Y >= h - 1; testing the float itself also turns away NaN and values
    // far outside the int range before any conversion.
    if (!(Y >= 0.0f && Y < static_cast<float>(h - 1))) {
        return false;
    }
    if (!(X >= 0.0f && X < static_cast<float>(w - 1))) {
        return false;
    }
    s->sy = floor_fn(Y);
    const float fy = Y - static_cast<float>(s->sy);
    s->sx = floor_fn(X);
    const float fx = X - static_cast<float>(s->sx);
    // The floor may still land on the edge when the float limit above
    // rounded; the integer checks are the ones that guard the reads.
    if (s->sy < 0 || s->sy >= h - 1 || s->sx < 0 || s->sx >= w - 1) {
        return false;
    }
    const short wy0 = round_double_to_short((1.0f - fy) * 2048.0f);
    const short wx0 = round_double_to_short((1.0f - fx) * 2048.0f);
    s->wy0 = wy0;
    s->wy1 = static_cast<short>(2048 - wy0);
    s->wx0 = wx0;
    s->wx1 = static_cast<short>(2048 - wx0);
    return true;
}

inline unsigned char blend(const Sample& s, int p00, int p10, int p01, int p11) {
    // p10 is the pixel below p00, p01 the one to its right.
    const int32_t v = p00 * s.wx0 * s.wy0 + p10 * s.wx0 * s.wy1 + p01 * s.wx1 * s.wy0 + p11 * s.wx1 * s.wy1;
    return static_cast<unsigned char>(v >> 22);
}

int floor_float_std(float x) {
    return static_cast<int>(std::floor(x));
}

} // namespace

short round_double_to_short(double x) {
    if (std::isnan(x)) {
        return 0;
    }
    const double r = (x >= 0.0) ? x + 0.5 : x - 0.5;
    if (r >= 32767.0) {
        return 32767;
    }
    if (r <= -32768.0) {
        return -32768;
    }
    return static_cast<short>(static_cast<int>(r));
}

int floor_to_int(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    if (x >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (x < -2147483648.0f) {
        return INT32_MIN;
    }
    const int t = static_cast<int>(x);
    return (static_cast<float>(t) > x) ? t - 1 : t;
}

void quad_offset(const PlatePoint in[4], PlatePoint out[4], int distance) {
    PlatePoint u[4];
    for (int i = 0; i < 4; ++i) {
        const PlatePoint& a = in[i];
        const PlatePoint& b = in[(i + 1) % 4];
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double inv = 1.0 / std::sqrt(ex * ex + ey * ey);
        u[i].x = ex * inv;
        u[i].y = ey * inv;
    }
    for (int m = 0; m < 4; ++m) {
        const PlatePoint& uin = u[(m + 3) % 4];
        const PlatePoint& uout = u[m];
        const double s = std::fabs(uout.x * uin.y - uout.y * uin.x);
        const double k = distance / s;
        out[m].x = in[m].x + k * (uout.x - uin.x);
        out[m].y = in[m].y + k * (uout.y - uin.y);
    }
}

void matrix_transpose(const WarpMatrix src, WarpMatrix dst, int rows, int columns) {
    if (!fits(rows) || !fits(columns)) {
        return;
    }
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            at(dst, i, j) = at(src, j, i);
        }
    }
}

void matrix_multiply(const WarpMatrix a, const WarpMatrix b, WarpMatrix c, int rows, int columns, int inner) {
    if (!fits(rows) || !fits(columns) || !fits(inner)) {
        return;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            double sum = 0.0;
            for (int k = 0; k < inner; ++k) {
                sum += at(a, i, k) * at(b, k, j);
            }
            at(c, i, j) = sum;
        }
    }
}

void dump_matrix(const WarpMatrix /*matrix*/, int /*rows*/, int /*columns*/) {}

void gauss_solve(const WarpMatrix matrix, const WarpMatrix rhs, int rows, int /*columns*/, double out[6]) {
    const int n = rows;
    if (n < 1 || n > kMatSide) {
        return;
    }
    WarpMatrix a;
    std::memcpy(a, matrix, sizeof(a));
    std::vector<double> r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        r[i] = at(rhs, i, 0);
    }
    for (int i = 0; i < n; ++i) {
        if (at(a, i, i) == 0.0) {
            printf("Cannot use the Gauss \n");
            break;
        }
    }
    // Elimination without pivoting: a zero pivot gives non-finite values,
    // which the warp then treats as positions outside the crop.
    std::vector<double> f(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < n - 1; ++k) {
        for (int i = k + 1; i < n; ++i) {
            f[i] = at(a, i, k) / at(a, k, k);
        }
        for (int i = k + 1; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                at(a, i, j) = at(a, i, j) - f[i] * at(a, k, j);
            }
            r[i] = r[i] - f[i] * r[k];
        }
    }
    // Unknowns past the system's size read as 0 in the transform.
    std::vector<double> x(static_cast<size_t>(n < 6 ? 6 : n), 0.0);
    x[n - 1] = r[n - 1] / at(a, n - 1, n - 1);
    for (int i = n - 2; i >= 0; --i) {
        double sum = 0.0;
        for (int j = i + 1; j < n; ++j) {
            sum += at(a, i, j) * x[j];
        }
        x[i] = (r[i] - sum) / at(a, i, i);
    }
    out[0] = x[0];
    out[1] = x[1];
    out[2] = x[4];
    out[3] = x[2];
    out[4] = x[3];
    out[5] = x[5];
}

void warp_plate_bilinear(double transform[6], unsigned char* dst, int width, int height, const unsigned char* src,
                         int stride) {
    invert_affine(transform);
    // A row shorter than the image would put the last samples past the crop.
    if (src == nullptr || dst == nullptr || stride < width) {
        return;
    }
    const size_t src_plane = size_t(height > 0 ? height : 0) * size_t(stride);
    const size_t dst_plane = size_t(kPlateHeight) * kPlateStride;
    for (int i = 0; i < kPlateHeight; ++i) {
        for (int j = 0; j < kPlateWidth; ++j) {
            Sample s;
            if (!sample_at(transform, j, i, width, height, floor_to_int, &s)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                const unsigned char* p = src + k * src_plane + size_t(s.sy) * stride + s.sx;
                dst[k * dst_plane + size_t(i) * kPlateStride + j] = blend(s, p[0], p[stride], p[1], p[stride + 1]);
            }
        }
    }
}

void align_by_points2(const std::vector<FaceInfo>& points, unsigned char* src_imgdata, int width, int height,
                      int stride, unsigned char* dst) {
    assert(NULL != src_imgdata);
    const FaceInfo& face = points.at(0);

    PlatePoint p[4];
    for (int i = 0; i < 4; ++i) {
        p[i].x = face.px[i];
        p[i].y = face.py[i];
    }
    PlatePoint q[4];
    quad_offset(p, q, -4);

    static const double target[4][2] = {{0.0, 0.0},
                                        {static_cast<double>(kPlateWidth), 0.0},
                                        {static_cast<double>(kPlateWidth), static_cast<double>(kPlateHeight)},
                                        {0.0, static_cast<double>(kPlateHeight)}};
    WarpMatrix a = {};
    WarpMatrix t = {};
    for (int i = 0; i < 4; ++i) {
        // Unknowns in the order a, b, c, d, tx, ty.
        at(a, 2 * i, 0) = q[i].x;
        at(a, 2 * i, 1) = q[i].y;
        at(a, 2 * i, 4) = 1.0;
        at(t, 2 * i, 0) = target[i][0];
        at(a, 2 * i + 1, 2) = q[i].x;
        at(a, 2 * i + 1, 3) = q[i].y;
        at(a, 2 * i + 1, 5) = 1.0;
        at(t, 2 * i + 1, 0) = target[i][1];
    }
    dump_matrix(a, 8, 6);
    WarpMatrix at_ = {};
    matrix_transpose(a, at_, 8, 6);
    dump_matrix(at_, 6, 8);
    WarpMatrix n = {};
    matrix_multiply(at_, a, n, 6, 6, 8);
    dump_matrix(n, 6, 6);
    WarpMatrix r = {};
    matrix_multiply(at_, t, r, 6, 1, 8);
    dump_matrix(r, 6, 1);

    double transform[6] = {0, 0, 0, 0, 0, 0};
    gauss_solve(n, r, 6, 6, transform);
    warp_plate_bilinear(transform, dst, width, height, src_imgdata, stride);
}

void warp_affine_generic(double transform[6], int dst_width, int dst_height, unsigned char* dst, int dst_stride,
                         int src_width, int src_height, const unsigned char* src, int src_stride, bool packed,
                         int pixel_step) {
    invert_affine(transform);
    if (src == nullptr || dst == nullptr || dst_width <= 0 || dst_height <= 0 || src_stride <= 0 ||
        dst_stride <= 0 || pixel_step <= 0) {
        return;
    }
    const size_t src_plane = size_t(src_height > 0 ? src_height : 0) * size_t(src_stride);
    const size_t dst_plane = size_t(dst_height) * size_t(dst_stride);
    for (int i = 0; i < dst_height; ++i) {
        for (int j = 0; j < dst_width; ++j) {
            Sample s;
            if (!sample_at(transform, j, i, src_width, src_height, floor_float_std, &s)) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                if (packed) {
                    const unsigned char* p = src + size_t(s.sy) * src_stride + size_t(s.sx) * pixel_step + k;
                    dst[size_t(dst_stride) * i + size_t(pixel_step) * j + k] =
                        blend(s, p[0], p[src_stride], p[pixel_step], p[src_stride + pixel_step]);
                } else {
                    const unsigned char* p = src + k * src_plane + size_t(s.sy) * src_stride + s.sx;
                    dst[k * dst_plane + size_t(i) * dst_stride + j] =
                        blend(s, p[0], p[src_stride], p[1], p[src_stride + 1]);
                }
            }
        }
    }
}
