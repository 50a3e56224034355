/*
 * Planar float images. Files are decoded by image_decode; the PNG writer is
 * stb's, compiled into this file with internal linkage so no other object
 * sees it.
 */
#include "image_float.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "svp_convert.h"

#include "image_decode.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

// The precondition of the unchecked loops below: a null buffer or a size or plane count of zero or
// less means there is nothing to walk. Past this test w, h and c are positive, so index_of can
// cast them to size_t without a negative value turning huge.
bool has_samples(const image& m) {
    return m.data != nullptr && m.w > 0 && m.h > 0 && m.c > 0;
}

bool inside(const image& m, int x, int y, int k) {
    return has_samples(m) && x >= 0 && x < m.w && y >= 0 && y < m.h && k >= 0 && k < m.c;
}

// Index of an in-range sample; computed wide so that large images do not
// overflow the int arithmetic.
size_t index_of(const image& m, int x, int y, int k) {
    // Planes follow one another, each stored row by row. In a 4 x 3 image, sample x = 1, y = 2 of
    // plane 1 is at 1 + 4 * (2 + 3 * 1) = 21.
    return size_t(x) + size_t(m.w) * (size_t(y) + size_t(m.h) * size_t(k));
}

// Unchecked access for loops that stay inside the image by construction.
float& at(const image& m, int x, int y, int k) {
    return m.data[index_of(m, x, y, k)];
}

} // namespace

// A position outside the image, or an empty image, reads as 0; img_copy_region gets its padding
// this way.
float img_pixel_get(image m, int x, int y, int k) {
    if (!inside(m, x, y, k)) return 0.0f;
    return at(m, x, y, k);
}

// The struct is passed by value but its data pointer still leads to the caller's samples, so the
// write is seen there. Positions outside are dropped, which is how img_paste clips.
void img_pixel_set(image m, int x, int y, int k, float val) {
    if (!inside(m, x, y, k)) return;
    at(m, x, y, k) = val;
}

void img_pixel_add(image m, int x, int y, int k, float val) {
    if (!inside(m, x, y, k)) return;
    at(m, x, y, k) += val;
}

// Exchanges planes 0 and 2 in place. A second call restores the picture, and images with fewer
// than three planes are left alone.
void img_swap_red_blue(image m) {
    if (!has_samples(m) || m.c < 3) return;
    const size_t plane = size_t(m.w) * size_t(m.h);
    float* red = m.data;
    float* blue = m.data + 2 * plane;
    for (size_t i = 0; i < plane; ++i) {
        const float t = red[i];
        red[i] = blue[i];
        blue[i] = t;
    }
}

image img_empty(int w, int h, int c) {
    image m;
    m.w = w;
    m.h = h;
    m.c = c;
    m.data = nullptr;
    return m;
}

// Returns zeroed samples that the caller gives back with img_release, or an image with null data
// when a dimension is not positive, the size cannot be addressed or memory runs out.
image img_alloc(int w, int h, int c) {
    const image none = img_empty(0, 0, 0);
    if (w <= 0 || h <= 0 || c <= 0) return none;
    // Every sample must be addressable with a size_t byte count.
    const size_t max_samples = std::numeric_limits<size_t>::max() / sizeof(float);
    // Dividing the limit instead of multiplying the sizes keeps the test itself from wrapping.
    // With a 32-bit size_t the limit is 1073741823 samples, so 40000 x 40000 is refused because
    // 40000 > 1073741823 / 40000 = 26843.
    if (size_t(w) > max_samples / size_t(h)) return none;
    const size_t plane = size_t(w) * size_t(h);
    if (plane > max_samples / size_t(c)) return none;
    float* data = static_cast<float*>(std::calloc(plane * size_t(c), sizeof(float)));
    if (data == nullptr) return none;
    image m = img_empty(w, h, c);
    m.data = data;
    return m;
}

// Only this copy of the struct is seen, so the caller's data pointer keeps its old value and must
// not be used or released again.
void img_release(image m) {
    if (m.data != nullptr) std::free(m.data);
}

