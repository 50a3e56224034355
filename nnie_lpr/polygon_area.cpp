/*
 * Measures the area two polygons share and offers separate tests on segments, projections and
 * upright rectangles. The area path starts at PolygonIntersectArea, which copies both polygons
 * into float arrays; PolygonIntersectAreaF cuts these into triangles, ClipConvexPolygon cuts one
 * triangle by another, and PolygonAreaF measures what is left. Functions on this path write a copy
 * of the first point behind the last, so the arrays handed to them are changed and need a spare
 * slot. The separating-axis test shares only the point conversion and count limit with that path.
 * No state is kept between calls.
 */
#include "polygon_area.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include "svp_convert.h"

namespace {

/* Buffer size of the clipping: a triangle clipped by a triangle never needs
 * more than 6 points; one slot is kept for the closing point. */
constexpr int32_t kClipPoints = 20;
/* Float copies of a PolygonS16: room for 10 points and the closing one. */
constexpr int32_t kFloatCopyPoints = 11;

int32_t PointCount(const PolygonS16& p)
{
    if (p.count < 0) {
        return 0;
    }
    return std::min(p.count, kPolygonS16MaxPoints);
}

int32_t SaturateInt32(int64_t v)
{
    if (v > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (v < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

PointF ToFloat(const PointS16& p)
{
    return PointF{static_cast<float>(p.x), static_cast<float>(p.y)};
}

} // namespace

// Values within 1e-6 of zero count as zero, so a point that lies on a clipping edge up to rounding
// is treated as on it and not as crossing it. NaN also gives 0.
int32_t SignEps(float v)
{
    const double d = v;
    if (d > 1e-6) {
        return 1;
    }
    if (d < -1e-6) {
        return -1;
    }
    return 0;
}

// Twice the signed area of triangle c, a, b. With c and a as the ends of an edge, the result is
// positive when b lies on the left of c to a, with y pointing up.
float Cross2D(const PointF& a, const PointF& b, const PointF& c)
{
    return (a.x - c.x) * (b.y - c.y) - (b.x - c.x) * (a.y - c.y);
}

PointF LineIntersect(const PointF& p1, const PointF& p2, const PointF& q1, const PointF& q2)
{
    const float num = (p1.x - q1.x) * (q1.y - q2.y) - (p1.y - q1.y) * (q1.x - q2.x);
    const float den = (p1.x - p2.x) * (q1.y - q2.y) - (p1.y - p2.y) * (q1.x - q2.x);
    // t is the position along p1 to p2. For (0,0) to (10,0) cut by (4,-2) to (4,2), num is 16 and
    // den is 40, so t is 0.4 and the point is (4,0). Parallel lines make den zero, so callers must
    // rule them out first.
    const float t = num / den;
    return PointF{p1.x + (p2.x - p1.x) * t, p1.y + (p2.y - p1.y) * t};
}

float PolygonAreaF(PointF* pts, int32_t n)
{
    if (n <= 2) {
        return 0.0f;
    }
    // Shoelace sum, each y times the difference of the neighbouring x values. Point 0 is taken
    // apart because its predecessor is pts[n - 1]; the closing copy serves as successor of the
    // last point. A 4 by 3 rectangle from the origin sums to 24, and half of that is 12.
    float s = pts[0].y * (pts[n - 1].x - pts[1].x);
    pts[n] = pts[0];
    for (int32_t i = 1; i < n; ++i) {
        s += pts[i].y * (pts[i - 1].x - pts[i + 1].x);
    }
    return static_cast<float>(std::fabs(static_cast<double>(s) * 0.5));
}

float ClipConvexPolygon(PointF* p, PointF* w, int32_t np, int32_t nw)
{
    if (np < 0 || nw < 0 || nw > kClipPoints - 1) {
        return 0.0f;
    }
    p[np] = p[0];
    w[nw] = w[0];

    PointF cur[kClipPoints] = {};
    PointF out[kClipPoints] = {};
    std::copy(w, w + nw + 1, cur);

    // Each edge of p cuts the polygon left by the edges before it. Once two or fewer points remain
    // there is no area, and the loop ends early.
    for (int32_t i = 0; i < np && nw > 2; ++i) {
        int32_t s = SignEps(Cross2D(p[i + 1], cur[0], p[i]));
        int32_t m = 0;
        for (int32_t k = 0; k < nw; ++k) {
            // Points on the left of the edge or on it are kept. The kept point goes out before a
            // crossing on the segment that follows it, which preserves the order around the
            // polygon.
            if (s == 0 || s == 1) {
                if (m >= kClipPoints - 1) {
                    return 0.0f;
                }
                out[m++] = cur[k];
            }
            const int32_t t = SignEps(Cross2D(p[i + 1], cur[k + 1], p[i]));
            // Only a strict change of side adds a crossing. An end lying on the edge is already
            // kept as a point, and a segment with ends on opposite sides cannot be parallel to the
            // edge.
            if ((s == 1 && t == -1) || (s == -1 && t == 1)) {
                if (m >= kClipPoints - 1) {
                    return 0.0f;
                }
                out[m++] = LineIntersect(p[i], p[i + 1], cur[k], cur[k + 1]);
            }
            s = t;
        }
        std::copy(out, out + m, cur);
        nw = m;
        cur[nw] = cur[0];
    }
    return nw > 2 ? PolygonAreaF(cur, nw) : 0.0f;
}

float PolygonIntersectAreaF(PointF* a, PointF* b, int32_t na, int32_t nb)
{
    if (na < 0 || nb < 0) {
        return 0.0f;
    }
    float sum = 0.0f;
    a[na] = a[0];
    b[nb] = b[0];
    for (int32_t i = 2; i < na; ++i) {
        // The fourth slot takes the closing point that ClipConvexPolygon writes.
        PointF ta[4] = {a[0], a[i - 1], a[i], PointF{0.0f, 0.0f}};
        const float sa = static_cast<float>(SignEps(Cross2D(ta[1], ta[2], ta[0])));
        // Clipping keeps the left side of each edge, so a clockwise triangle is turned round
        // first. Its sign stays in sa, which lets the fan of a concave polygon subtract area it
        // covered too much, and a flat triangle, with sign 0, adds nothing.
        if (sa < 0.0f) {
            std::swap(ta[1], ta[2]);
        }
        for (int32_t j = 2; j < nb; ++j) {
            PointF tb[4] = {b[0], b[j - 1], b[j], PointF{0.0f, 0.0f}};
            const float sb = static_cast<float>(SignEps(Cross2D(tb[1], tb[2], tb[0])));
            if (sb < 0.0f) {
                std::swap(tb[1], tb[2]);
            }
            sum += (ClipConvexPolygon(ta, tb, 3, 3) * sa) * sb;
        }
    }
    return sum;
}

int32_t PolygonIntersectArea(const PolygonS16& a, const PolygonS16& b)
{
    PointF fa[kFloatCopyPoints] = {};
    PointF fb[kFloatCopyPoints] = {};
    const int32_t na = PointCount(a);
    const int32_t nb = PointCount(b);
    for (int32_t i = 0; i < na; ++i) {
        fa[i] = ToFloat(a.points[i]);
    }
    for (int32_t i = 0; i < nb; ++i) {
        fb[i] = ToFloat(b.points[i]);
    }
    const float area = PolygonIntersectAreaF(fa, fb, na, nb);
    /* The float is truncated toward zero; areas of 16-bit polygons can pass
     * the int32 range, so they are held at its ends rather than overflowing. */
    return SvpTruncToS32(area);
}

double CrossInt(const PointI& a, const PointI& b, const PointI& c)
{
    /* Exact in 64-bit integers; only products of coordinates more than
     * 2^31.5 apart would overflow them, and those are taken in double. */
    const int64_t ax = static_cast<int64_t>(a.x) - c.x;
    const int64_t ay = static_cast<int64_t>(a.y) - c.y;
    const int64_t bx = static_cast<int64_t>(b.x) - c.x;
    const int64_t by = static_cast<int64_t>(b.y) - c.y;
    int64_t p1 = 0;
    int64_t p2 = 0;
    int64_t r = 0;
    if (__builtin_mul_overflow(ax, by, &p1) || __builtin_mul_overflow(bx, ay, &p2) ||
        __builtin_sub_overflow(p1, p2, &r)) {
        return static_cast<double>(ax) * static_cast<double>(by) -
               static_cast<double>(bx) * static_cast<double>(ay);
    }
    return static_cast<double>(r);
}

int32_t SegmentsIntersect(const PointI& p1, const PointI& p2, const PointI& q1, const PointI& q2)
{
    // The extents must meet before the side tests mean anything for segments on one line, where
    // all the cross products are zero. (0,0) to (2,0) and (5,0) to (9,0) are told apart only here.
    if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x)) {
        return 0;
    }
    if (std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y)) {
        return 0;
    }
    // The product is negative when q1 and q2 lie on the same side of the line through p1 and p2.
    // Zero means an end on that line and passes, so touching segments count as intersecting.
    if (CrossInt(q1, p2, p1) * CrossInt(p2, q2, p1) < 0.0) {
        return 0;
    }
    if (CrossInt(p1, q2, q1) * CrossInt(q2, p2, q1) < 0.0) {
        return 0;
    }
    return 1;
}

