/*
 * Colour classification over HSV ranges: the RGB-to-HSV conversion that
 * both libraries' colour votes use, and the plate colour vote, which
 * classifies the background of a rectified plate as one of seven colours.
 */
#ifndef PLATE_COLOR_H
#define PLATE_COLOR_H

#include <cstdint>
#include <vector>

#include "lpr_records.h" /* PlateCharBox */
#include "svp_platform.h"

/* One pixel, each channel 0..255. */
struct RGB {
    int32_t r;
    int32_t g;
    int32_t b;
};

/* One pixel in HSV: hue halved (0..180), saturation and value 0..255. */
struct HSV {
    float h;
    float s;
    float v;
};

/* Plate colour codes. */
enum COLOR : int32_t {
    black = 0,
    white = 1,
    red = 2,
    orange = 3,
    yellow = 4,
    green = 5,
    blue = 6,
    unknown = 7,
};

/* Rows of the plate colour table (row i is colour i), six bounds each:
 * hmin, hmax, smin, smax, vmin, vmax, all inclusive. */
#define PLATE_COLOR_ROWS 7
typedef int32_t PlateHsvTable[PLATE_COLOR_ROWS][6];
extern const PlateHsvTable plate_hsv_table;

/* Exclusion rectangles of the vote: a plate's character boxes. */
typedef PlateCharBox PlateColorRect;

/* Hue 0 when the three channels are equal; v equals the largest channel. */
HSV RGB2HSV(RGB rgb);

/* RGB2HSV of n pixels whose channels are the bytes r[i x step], g[i x step]
 * and b[i x step], into out[0..n-1]: the same results, several pixels at a
 * time where the CPU has the vector unit for it. */
void RGB2HSVRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t step, size_t n, HSV* out);

/* The first table row the pixel lies in; a hue of 156..180 with row 2's
 * saturation and value counts as red (2); no match counts as blue (6). */
int judge_color_son(HSV pixel, const PlateHsvTable& table);

/* The winning row of a vote over every second pixel of every second row
 * inside the margin, leaving out pixels strictly inside one of the first
 * n rectangles; the lowest row wins a tie, 0 when nothing was counted.
 * A margin larger than the image's width or height scans nothing; a null
 * rectangle list or a negative n excludes nothing. */
int VoteColor(const hiSVP_BLOB_S* blob, const PlateColorRect* rects, const PlateHsvTable& table, unsigned margin,
              int n);

/* The most frequent value of each channel over every third pixel of every
 * third row inside the margin, with the same exclusions; the smallest value
 * wins a tie. */
RGB VoteRGBMode(const hiSVP_BLOB_S* blob, unsigned margin, const PlateColorRect* rects, int n);

/* The nearest of black, white, yellow and blue (codes 0, 1, 4, 6); the first wins a tie. */
int NearestRefColor(int r, int g, int b);

/* {colour, second code}. Mode 3: {7, 7}. Mode 0 decides a red vote again by
 * NearestRefColor of the channel modes, mode 4 a blue vote; other modes take
 * the vote alone. */
std::vector<COLOR> judge_plate_color(const hiSVP_BLOB_S* blob, unsigned margin, const PlateColorRect* rects, int n,
                                     int mode);

/* Tracing vote over every pixel of one rectangle (clipped to the image),
 * printing each pixel's class and the counters; the skipped class is not
 * counted. */
int VoteColorInRect(const hiSVP_BLOB_S* blob, PlateColorRect rect, int skipped, const PlateHsvTable& table);

#endif