// Works in two passes: rows are stretched to the new width in `part` (w x src.h), then its columns
// to the new height. The first and last samples of source and result coincide. The source is left
// as it was, and the caller owns the result.
image img_resize_bilinear(image src, int w, int h) {
    if (!has_samples(src) || w <= 0 || h <= 0) return img_empty(0, 0, 0);
    image resized = img_alloc(w, h, src.c);
    image part = img_alloc(w, src.h, src.c);
    // Either allocation may have failed alone; img_release accepts null, so both can be handed to
    // it.
    if (resized.data == nullptr || part.data == nullptr) {
        img_release(resized);
        img_release(part);
        return img_empty(0, 0, 0);
    }
    // A size of 1 makes its scale a division by zero; that direction only
    // ever takes its last column or row, so the scale is never used there.
    const float w_scale = w > 1 ? float(src.w - 1) / float(w - 1) : 0.0f;
    // Resizing 3 rows to 5 gives 2 / 4 = 0.5: row 3 then lies at 1.5 and mixes source rows 1 and 2
    // in equal parts.
    const float h_scale = h > 1 ? float(src.h - 1) / float(h - 1) : 0.0f;

    for (int k = 0; k < src.c; ++k) {
        for (int r = 0; r < src.h; ++r) {
            for (int c = 0; c < w; ++c) {
                float val;
                // The last column has no right neighbour, nor does a source one column wide;
                // reading ix + 1 there would leave the row, and `at` does not check.
                if (c == w - 1 || src.w == 1) {
                    val = at(src, src.w - 1, r, k);
                } else {
                    const float sx = float(c) * w_scale;
                    const int ix = int(sx);
                    const float dx = sx - float(ix);
                    val = (1.0f - dx) * at(src, ix, r, k) + dx * at(src, ix + 1, r, k);
                }
                at(part, c, r, k) = val;
            }
        }
    }
    for (int k = 0; k < src.c; ++k) {
        for (int r = 0; r < h; ++r) {
            // The last row copies the last source row, as the last column
            // copies the last source column: (h - 1) x scale may round just
            // below H - 1, and weighting row H - 2 by a near-zero factor
            // would black the row out.
            if (r == h - 1) {
                for (int c = 0; c < w; ++c) at(resized, c, r, k) = at(part, c, src.h - 1, k);
                continue;
            }
            const float sy = float(r) * h_scale;
            const int iy = int(sy);
            const float dy = sy - float(iy);
            for (int c = 0; c < w; ++c) {
                at(resized, c, r, k) = (1.0f - dy) * at(part, c, iy, k);
            }
            // With a single source row the scale is 0, so dy is 0 and the loop above has already
            // written the full value; row iy + 1 does not exist.
            if (src.h == 1) continue;
            for (int c = 0; c < w; ++c) {
                const float val = dy * at(part, c, iy + 1, k);
                img_pixel_add(resized, c, r, k, val);
            }
        }
    }
    img_release(part);
    return resized;
}

namespace {

// The whole file, up to the decoder's file bound (one byte more tells that
// it is over); false when it cannot be read.
bool read_file(const char* path, std::string* bytes, const char** reason) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        *reason = "can't fopen";
        return false;
    }
    char chunk[65536];
    size_t n = 0;
    // Reading can pass the bound by at most one chunk. The size then exceeds
    // kImgDecodeMaxFileBytes and img_decode refuses it as too large, so an oversized file is not
    // read to its end.
    while (bytes->size() <= kImgDecodeMaxFileBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->append(chunk, n);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it has to
    // be asked before the stream is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) *reason = "can't read";
    return !failed;
}

} // namespace

// Turns the decoder's interleaved bytes into planes of floats, keeping the range 0 to 255
// unscaled. On failure the image is empty and *reason says why; otherwise the caller releases it.
image img_decode_image(const unsigned char* bytes, size_t size, int channels, const char* order,
                       const char** reason) {
    int w = 0, h = 0, file_channels = 0;
    unsigned char* pixels = img_decode(bytes, size, channels, &w, &h, &file_channels, reason);
    if (pixels == nullptr) return img_empty(0, 0, 0);
    // A request for 0 channels means the file's own count, which is known only after decoding.
    const int c = channels != 0 ? channels : file_channels;
    image m = img_alloc(w, h, c);
    if (m.data == nullptr) {
        *reason = "out of memory";
        img_decode_free(pixels);
        return img_empty(0, 0, 0);
    }
    // Only a picture with a third plane can have it exchanged with the
    // first; with fewer planes the exchange would read past each pixel.
    const bool swap = order != nullptr && std::strcmp(order, "RGB") == 0 && c >= 3;
    for (int k = 0; k < c; ++k) {
        int src_k = k;
        // Planes 0 and 2 take each other's byte of the pixel; plane 1 and a fourth plane keep
        // their own. Any other order string, or null, leaves the decoder's order.
        if (swap && k == 0) src_k = 2;
        if (swap && k == 2) src_k = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // With 3 channels and a width of 10, plane 1 of the pixel x = 2, y = 1 comes from
                // byte (1 * 10 + 2) * 3 + 1 = 37.
                const size_t i = (size_t(y) * size_t(w) + size_t(x)) * size_t(c) + size_t(src_k);
                at(m, x, y, k) = float(pixels[i]);
            }
        }
    }
    img_decode_free(pixels);
    return m;
}

