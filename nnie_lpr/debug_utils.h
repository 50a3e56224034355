/*
 * Development aids of the plate library: arrays to and from text files, and
 * lines, rectangles and points drawn into an interleaved 8-bit image while a
 * model is brought up. Nothing on the recognition road calls them.
 */
#ifndef DEBUG_UTILS_H
#define DEBUG_UTILS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* Appends every line of the file to the list (nothing when the file cannot
 * be opened). */
void read_text_lines(const char* path, std::vector<std::string>& lines);

/* The writers create the file (nothing when it cannot be created) and write
 * the n values, each but the last followed by its separator; n <= 0 or
 * absent values leave the file empty. */
/* "%f", one value per line. */
void write_floats_text(const std::string& path, const float* values, int n);
/* Values truncated to integers, "%d", one line separated by blanks. */
void write_ints_text(const std::string& path, const float* values, int n);
/* type 0: unsigned bytes, 1: 32-bit integers ("%d" per line), 2: floats
 * ("%f" per line); any other type leaves the file empty. */
void write_array_text(const std::string& path, const void* data, int n, int type);

/* Reads n values written by write_floats_text into values; nothing when the
 * file cannot be opened. A value the file does not hold leaves its element
 * unchanged. */
void read_floats_text(const std::string& path, float* values, int n);

/* Read values separated by white space until the end of the file, a text that
 * is not a value, or `capacity` values; return how many were stored. */
size_t read_floats_stream(const std::string& path, float* values, size_t capacity);
/* Characters other than white space. */
size_t read_bytes_stream(const std::string& path, char* bytes, size_t capacity);

/* A horizontal or vertical line for draw_line; colour bytes are stored into
 * each pixel last to first. */
struct DebugLine {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
    unsigned char color[3];
    int32_t thickness;
};

/*
 * Drawing targets are interleaved pixels, `channels` bytes each, row-major
 * without padding. Every drawn pixel gets its first three bytes set (fewer
 * when a pixel has fewer); drawing is clipped to the image.
 */
/* Thickness t covers max(1, t / 2) pixels to each side of the line; slanted
 * lines draw nothing. */
void draw_line(unsigned char* img, int height, int width, int channels, const DebugLine& line);
/* Outline of the rectangle from (x1, y1) to (x2, y2) with four lines. */
void draw_rectangle(unsigned char* img, int height, int width, int channels, int x1, int y1, int x2,
                    int y2, const unsigned char color[3], int thickness);
/* Filled square of half-side r around (x, y); the pixel receives the colour's
 * bits 16-23, 8-15 and 0-7 in that order. */
void draw_point(unsigned char* img, int x, int y, int r, uint32_t color, int width, int height,
                int channels);

#endif