float DotF(const PointF& a, const PointF& b)
{
    return a.x * b.x + a.y * b.y;
}

float CrossF(const PointF& a, const PointF& b)
{
    return a.x * b.y - b.x * a.y;
}

// The vector needs a length: for (0,0) both parts become 0/0, which is NaN.
PointF NormalizeF(const PointF& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    return PointF{v.x / len, v.y / len};
}

PointF PerpendicularF(const PointF& v)
{
    return PointF{v.y, -v.x};
}

float* ProjectPolygon(PolygonS16 polygon, const PointF& axis)
{
    float* range = new (std::nothrow) float[2];
    if (range == nullptr) {
        return nullptr;
    }
    const PointF unit = NormalizeF(axis);
    const int32_t n = PointCount(polygon);
    /* A polygon without points projects to the single value 0. */
    float lo = 0.0f;
    float hi = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float d = DotF(unit, ToFloat(polygon.points[i]));
        // The first point replaces the starting zeros, so projections from 5 to 9 give {5, 9} and
        // not {0, 9}.
        if (i == 0 || d < lo) {
            lo = d;
        }
        if (i == 0 || d > hi) {
            hi = d;
        }
    }
    range[0] = lo;
    range[1] = hi;
    return range;
}

// The two ends may come in either order, and both belong to the interval.
bool InIntervalF(float x, const float* interval)
{
    const float lo = std::min(interval[0], interval[1]);
    const float hi = std::max(interval[0], interval[1]);
    return x >= lo && x <= hi;
}