// Reports a failure on stderr and returns an empty image, so the caller has to test data;
// img_load_file ends the process instead.
image img_try_load_file(const char* path, int channels, const char* order) {
    const char* reason = nullptr;
    image m = img_empty(0, 0, 0);
    std::string bytes;
    if (path == nullptr) {
        reason = "no file name";
    } else if (read_file(path, &bytes, &reason)) {
        m = img_decode_image(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), channels, order,
                             &reason);
    }
    if (m.data == nullptr) {
        // Passing null to %s is undefined, so a null path or reason is printed as an empty text.
        std::fprintf(stderr, "Cannot load image \"%s\"\nSTB Reason: %s\n", path ? path : "",
                     reason ? reason : "");
    }
    return m;
}

image img_load_file(const char* path, int channels, const char* order) {
    image m = img_try_load_file(path, channels, order);
    if (m.data == nullptr) std::exit(EXIT_FAILURE);
    return m;
}

// A w or h of 0 or less keeps the file's size. A failed load ends the process, but a failed resize
// comes back as an empty image, so data still needs a test after a resize.
image img_load_file_resized(const char* path, int w, int h, int channels, const char* order) {
    image loaded = img_load_file(path, channels, order);
    if (w > 0 && h > 0 && (w != loaded.w || h != loaded.h)) {
        image resized = img_resize_bilinear(loaded, w, h);
        img_release(loaded);
        return resized;
    }
    return loaded;
}

image img_load_file_color(const char* path, int w, int h, const char* order) {
    return img_load_file_resized(path, w, h, 3, order);
}

void img_fill(image m, float val) {
    if (!has_samples(m)) return;
    const size_t n = size_t(m.w) * size_t(m.h) * size_t(m.c);
    for (size_t i = 0; i < n; ++i) m.data[i] = val;
}

// Puts src with its top left corner at (dx, dy) of dst. Offsets may be negative or reach past dst:
// what falls outside is skipped, as are planes dst does not have.
void img_paste(image src, image dst, int dx, int dy) {
    if (!has_samples(src)) return;
    for (int k = 0; k < src.c; ++k) {
        for (int y = 0; y < src.h; ++y) {
            for (int x = 0; x < src.w; ++x) {
                // The sum of two ints may overflow, so it is formed in 64 bits and tested before
                // it is narrowed; a wrapped coordinate could land inside dst.
                const int64_t tx = int64_t(dx) + x;
                const int64_t ty = int64_t(dy) + y;
                if (tx < 0 || ty < 0 || tx > std::numeric_limits<int>::max() ||
                    ty > std::numeric_limits<int>::max())
                    continue;
                img_pixel_set(dst, int(tx), int(ty), k, at(src, x, y, k));
            }
        }
    }
}

// The counterpart of img_paste: it walks dst, and (dx, dy) is a position in src. Every dst sample
// is written, with 0 where src has none. With dx = -2, columns 0 and 1 become 0 and column 2 takes
// source column 0.
void img_copy_region(image src, image dst, int dx, int dy) {
    if (!has_samples(dst)) return;
    for (int k = 0; k < dst.c; ++k) {
        for (int y = 0; y < dst.h; ++y) {
            for (int x = 0; x < dst.w; ++x) {
                const int64_t sx = int64_t(dx) + x;
                const int64_t sy = int64_t(dy) + y;
                float val = 0.0f;
                if (sx >= 0 && sy >= 0 && sx <= std::numeric_limits<int>::max() &&
                    sy <= std::numeric_limits<int>::max())
                    val = img_pixel_get(src, int(sx), int(sy), k);
                at(dst, x, y, k) = val;
            }
        }
    }
}

