/*
 * Signed intersection area of two simple polygons, used by the plate
 * recogniser's region tests, plus integer segment, separating-axis and
 * bounding-rectangle helpers.
 *
 * The area is built from fans of triangles: each polygon is split into
 * triangles from its first point, every pair of triangles is intersected by
 * convex clipping, and the pair areas are summed with the signs of the two
 * triangles' orientations. The magnitude of the result is the shared area,
 * its sign the product of the two polygons' orientations.
 */
#ifndef LPR_POLYGON_AREA_H
#define LPR_POLYGON_AREA_H

#include <cstdint>

/* Largest number of points a PolygonS16 holds. */
constexpr int32_t kPolygonS16MaxPoints = 8;

struct PointS16 {
    int16_t x;
    int16_t y;
};

/* A polygon of up to 8 points with 16-bit coordinates. A count above 8 is
 * taken as 8 and a negative count as 0: there are no points beyond the array. */
struct PolygonS16 {
    int32_t count;
    PointS16 points[kPolygonS16MaxPoints];
};

struct PointF {
    float x;
    float y;
};

struct PointI {
    int32_t x;
    int32_t y;
};

/* Rectangle (x, y, w, h). */
struct RectI {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

/* A rectangle given by its corner coordinates, after a leading word. */
struct RectU16 {
    int32_t tag;
    uint16_t x1;
    uint16_t x2;
    uint16_t y1;
    uint16_t y2;
};

/* A segment from (x1, y1) to (x2, y2). */
struct SegmentI {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

/* Orientation primitives. */
int32_t SignEps(float v);
float Cross2D(const PointF& a, const PointF& b, const PointF& c);

/* Intersection of the line p1 p2 with the line q1 q2. */
PointF LineIntersect(const PointF& p1, const PointF& p2, const PointF& q1, const PointF& q2);

/* Absolute area of pts[0..n-1]; pts must have room for n + 1 points (the
 * closing point is written to pts[n]). */
float PolygonAreaF(PointF* pts, int32_t n);

/* Area of the part of convex polygon w inside convex polygon p (both
 * counter-clockwise in the sense of Cross2D). p needs room for np + 1
 * points, w for nw + 1; the closing points are written. The clipping
 * works in buffers of 20 points: nw above 19, or a clip that would need
 * more points, gives 0. */
float ClipConvexPolygon(PointF* p, PointF* w, int32_t np, int32_t nw);

/* Signed intersection area of a[0..na-1] and b[0..nb-1]; a and b need room
 * for one closing point each. A negative count gives 0. */
float PolygonIntersectAreaF(PointF* a, PointF* b, int32_t na, int32_t nb);

/* PolygonIntersectAreaF of the two polygons, truncated toward zero (held
 * within the int32 range). */
int32_t PolygonIntersectArea(const PolygonS16& a, const PolygonS16& b);

/* Helpers outside the region tests. */
double CrossInt(const PointI& a, const PointI& b, const PointI& c);
int32_t SegmentsIntersect(const PointI& p1, const PointI& p2, const PointI& q1, const PointI& q2);
float DotF(const PointF& a, const PointF& b);
float CrossF(const PointF& a, const PointF& b);
PointF NormalizeF(const PointF& v);
PointF PerpendicularF(const PointF& v);
/* Returns a new[]-allocated pair {min, max} that the caller frees with
 * delete[]; null when it cannot be allocated. */
float* ProjectPolygon(PolygonS16 polygon, const PointF& axis);
bool InIntervalF(float x, const float* interval);
bool IntervalsOverlap(const float* i1, const float* i2);
/* Separating-axis test over the edges of a, then of b: 0 at the first axis
 * without overlap, else 1; -1 when a projection cannot be allocated. */
int32_t PolygonsOverlapSAT(const PolygonS16& a, const PolygonS16& b);
int32_t RectEdgesIntersect(const RectU16& rect, const SegmentI& segment);
int32_t OverlapLength(int32_t a, int32_t la, int32_t b, int32_t lb);
int32_t RectIntersectArea(const RectI& r1, const RectI& r2);
void PolygonBoundingRect(const PolygonS16& polygon, RectI* out);
int32_t PolygonRectOverlapArea(const PolygonS16& a, const PolygonS16& b);

#endif
