/*
 * Box records and the MTCNN-style box and image functions of the plate
 * library: box regression, suppression and squaring on lists of FaceInfo,
 * and the planar 8-bit scalers and crop copies the corner-point stage uses.
 */
#ifndef MTCNN_BOX_H
#define MTCNN_BOX_H

#include <vector>

#include "svp_platform.h"

/*
 * One box: its edges in pixels, a confidence, four box regressions (as
 * fractions of the box width or height, for x1, y1, x2, y2) and four corner
 * points, in the order top-left, top-right, bottom-right, bottom-left.
 * 17 floats, no padding.
 */
struct FaceInfo {
    float x1;
    float y1;
    float x2;
    float y2;
    float score;
    float reg[4];
    float px[4];
    float py[4];
};
static_assert(sizeof(FaceInfo) == 17 * sizeof(float), "FaceInfo is 17 floats");

/* Applies each box's regressions. Stage 1 measures boxes as x2 - x1, every
 * other stage as x2 - x1 + 1. Stage 3 keeps the corner points, other stages
 * clear them. Returns a new list in input order. */
std::vector<FaceInfo> BoxRegress(const std::vector<FaceInfo>& boxes, int stage);

/* (int)(x + 0.5) or (int)(x - 0.5) by sign, clamped to the short range; NaN gives 0. */
short round_float_to_short(float x);

/*
 * Bilinear scaler on 11-bit fixed-point weights with half-pixel centres:
 * every one of `channels` planes of src (planes of src_height rows of
 * src_stride bytes) is scaled into the same plane of dst. dst_channels is
 * not used. A source smaller than 2 x 2, or an empty destination, is
 * refused: nothing is read or written.
 */
void my_resize_image(int src_width, int src_height, int channels, unsigned char* src, int src_stride,
                     int dst_width, int dst_height, int dst_channels, unsigned char* dst, int dst_stride);

/*
 * Copies rows [row_start, row_end) and columns [col_start, col_end) of every
 * plane of src into dst at row top, column left. Nothing else of dst is
 * written; bottom and right are not used. Always returns 0.
 */
int getCropImageWithZeroBorder(hiSVP_BLOB_S* src, unsigned row_start, unsigned row_end, unsigned col_start,
                               unsigned col_end, unsigned top, unsigned bottom, unsigned left, unsigned right,
                               hiSVP_BLOB_S* dst);

/* Highest score first. */
bool CompareBBox(const FaceInfo& a, const FaceInfo& b);

/*
 * Sorts boxes by CompareBBox and keeps, in order, every box not overlapping
 * an earlier kept one by more than threshold: intersection over union for
 * mode 'u', over the smaller area for mode 'm'; other modes keep all.
 */
std::vector<FaceInfo> NonMaximumSuppression(std::vector<FaceInfo>& boxes, float threshold, char mode);

/* Makes every box a square of its larger side, centred on the old box, with truncated edges. */
void Bbox2Square(std::vector<FaceInfo>& boxes);

/*
 * Corner-aligned float bilinear scaler of planar 8-bit images; a plain copy
 * of the whole source when the sizes match. Needs a source of at least
 * 2 x 2 when it scales; a smaller one is refused (nothing written).
 */
void resize_image(unsigned src_width, unsigned src_height, unsigned src_channels, const unsigned char* src,
                  unsigned src_stride, unsigned dst_width, unsigned dst_height, unsigned dst_channels,
                  unsigned char* dst, unsigned dst_stride);

/* Copies the width x height rectangle at (x, y) of an image of 3-byte pixels,
 * src_width pixels wide, tightly packed into dst. src_height is not used. */
void copy_cut_border(char* src, int src_width, int src_height, char* dst, int x, int y, int width, int height);

#endif /* MTCNN_BOX_H */