// Scales the picture to fit w x h with its proportions kept, and centres it on a canvas filled
// with 0.5. The caller owns the canvas; an empty picture gives the bare fill.
image img_letterbox(image m, int w, int h) {
    image canvas = img_alloc(w, h, m.c);
    if (canvas.data == nullptr) return canvas;
    img_fill(canvas, 0.5f);
    if (!has_samples(m)) return canvas;
    int new_w = w;
    int new_h = h;
    // The smaller ratio is the side that limits the scale. A 200 x 100 picture for a 100 x 100
    // canvas has 0.5 < 1, so it keeps the full width, gets height 100 * 100 / 200 = 50 and is
    // pasted at y = 25.
    if (float(w) / float(m.w) < float(h) / float(m.h)) {
        new_h = int(int64_t(m.h) * w / m.w);
    } else {
        new_w = int(int64_t(m.w) * h / m.h);
    }
    image resized = img_resize_bilinear(m, new_w, new_h);
    // A very flat or narrow picture can round to a side of 0, as 1000 x 1 does for 100 x 100. The
    // resize then returns an empty image, the paste does nothing and the canvas stays plain; a
    // failed resize ends the same way.
    img_paste(resized, canvas, (w - new_w) / 2, (h - new_h) / 2);
    img_release(resized);
    return canvas;
}

void img_save_png(const unsigned char* pixels, int height, int width, int channels, const char* name) {
    const std::string file = std::string(name ? name : "") + ".png";
    // The row length and the encoder's working buffers are int byte counts.
    const int64_t row = int64_t(width) * channels;
    // The tests run in order: once `row` is known to fit an int, (row + 1) * height cannot
    // overflow 64 bits. The added byte is the filter byte PNG puts before each row.
    const bool sane = pixels != nullptr && name != nullptr && file.size() <= 255 && width > 0 &&
                      height > 0 && channels >= 1 && channels <= 4 &&
                      row < std::numeric_limits<int>::max() &&
                      (row + 1) * height <= std::numeric_limits<int>::max() / 2;
    if (!sane || stbi_write_png(file.c_str(), width, height, channels, pixels, int(row)) == 0) {
        std::fprintf(stderr, "Failed to write image %s\n", file.c_str());
    }
}

// Maps a box given on a 460 x 350 grid to the image and adds a margin of 5% of its width left and
// right and 20% of its height above and below. For a 920 x 700 image, the box (100, 100)-(200,
// 150) becomes 200 x 100 pixels, cropped as 220 x 140 from (190, 180).
image img_crop_roi(FaceInfo box, int num, image m) {
    const int W = m.w;
    const int H = m.h;
    const int bw = SvpTruncToS32(double(box.x2 - box.x1));
    const int bh = SvpTruncToS32(double(box.y2 - box.y1));
    const double box_w = double(W) * bw / 460.0;
    const double box_h = double(H) * bh / 350.0;
    const int crop_w = SvpTruncToS32(box_w * 1.1);
    const int crop_h = SvpTruncToS32(box_h * 1.4);
    const int left = SvpTruncToS32(double(box.x1 * float(W)) / 460.0 - box_w * 0.05);
    const int top = SvpTruncToS32(double(box.y1 * float(H)) / 350.0 - box_h * 0.2);

    // This second calculation, with whole-pixel box sizes, only feeds the first printed line; the
    // crop uses left and top from above.
    const int64_t box_w_int = int64_t(W) * bw / 460;
    const int64_t box_h_int = int64_t(H) * bh / 350;
    const int left_first = SvpTruncToS32(double(box.x1 / 460.0f * float(W)) - double(box_w_int) * 0.05);
    const int top_first = SvpTruncToS32(double(box.y1 / 350.0f * float(H)) - double(box_h_int) * 0.2);
    std::printf("------ROI :weight,height %d %d %d----------\n", num, left_first, top_first);
    std::printf("------ROI :weight,height %d %d %d----------\n", num, left, top);

    // The crop has three planes whatever m has, and parts beyond m read as 0. A box without width
    // or height gives an empty crop, which img_copy_region leaves untouched.
    image crop = img_alloc(crop_w, crop_h, 3);
    img_copy_region(m, crop, left, top);
    return crop;
}

