/*
 * Decoding of image files held in memory for the planar float images:
 * JPEG (baseline and extended sequential), PNG and PNM through stb_image,
 * behind checks that keep malformed or oversized files away from it.
 */
#ifndef IMAGE_DECODE_H
#define IMAGE_DECODE_H

#include <cstddef>

/* Largest picture decoded: each side at most this many pixels ... */
constexpr int kImgDecodeMaxSide = 8192;
/* ... and at most this many pixels in all (a 4096 x 4096 picture). */
constexpr long long kImgDecodeMaxPixels = 1LL << 24;
/* Largest image file read. */
constexpr size_t kImgDecodeMaxFileBytes = size_t(256) << 20;

/* Interleaved 8-bit pixels of the file's picture with `channels` bytes a
 * pixel (0: the file's own count), its size and the file's channel count.
 * Null with *reason set when the bytes are not a supported file, are
 * malformed, or hold a picture larger than the bounds above; the pixels are
 * given back with img_decode_free. */
unsigned char* img_decode(const unsigned char* bytes, size_t size, int channels, int* w, int* h, int* file_channels,
                          const char** reason);
void img_decode_free(unsigned char* pixels);

/* The JPEG checks on their own: true when the bytes are not a JPEG file or
 * are one that stb may see; otherwise false with *reason set. */
bool img_jpeg_structure_ok(const unsigned char* bytes, size_t size, const char** reason);

#endif
