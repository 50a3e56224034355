/*
 * Plate rectification: fits the affine transform that carries a plate's four
 * corners (enlarged by 4 pixels) onto a 168 x 56 image, and fills that image
 * by fixed-point bilinear sampling of the plate crop.
 */
#ifndef WARPAFFINE_H
#define WARPAFFINE_H

#include <vector>

#include "mtcnn_box.h"

/* Width, height and row stride of the rectified plate; one plane is 56 x 176 bytes. */
constexpr int kPlateWidth = 168;
constexpr int kPlateHeight = 56;
constexpr int kPlateStride = 176;

/* Side of the fixed matrices of the fit: element (row, column) at row * 20 + column. */
constexpr int kMatSide = 20;
typedef double WarpMatrix[kMatSide * kMatSide];

struct PlatePoint {
    double x;
    double y;
};

/*
 * Warps the plate whose corners are element 0 of points (top-left,
 * top-right, bottom-right, bottom-left, in crop pixels) from the planar
 * three-plane crop (width x height, stride bytes a row) into dst: three
 * planes of 56 rows of 176 bytes, of which the first 168 of a row are
 * written. Target pixels whose source neighbourhood leaves the crop keep
 * what dst held. src_imgdata must not be null (asserted); an empty list
 * throws std::out_of_range from the bounds-checked access.
 */
void align_by_points2(const std::vector<FaceInfo>& points, unsigned char* src_imgdata, int width, int height,
                      int stride, unsigned char* dst);

/* Moves each edge of the quadrilateral in parallel by -distance pixels
 * outward (for corners running clockwise on the image); out[m] is where the
 * two moved edges at corner m meet. */
void quad_offset(const PlatePoint in[4], PlatePoint out[4], int distance);

/* dst(i, j) = src(j, i) for i < columns, j < rows. Sizes above 20 are refused. */
void matrix_transpose(const WarpMatrix src, WarpMatrix dst, int rows, int columns);
/* c = a x b: rows x columns result, inner the shared size. Sizes above 20 are refused. */
void matrix_multiply(const WarpMatrix a, const WarpMatrix b, WarpMatrix c, int rows, int columns, int inner);
/* Solves matrix x = rhs (column 0) by elimination without pivoting and writes
 * the 2 x 3 transform (x0, x1, x4, x2, x3, x5) to out; unknowns beyond rows
 * read as 0. rows outside 1 to 20 are refused and leave out untouched. */
void gauss_solve(const WarpMatrix matrix, const WarpMatrix rhs, int rows, int columns, double out[6]);
/* A place for tracing the fit's matrices; does nothing. */
void dump_matrix(const WarpMatrix matrix, int rows, int columns);

/* Inverts transform in place, then fills the 168 x 56 target from the
 * three-plane source (width x height, stride bytes a row). */
void warp_plate_bilinear(double transform[6], unsigned char* dst, int width, int height, const unsigned char* src,
                         int stride);

/* Rounds half away from zero, truncates, clamps to the short range; NaN gives 0. */
short round_double_to_short(double x);
/* Floor as an int; values beyond the int range saturate, NaN gives 0. */
int floor_to_int(float x);

/*
 * The general form of warp_plate_bilinear over three channels: planar
 * (plane k at k x height x stride) or, with packed set, interleaved with
 * pixel_step bytes per pixel. Inverts transform in place.
 */
void warp_affine_generic(double transform[6], int dst_width, int dst_height, unsigned char* dst, int dst_stride,
                         int src_width, int src_height, const unsigned char* src, int src_stride, bool packed,
                         int pixel_step);

#endif /* WARPAFFINE_H */