bool IntervalsOverlap(const float* i1, const float* i2)
{
    // Ends are tested both ways because one interval may enclose the other: with {0, 10} and {2,
    // 3}, neither end of the first lies in the second.
    return InIntervalF(i1[0], i2) || InIntervalF(i1[1], i2) || InIntervalF(i2[0], i1) ||
           InIntervalF(i2[1], i1);
}

namespace {

/* 1 when the projections of a and b on the perpendicular of every edge of
 * `edges` overlap, 0 at the first that does not, -1 when a projection
 * could not be allocated. */
int32_t OverlapOnEdgeAxes(const PolygonS16& edges, const PolygonS16& a, const PolygonS16& b)
{
    const int32_t n = PointCount(edges);
    for (int32_t i = 0; i < n; ++i) {
        const PointF p0 = ToFloat(edges.points[i]);
        const PointF p1 = ToFloat(edges.points[(i + 1) % n]);
        const PointF axis = PerpendicularF(PointF{p1.x - p0.x, p1.y - p0.y});
        float* ra = ProjectPolygon(a, axis);
        float* rb = ProjectPolygon(b, axis);
        const bool ok = ra != nullptr && rb != nullptr;
        const bool overlap = ok && IntervalsOverlap(ra, rb);
        // Both arrays are released before any return; delete[] accepts the null of a failed
        // allocation.
        delete[] ra;
        delete[] rb;
        if (!ok) {
            return -1;
        }
        if (!overlap) {
            return 0;
        }
    }
    return 1;
}

} // namespace

