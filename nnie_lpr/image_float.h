/*
 * Planar float images for test and tooling code: a record of single-precision
 * samples (plane after plane, each plane row after row), pixel access,
 * allocation, bilinear resizing, image-file loading and PNG output through
 * stb, fill/paste/copy, letterboxing, a crop around a detection box, and two
 * vector-unit approximations (reciprocal, square root).
 *
 * Samples hold the byte values 0 to 255 of the source pixels, unscaled.
 * Records are handed around by value; copies share the sample array, which
 * img_release frees once.
 */
#ifndef IMAGE_FLOAT_H
#define IMAGE_FLOAT_H

#include <cstddef>
#include <cstdint>

#include "mtcnn_box.h"

struct image {
    int32_t w;   // width in samples
    int32_t h;   // height in samples
    int32_t c;   // number of planes
    float* data; // w x h x c samples; null for an empty image
};

/* Sample (x, y) of plane k. Coordinates outside the image, or an image
 * without samples, read 0. */
float img_pixel_get(image m, int x, int y, int k);
/* Stores the sample when 0 <= x < w, 0 <= y < h and 0 <= k < c. */
void img_pixel_set(image m, int x, int y, int k, float val);
/* Adds to the sample; coordinates outside the image change nothing. */
void img_pixel_add(image m, int x, int y, int k, float val);
/* Exchanges planes 0 and 2 (nothing for fewer than three planes). */
void img_swap_red_blue(image m);

/* Record with the sizes and no sample array. */
image img_empty(int w, int h, int c);
/* Zero-filled w x h x c image from the heap. Non-positive sizes, a sample
 * count the address space cannot hold, or a failed allocation give the
 * all-zero record {0, 0, 0, null}. */
image img_alloc(int w, int h, int c);
/* Frees the sample array when it is not null. */
void img_release(image m);

/* Corner-aligned bilinear resize to w x h with the source's planes; the last
 * result column and row copy the source's last column and row. A source
 * without samples or a non-positive size gives the empty record. */
image img_resize_bilinear(image src, int w, int h);

/* Loads an image file through stb_image, asking for `channels` channels
 * (0: the file's own, at most 4). order "RGB" exchanges planes 0 and 2 (when
 * there are at least three); any other text keeps the file's order. A file
 * that cannot be loaded prints "Cannot load image ..." with the decoder's
 * reason to standard error and ends the process with EXIT_FAILURE. */
image img_load_file(const char* path, int channels, const char* order);
/* img_load_file for callers that must go on after a failure: the same
 * message, then the empty record instead of the end of the process. */
image img_try_load_file(const char* path, int channels, const char* order);
/* The decode of img_try_load_file on a file's bytes in memory: the image, or
 * the empty record with *reason set (nothing printed). */
image img_decode_image(const unsigned char* bytes, size_t size, int channels, const char* order,
                       const char** reason);
/* img_load_file; resized to w x h when both are positive and differ from the
 * loaded size. */
image img_load_file_resized(const char* path, int w, int h, int channels, const char* order);
/* img_load_file_resized with three channels. */
image img_load_file_color(const char* path, int w, int h, const char* order);

/* Sets every sample to the value. */
void img_fill(image m, float val);
/* Source sample (x, y, k) to destination (dx + x, dy + y, k) for every plane
 * of the source; parts outside the destination are dropped. */
void img_paste(image src, image dst, int dx, int dy);
/* Destination sample (x, y, k) = source sample (dx + x, dy + y, k) for every
 * plane of the destination; samples outside the source read 0. */
void img_copy_region(image src, image dst, int dx, int dy);
/* Aspect-preserving fit of the image into w x h, centred on a canvas of 0.5. */
image img_letterbox(image m, int w, int h);

/* Writes interleaved 8-bit pixels (rows of width x channels bytes) as the PNG
 * file "<name>.png"; a failure prints "Failed to write image <file>" to
 * standard error. Names longer than 255 characters with the extension,
 * channel counts outside 1 to 4 and non-positive sizes are refused the same
 * way, writing nothing. */
void img_save_png(const unsigned char* pixels, int height, int width, int channels, const char* name);

/* Three-plane crop of the region around a box given in the 460 x 350
 * detector frame, widened by 10 % (5 % to each side) and heightened by 40 %
 * (20 % above and below); prints the region's corner on standard output. */
image img_crop_roi(FaceInfo box, int num, image m);

/* Reciprocal estimate refined by two reciprocal steps. */
float f_recp(float x);
/* Square root as x times the reciprocal square-root estimate refined by one
 * step; zero and subnormal inputs give the zero of their sign, +inf gives
 * +inf. */
float fsqrt(float x);

/* Portable models of the vector unit's estimate and step instructions (flush
 * to zero, default NaN), used where the unit is absent; the ARM build's tests
 * hold them against the real instructions. */
namespace img_neon_model {
float recip_estimate(float x);
float recip_step(float a, float b);
float rsqrt_estimate(float x);
float rsqrt_step(float a, float b);
float mul(float a, float b);
float f_recp(float x);
float fsqrt(float x);
} // namespace img_neon_model

#endif
