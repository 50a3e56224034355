/*
 * Planar 8-bit image functions of the MTCNN-style toolkit, shared by the
 * plate and person libraries.
 */
#ifndef MTCNN_IMAGE_H
#define MTCNN_IMAGE_H

#include "svp_platform.h"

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

#endif /* MTCNN_IMAGE_H */