// One separating axis settles the answer, so the edges of b are tried only when those of a find
// none. A result of 1 proves contact for convex polygons only, since concave ones can overlap on
// every axis without meeting.
int32_t PolygonsOverlapSAT(const PolygonS16& a, const PolygonS16& b)
{
    const int32_t r = OverlapOnEdgeAxes(a, a, b);
    if (r != 1) {
        return r == 0 ? 0 : -1;
    }
    const int32_t s = OverlapOnEdgeAxes(b, a, b);
    return s == 0 ? 0 : (s == 1 ? 1 : -1);
}

int32_t RectEdgesIntersect(const RectU16& rect, const SegmentI& segment)
{
    const PointI s1{segment.x1, segment.y1};
    const PointI s2{segment.x2, segment.y2};
    const int32_t d1 = SegmentsIntersect(PointI{rect.x1, rect.y1}, PointI{rect.x2, rect.y2}, s1, s2);
    const int32_t d2 = SegmentsIntersect(PointI{rect.x2, rect.y1}, PointI{rect.x1, rect.y2}, s1, s2);
    // The segment is tested against the two diagonals: the result is 1 when it meets neither and 0
    // when it meets at least one.
    return (d1 == 0 && d2 == 0) ? 1 : 0;
}

// A negative result is the width of the gap: starts 0 and 15 with lengths 10 and 5 give 10 - 15 =
// -5. Ranges that only touch give 0.
int32_t OverlapLength(int32_t a, int32_t la, int32_t b, int32_t lb)
{
    const int64_t end = std::min(static_cast<int64_t>(a) + la, static_cast<int64_t>(b) + lb);
    return SaturateInt32(end - std::max(a, b));
}

int32_t RectIntersectArea(const RectI& r1, const RectI& r2)
{
    const int32_t ox = OverlapLength(r1.x, r1.w, r2.x, r2.w);
    const int32_t oy = OverlapLength(r1.y, r1.h, r2.y, r2.h);
    // Each length is checked before multiplying, because two gaps such as -5 and -3 would give a
    // positive area of 15.
    if (ox < 0 || oy < 0) {
        return 0;
    }
    return SaturateInt32(static_cast<int64_t>(ox) * oy);
}

void PolygonBoundingRect(const PolygonS16& polygon, RectI* out)
{
    const int32_t n = PointCount(polygon);
    // With fewer than three points *out keeps its old value, so callers must set it beforehand.
    if (out == nullptr || n < 3) {
        return;
    }
    int32_t minx = polygon.points[0].x;
    int32_t maxx = minx;
    int32_t miny = polygon.points[0].y;
    int32_t maxy = miny;
    for (int32_t i = 1; i < n; ++i) {
        minx = std::min<int32_t>(minx, polygon.points[i].x);
        maxx = std::max<int32_t>(maxx, polygon.points[i].x);
        miny = std::min<int32_t>(miny, polygon.points[i].y);
        maxy = std::max<int32_t>(maxy, polygon.points[i].y);
    }
    *out = RectI{minx, miny, maxx - minx, maxy - miny};
}

// Compares bounding boxes, so the result can exceed the area really shared: the two halves of a 10
// by 10 square cut along its diagonal give 100. A polygon of fewer than three points keeps the
// zero rectangle and gives 0.
int32_t PolygonRectOverlapArea(const PolygonS16& a, const PolygonS16& b)
{
    RectI ra{0, 0, 0, 0};
    RectI rb{0, 0, 0, 0};
    PolygonBoundingRect(a, &ra);
    PolygonBoundingRect(b, &rb);
    return RectIntersectArea(ra, rb);
}
