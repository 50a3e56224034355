/*
 * Pins down polygon overlap arithmetic with shapes small enough to work out by hand. The first
 * tests drive the signed integer intersection through its public form: orientation, concave
 * outlines, truncation, bad counts and saturation. The later ones call the float and integer
 * building blocks directly, since an error there would be hard to place from a final area. The
 * tests share only a constant 10 x 10 box and two builder helpers, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

#include "polygon_area.h"

namespace {

// Zero-initialising the record starts the count at 0, and each point then goes in at the current
// count. Nothing checks capacity, so a list must not hold more points than the record's array.
PolygonS16 Poly(std::initializer_list<PointS16> pts)
{
    PolygonS16 p{};
    for (const PointS16& q : pts) {
        p.points[p.count++] = q;
    }
    return p;
}

// Flips the orientation while keeping the outline: with 4 points, point 0 comes from 3 and point 1
// from 2. It reads from p and writes to the copy, so no point is overwritten before use. The count
// must lie within the array.
PolygonS16 Reversed(const PolygonS16& p)
{
    PolygonS16 r = p;
    for (int32_t i = 0; i < p.count; ++i) {
        r.points[i] = p.points[p.count - 1 - i];
    }
    return r;
}

const PolygonS16 kBox = Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});

} // namespace

TEST(RecogniserPolygonArea, SignIsTheProductOfOrientations)
{
    // Overlaps the box in the square from (5,5) to (10,10), hence 25.
    const PolygonS16 shifted = Poly({{5, 5}, {15, 5}, {15, 15}, {5, 15}});
    struct Case {
        const char* name;
        PolygonS16 a;
        PolygonS16 b;
        int32_t area;
    } cases[] = {
        {"itself", kBox, kBox, 100},
        {"reversed", kBox, Reversed(kBox), -100},
        {"both reversed", Reversed(kBox), Reversed(kBox), 100},
        {"shifted by (5,5)", kBox, shifted, 25},
        {"shifted, reversed", Reversed(shifted), kBox, -25},
        {"disjoint", kBox, Poly({{20, 20}, {30, 20}, {30, 30}}), 0},
        {"touching edge only", kBox, Poly({{10, 0}, {20, 0}, {20, 10}, {10, 10}}), 0},
        {"two points", kBox, Poly({{0, 0}, {10, 10}}), 0},
        {"no points", PolygonS16{}, kBox, 0},
        {"box inside a large region", Poly({{-100, -100}, {500, -100}, {500, 500}, {-100, 500}}), kBox, 100},
    };
    // Each pair runs in both argument orders, because neither the size nor the sign may depend on
    // which polygon comes first.
    for (const Case& c : cases) {
        EXPECT_EQ(PolygonIntersectArea(c.a, c.b), c.area) << c.name;
        EXPECT_EQ(PolygonIntersectArea(c.b, c.a), c.area) << c.name << " (swapped)";
    }
}

TEST(RecogniserPolygonArea, ConcaveRegionInAnyStartingPoint)
{
    /* An L covering three quarters of the box. Starting the fan at (10,0)
     * gives a triangle of negative orientation that must cancel out. */
    const PolygonS16 fromOrigin = Poly({{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}});
    // The fan from (10,0) has signed triangles 12.5, -12.5, 25 and 50, which sum to 75. Adding
    // absolute values would give 100.
    const PolygonS16 fromCorner = Poly({{10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}, {0, 0}});
    EXPECT_EQ(PolygonIntersectArea(fromOrigin, kBox), 75);
    EXPECT_EQ(PolygonIntersectArea(fromCorner, kBox), 75);
    EXPECT_EQ(PolygonIntersectArea(Reversed(fromCorner), kBox), -75);
}

TEST(RecogniserPolygonArea, TruncatesTowardZero)
{
    // Testing both signs tells truncation from flooring, which would turn -24.5 into -25.
    const PolygonS16 tri = Poly({{0, 0}, {7, 0}, {0, 7}}); /* area 24.5 */
    EXPECT_EQ(PolygonIntersectArea(tri, kBox), 24);
    EXPECT_EQ(PolygonIntersectArea(Reversed(tri), kBox), -24);
}