namespace img_neon_model {
namespace {

// The functions of this model return this one pattern for any NaN result, so sign and payload of
// an input NaN are lost.
constexpr uint32_t kDefaultNaN = 0x7FC00000u;

uint32_t bits_of(float f) {
    uint32_t u;
    // Copying the bytes is the defined way to view a float as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

uint64_t bits_of(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

double double_from_bits(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

bool is_nan(float f) { return f != f; }

// The vector unit treats subnormal inputs as zeros of their sign.
float flush_input(float f) {
    const uint32_t u = bits_of(f);
    if ((u & 0x7F800000u) == 0) return from_bits(u & 0x80000000u);
    return f;
}

// Results that are tiny before rounding become zeros of their sign.
float flush_result(float rounded, double exact) {
    // The unrounded value decides, because a result just below the smallest normal float may round
    // up to it and would then no longer look tiny.
    if (exact != 0.0 && std::fabs(exact) < double(std::numeric_limits<float>::min()))
        return from_bits(bits_of(rounded) & 0x80000000u);
    return rounded;
}

// 8-bit estimate of 1 / a for 0.5 <= a < 1, a multiple of 1/256.
double recip_table(double a) {
    // The estimate is taken at the middle of a cell 1/512 wide. For a = 0.5, q is 256, 256 * 512 /
    // 256.5 is about 511.002, and the result is 511 / 256. Results stay in [1, 2), so the caller
    // can use their fraction bits as they are.
    const int q = int(a * 512.0);
    const double r = 1.0 / ((double(q) + 0.5) / 512.0);
    const int s = int(256.0 * r + 0.5);
    return double(s) / 256.0;
}

// 8-bit estimate of 1 / sqrt(a) for 0.25 <= a < 1, a multiple of 1/256.
double rsqrt_table(double a) {
    double r;
    // Cells are 1/512 wide below 0.5 and 1/256 above, which gives 128 cells in either half.
    if (a < 0.5) {
        const int q0 = int(a * 512.0);
        r = 1.0 / std::sqrt((double(q0) + 0.5) / 512.0);
    } else {
        const int q1 = int(a * 256.0);
        r = 1.0 / std::sqrt((double(q1) + 0.5) / 256.0);
    }
    const int s = int(256.0 * r + 0.5);
    return double(s) / 256.0;
}

} // namespace

float mul(float a, float b) {
    // Flushing comes first, so infinity times a subnormal counts as infinity times zero and gives
    // the default NaN.
    a = flush_input(a);
    b = flush_input(b);
    if (is_nan(a) || is_nan(b)) return from_bits(kDefaultNaN);
    const float p = a * b;
    if (is_nan(p)) return from_bits(kDefaultNaN);  // infinity times zero
    // Both factors have 24-bit significands: the double product is exact.
    return flush_result(p, double(a) * double(b));
}

float recip_estimate(float x) {
    x = flush_input(x);
    const uint32_t u = bits_of(x);
    const uint32_t sign = u & 0x80000000u;
    const uint32_t exp = (u >> 23) & 0xFFu;
    if (is_nan(x)) return from_bits(kDefaultNaN);
    if (exp == 0xFFu) return from_bits(sign);                // infinity: zero
    if (exp == 0) return from_bits(sign | 0x7F800000u);      // zero: infinity
    if (exp >= 253) return from_bits(sign);                  // |x| >= 2^126 underflows
    // Keeps the fraction of x and sets the exponent to scale it into [0.5, 1). For x = 3, scaled
    // is 0.75, the table gives 341 / 256 and result_exp is 253 - 128 = 125, a factor of 1/4: about
    // 0.33301.
    const double scaled = double_from_bits(0x3FE0000000000000ull | (uint64_t(u & 0x7FFFFFu) << 29));
    const uint32_t result_exp = 253u - exp;
    const uint64_t est = bits_of(recip_table(scaled));
    return from_bits(sign | (result_exp & 0xFFu) << 23 | uint32_t((est >> 29) & 0x7FFFFFu));
}

float rsqrt_estimate(float x) {
    x = flush_input(x);
    const uint32_t u = bits_of(x);
    const uint32_t sign = u & 0x80000000u;
    const uint32_t exp = (u >> 23) & 0xFFu;
    if (is_nan(x)) return from_bits(kDefaultNaN);
    // Tested before the sign, so that -0 gives minus infinity and not NaN.
    if (exp == 0) return from_bits(sign | 0x7F800000u);      // zero: infinity
    if (sign != 0) return from_bits(kDefaultNaN);            // negative
    if (exp == 0xFFu) return 0.0f;                           // +infinity
    // Scale into [0.25, 1) keeping the exponent's parity.
    const uint64_t scaled_exp = (u & 0x00800000u) == 0 ? 0x3FE0000000000000ull : 0x3FD0000000000000ull;
    const double scaled = double_from_bits(scaled_exp | (uint64_t(u & 0x7FFFFFu) << 29));
    // For x = 2 the exponent field is 128, an even number, so scaled is 0.5 and the table gives
    // 361 / 256. The result exponent (380 - 128) / 2 = 126 halves that to about 0.70508.
    const uint32_t result_exp = (380u - exp) / 2u;
    const uint64_t est = bits_of(rsqrt_table(scaled));
    return from_bits((result_exp & 0xFFu) << 23 | uint32_t((est >> 29) & 0x7FFFFFu));
}

// The correction factor 2 - a * b of one Newton step towards a reciprocal; multiplying the
// estimate by it roughly squares the relative error.
float recip_step(float a, float b) {
    a = flush_input(a);
    b = flush_input(b);
    if (is_nan(a) || is_nan(b)) return from_bits(kDefaultNaN);
    // Zero times infinity counts as 0 here instead of NaN. That lets f_recp(0) stay at infinity:
    // the estimate is infinite and each step multiplies it by 2.
    if ((std::isinf(a) && b == 0.0f) || (a == 0.0f && std::isinf(b))) return 2.0f;
    // The product is rounded, and flushed if tiny, before the subtraction; a single fused
    // operation could differ in the last bit.
    const float p = mul(a, b);
    const float d = 2.0f - p;
    // Near 2 the difference is exact, so tiny after rounding is tiny before.
    return flush_result(d, double(d));
}

// The factor (3 - a * b) / 2 of a Newton step for 1 / sqrt(x), where a is x times the estimate and
// b the estimate itself.
float rsqrt_step(float a, float b) {
    a = flush_input(a);
    b = flush_input(b);
    if (is_nan(a) || is_nan(b)) return from_bits(kDefaultNaN);
    if ((std::isinf(a) && b == 0.0f) || (a == 0.0f && std::isinf(b))) return 1.5f;
    const float p = mul(a, b);
    const float d = 3.0f - p;
    // Halving is exact in double; the flush looks at the unrounded half.
    return flush_result(d * 0.5f, double(d) * 0.5);
}

float f_recp(float x) {
    float e = recip_estimate(x);
    // For x = 3 the estimate 0.33301 is off by about 1/1024; the first step brings the relative
    // error to about one millionth, and the second to about float precision.
    e = mul(recip_step(x, e), e);
    e = mul(recip_step(x, e), e);
    return e;
}

float fsqrt(float x) {
    float e = rsqrt_estimate(x);
    // One step only, so the root is approximate: for x = 2 the estimate 0.70508 becomes about
    // 0.70710 and the result about 1.41420. Zero and infinity have to be handled by the caller,
    // since x * e would be NaN for them.
    e = mul(rsqrt_step(mul(x, e), e), e);
    return mul(x, e);
}

} // namespace img_neon_model

// An approximation by estimate and two Newton steps, so the last bits may differ from 1.0f / x.
// Both branches take the same steps; a change to one has to be made in the other.
float f_recp(float x) {
#if defined(__ARM_NEON)
    const float32x2_t v = vdup_n_f32(x);
    float32x2_t e = vrecpe_f32(v);
    e = vmul_f32(vrecps_f32(v, e), e);
    e = vmul_f32(vrecps_f32(v, e), e);
    return vget_lane_f32(e, 0);
#else
    return img_neon_model::f_recp(x);
#endif
}

float fsqrt(float x) {
    // The estimate of a zero (or of a subnormal, which the unit reads as
    // zero) is infinite and of +inf zero; x times it would be NaN.
    if (std::fabs(x) < std::numeric_limits<float>::min()) return std::signbit(x) ? -0.0f : 0.0f;
    // Minus infinity is not caught here and comes out as NaN, as other negative values of normal
    // size do.
    if (std::isinf(x) && x > 0.0f) return x;
#if defined(__ARM_NEON)
    const float32x2_t v = vdup_n_f32(x);
    float32x2_t e = vrsqrte_f32(v);
    // x * e is formed first and then multiplied by e, as in the model; x * (e * e) would round
    // differently.
    e = vmul_f32(vrsqrts_f32(vmul_f32(v, e), e), e);
    return vget_lane_f32(vmul_f32(v, e), 0);
#else
    return img_neon_model::fsqrt(x);
#endif
}
