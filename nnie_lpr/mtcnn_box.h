/*
 * Box records and the MTCNN-style box functions of the plate library: box
 * regression, suppression and squaring on lists of FaceInfo. The planar
 * 8-bit scalers and crop copies the corner-point stage uses are in
 * mtcnn_image.h, shared with the person library.
 */
#ifndef MTCNN_BOX_H
#define MTCNN_BOX_H

#include <vector>

#include "mtcnn_image.h"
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

#endif /* MTCNN_BOX_H */