TEST(RecogniserPolygonArea, CountsBeyondTheArrayUseOnlyItsPoints)
{
    /* An octagon-ish ring of 8 points around the box; a count of 1000 must
     * behave like 8 and never read beyond the record. */
    PolygonS16 ring = Poly({{-5, -5}, {5, -10}, {15, -5}, {20, 5}, {15, 15}, {5, 20}, {-5, 15}, {-10, 5}});
    const int32_t eight = PolygonIntersectArea(ring, kBox);
    EXPECT_EQ(eight, 100);
    ring.count = 1000;
    EXPECT_EQ(PolygonIntersectArea(ring, kBox), eight);
    // A negative count acts as an empty polygon.
    ring.count = -3;
    EXPECT_EQ(PolygonIntersectArea(ring, kBox), 0);
}

TEST(RecogniserPolygonArea, LargeAreasStayInRange)
{
    // Each side is 65535, so the area of 4294836225 does not fit in int32_t. The result must
    // saturate at the limit of its sign instead of wrapping.
    const PolygonS16 huge = Poly({{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}});
    EXPECT_EQ(PolygonIntersectArea(huge, huge), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(PolygonIntersectArea(huge, Reversed(huge)), std::numeric_limits<int32_t>::min());
}

TEST(RecogniserPolygonPrimitives, SignEpsAndAreas)
{
    // The threshold itself still counts as zero; only values beyond it get a sign. NaN also gives
    // 0.
    EXPECT_EQ(SignEps(0.000001f), 0);
    EXPECT_EQ(SignEps(0.0000011f), 1);
    EXPECT_EQ(SignEps(-0.0000011f), -1);
    EXPECT_EQ(SignEps(std::nanf("")), 0);

    // PolygonAreaF writes a copy of the first point after the last, so the array needs one element
    // more than the count. The 99s make that write visible.
    PointF sq[5] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}, {99, 99}};
    EXPECT_EQ(PolygonAreaF(sq, 4), 12.0f);
    EXPECT_EQ(sq[4].x, 0.0f); /* closing point written */
    // The opposite winding gives the same positive area, so this helper, unlike
    // PolygonIntersectArea, drops orientation.
    PointF cw[5] = {{0, 3}, {4, 3}, {4, 0}, {0, 0}, {}};
    EXPECT_EQ(PolygonAreaF(cw, 4), 12.0f);
    EXPECT_EQ(PolygonAreaF(sq, 2), 0.0f);

    const PointF x = LineIntersect({0, 0}, {10, 10}, {0, 10}, {10, 0});
    EXPECT_EQ(x.x, 5.0f);
    EXPECT_EQ(x.y, 5.0f);
    // The third argument is the origin from which both vectors are taken.
    EXPECT_EQ(Cross2D({1, 0}, {0, 1}, {0, 0}), 1.0f);
}

TEST(RecogniserPolygonPrimitives, ClipKeepsTheInsidePart)
{
    /* Triangle (0,0),(10,0),(0,10) clipped by the square [0,5]^2: the
     * square lies wholly inside the triangle's lower-left part. */
    PointF square[5] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {}};
    PointF tri[4] = {{0, 0}, {10, 0}, {0, 10}, {}};
    EXPECT_EQ(ClipConvexPolygon(square, tri, 4, 3), 25.0f);
    // The line x + y = 10 cuts the square at (4,6) and (6,4), removing a corner triangle with legs
    // of 2 and so an area of 2.
    PointF tri2[4] = {{0, 0}, {10, 0}, {0, 10}, {}};
    PointF square2[5] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {}};
    /* square [0,6]^2 inside the triangle x + y <= 10: 36 - 2 */
    EXPECT_EQ(ClipConvexPolygon(tri2, square2, 3, 4), 34.0f);
    PointF big[21] = {};
    EXPECT_EQ(ClipConvexPolygon(square, big, 4, 20), 0.0f); /* more than its buffers hold */
}

TEST(RecogniserPolygonHelpers, SegmentsAndRectangles)
{
    struct SegCase {
        PointI p1, p2, q1, q2;
        int32_t meets;
    } segs[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 1},   /* crossing */
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, 1},   /* touching at an end */
        {{0, 0}, {10, 0}, {0, 1}, {10, 1}, 0},     /* parallel */
        {{0, 0}, {10, 10}, {20, 0}, {30, 10}, 0},  /* bounding boxes apart */
        {{0, 0}, {10, 10}, {6, 0}, {10, 3}, 0},    /* boxes overlap, segments do not */
    };
    for (const SegCase& c : segs) {
        EXPECT_EQ(SegmentsIntersect(c.p1, c.p2, c.q1, c.q2), c.meets);
    }
    /* Products beyond 32 bits come out exact. */
    EXPECT_EQ(CrossInt({100000, 0}, {0, 100000}, {0, 0}), 1e10);
    EXPECT_EQ(CrossInt({0, 100000}, {100000, 0}, {0, 0}), -1e10);

    const RectU16 rect{0, 0, 10, 0, 10};
    EXPECT_EQ(RectEdgesIntersect(rect, SegmentI{20, 20, 30, 30}), 1); /* meets no diagonal */
    EXPECT_EQ(RectEdgesIntersect(rect, SegmentI{0, 5, 10, 5}), 0);    /* crosses both */

    EXPECT_EQ(OverlapLength(0, 10, 5, 10), 5);
    // A gap comes out negative, 10 - 20 = -10, so an area built from such lengths has to treat it
    // as no overlap, as the last rectangle case expects.
    EXPECT_EQ(OverlapLength(0, 10, 20, 10), -10);
    EXPECT_EQ(RectIntersectArea(RectI{0, 0, 10, 10}, RectI{5, 5, 10, 10}), 25);
    EXPECT_EQ(RectIntersectArea(RectI{0, 0, 10, 10}, RectI{20, 0, 10, 10}), 0);

    // The 7s are a marker: with too few points the output keeps what the caller put there, so
    // callers must initialise it.
    RectI out{7, 7, 7, 7};
    PolygonBoundingRect(Poly({{1, 2}, {3, 4}}), &out);
    EXPECT_EQ(out.x, 7); /* fewer than 3 points: untouched */
    // Width is 6 - (-2) = 8 and height 9 - 1 = 8: plain differences, with no extra pixel for the
    // end.
    PolygonBoundingRect(Poly({{4, 9}, {-2, 3}, {6, 1}}), &out);
    EXPECT_EQ(out.x, -2);
    EXPECT_EQ(out.y, 1);
    EXPECT_EQ(out.w, 8);
    EXPECT_EQ(out.h, 8);
    // The triangles themselves touch only at (5,5); the 25 is the overlap of their bounding boxes.
    EXPECT_EQ(PolygonRectOverlapArea(Poly({{0, 0}, {10, 0}, {0, 10}}), Poly({{5, 5}, {15, 5}, {15, 15}})), 25);
    EXPECT_EQ(PolygonRectOverlapArea(Poly({{0, 0}, {10, 0}}), kBox), 0);
}

TEST(RecogniserPolygonHelpers, SeparatingAxes)
{
    // Projected on (1,1), the triangle spans 0 to 10 and the far square 16 to 24, so that axis
    // separates them.
    const PolygonS16 tri = Poly({{0, 0}, {10, 0}, {0, 10}});
    EXPECT_EQ(PolygonsOverlapSAT(kBox, Poly({{5, 5}, {15, 5}, {15, 15}, {5, 15}})), 1);
    /* Bounding boxes overlap but the triangle's hypotenuse separates them. */
    EXPECT_EQ(PolygonsOverlapSAT(tri, Poly({{8, 8}, {12, 8}, {12, 12}, {8, 12}})), 0);

    // The axis is scaled to unit length first, otherwise the upper end would be 20. The returned
    // pair is allocated with new[] and belongs to the caller.
    float* range = ProjectPolygon(kBox, PointF{2, 0});
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 10.0f);
    delete[] range;

    // The ends are given in descending order on purpose: the interval functions must accept either
    // order and treat this as 1 to 5.
    const float down[2] = {5.0f, 1.0f};
    EXPECT_TRUE(InIntervalF(3.0f, down));
    EXPECT_FALSE(InIntervalF(6.0f, down));
    const float other[2] = {4.0f, 9.0f};
    const float apart[2] = {6.0f, 9.0f};
    EXPECT_TRUE(IntervalsOverlap(down, other));
    EXPECT_FALSE(IntervalsOverlap(down, apart));
    const PointF n = NormalizeF(PointF{3, 4});
    EXPECT_EQ(n.x, 0.6f);
    EXPECT_EQ(n.y, 0.8f);
    EXPECT_EQ(PerpendicularF(PointF{1, 2}).y, -1.0f);
    EXPECT_EQ(CrossF(PointF{1, 0}, PointF{0, 1}), 1.0f);
    EXPECT_EQ(DotF(PointF{1, 2}, PointF{3, 4}), 11.0f);
}
