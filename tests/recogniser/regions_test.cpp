/*
 * Checks the geometry that decides whether a plate box lies in a detection region or an exclusion
 * set, then the scaling of region points to pixels and the text dump of a polygon. The helpers in
 * the unnamed namespace build zero-initialised polygons, boxes and sets, and most coverage cases
 * slide one rectangle over one fixed box, so the expected answer can be read straight from the
 * covered width.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "plate_regions.h"

namespace {

// Appends through count, which starts at 0 from the value initialisation; the caller keeps the
// list within the capacity of points.
RegionPolygon Region(std::initializer_list<RegionPoint> pts)
{
    RegionPolygon r{};
    for (const RegionPoint& p : pts) {
        r.points[r.count++] = p;
    }
    return r;
}

// Starts from a full copy so that count carries over, then mirrors the used points: the same
// outline with the opposite winding.
RegionPolygon Reversed(const RegionPolygon& r)
{
    RegionPolygon out = r;
    for (int32_t i = 0; i < r.count; ++i) {
        out.points[i] = r.points[r.count - 1 - i];
    }
    return out;
}

RegionPolygon Rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return Region({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

PlateResult Box(int32_t x, int32_t y, int32_t w, int32_t h)
{
    PlateResult r{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    return r;
}

ExcludeRegionSet Set(std::initializer_list<RegionPolygon> polys)
{
    ExcludeRegionSet s{};
    for (const RegionPolygon& p : polys) {
        s.polygons[s.count++] = p;
    }
    return s;
}

/* Box 100 x 10 at (200, 300); regions covering the left k pixels of it. */
const PlateResult kBox = Box(200, 300, 100, 10);
// The rectangle starts 50 pixels left of the box and spans its full height, so only its right edge
// matters. For k = 51 it ends at 150 + 101 = 251 and covers 51 of the 100 columns, which makes k a
// percentage.
RegionPolygon CoverLeft(int32_t k)
{
    return Rect(150, 250, 50 + k, 100);
}

} // namespace

TEST(RecogniserRegions, DetectionRegionNeedsMoreThanHalfInEitherOrientation)
{
    const struct {
        int32_t covered;
        // Exactly half (500 of 1000 pixels) is still outside; the comparison is strict.
        bool inside;
    } cases[] = {{0, false}, {50, false}, {51, true}, {100, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(InDetectRegion(CoverLeft(c.covered), kBox), c.inside) << c.covered;
        EXPECT_EQ(InDetectRegion(Reversed(CoverLeft(c.covered)), kBox), c.inside) << c.covered << " reversed";
    }
}

TEST(RecogniserRegions, ExclusionNeedsMoreThanThreeQuartersInEitherOrientation)
{
    const struct {
        int32_t covered;
        // 75 is exactly three quarters and is not excluded.
        bool excluded;
    } cases[] = {{50, false}, {75, false}, {76, true}, {100, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(InExcludeRegions(Set({CoverLeft(c.covered)}), kBox), c.excluded) << c.covered;
        EXPECT_EQ(InExcludeRegions(Set({Reversed(CoverLeft(c.covered))}), kBox), c.excluded)
            << c.covered << " reversed";
    }
}

TEST(RecogniserRegions, ExclusionTriesEveryPolygonOfTheSet)
{
    const RegionPolygon far = Rect(0, 0, 10, 10);
    EXPECT_TRUE(InExcludeRegions(Set({far, far, CoverLeft(100)}), kBox));
    // 60 percent would satisfy a detection region but is too little for an exclusion.
    EXPECT_FALSE(InExcludeRegions(Set({far, CoverLeft(60)}), kBox));
    ExcludeRegionSet none = Set({CoverLeft(100)});
    // The covering polygon stays in slot 0, so only count can stop it from being used.
    none.count = 0;
    EXPECT_FALSE(InExcludeRegions(none, kBox));
    none.count = -1;
    EXPECT_FALSE(InExcludeRegions(none, kBox));
}

TEST(RecogniserRegions, LShapedRegion)
{
    /* An L over the 40 x 40 box at (100, 100) covering three quarters of it,
     * listed from a point whose fan has a triangle of opposite orientation. */
    const PlateResult box = Box(100, 100, 40, 40);
    // The signed fan triangles from (140, 100) have doubled areas 400, -400, 800 and 1600, giving
    // 1200 of the box's 1600 pixels. Adding absolute values would give 1600 and wrongly exclude
    // the box below.
    const RegionPolygon ell = Region({{140, 100}, {140, 120}, {120, 120}, {120, 140}, {100, 140}, {100, 100}});
    EXPECT_TRUE(InDetectRegion(ell, box));
    EXPECT_TRUE(InDetectRegion(Reversed(ell), box));
    EXPECT_FALSE(InExcludeRegions(Set({ell}), box));
    /* Moved 15 pixels right and down, the L covers less than half of the box. */
    const PlateResult shifted = Box(115, 115, 40, 40);
    // The overlap is 25 x 5 plus 5 x 20, so 225 of 1600 pixels.
    EXPECT_FALSE(InDetectRegion(ell, shifted));
}

TEST(RecogniserRegions, DegenerateRegionsAndBoxes)
{
    const RegionPolygon line = Region({{0, 0}, {1000, 1000}});
    EXPECT_FALSE(InDetectRegion(line, kBox));
    EXPECT_FALSE(InExcludeRegions(Set({line}), kBox));
    /* A box without area is neither inside nor excluded. */
    const PlateResult flat = Box(200, 300, 100, 0);
    EXPECT_FALSE(InDetectRegion(CoverLeft(100), flat));
    EXPECT_FALSE(InExcludeRegions(Set({CoverLeft(100)}), flat));
    /* Points beyond count are never used. */
    RegionPolygon partial = CoverLeft(100);
    partial.count = 2;
    EXPECT_FALSE(InDetectRegion(partial, kBox));
}

TEST(RecogniserRegions, ConversionToFramePixels)
{
    // 10000 units span the 1920 x 1080 frame and fractions are cut towards zero: 9999 gives
    // 1919.8, so 1919, and -6 gives -1.15, so -1.
    RegionPolygon r = Region({{5000, 5000}, {9999, 9999}, {10000, 10000}, {5, 5}, {6, 6}, {-6, -6}, {0, 0}});
    // Lies past the count of 7 and must come through unscaled.
    r.points[7] = RegionPoint{12345, 12345};
    RegionToPixels(&r);
    const RegionPoint expected[] = {{960, 540}, {1919, 1079}, {1920, 1080}, {0, 0},
                                    {1, 0},     {-1, 0},      {0, 0},      {12345, 12345}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.points[i].x, expected[i].x) << i;
        EXPECT_EQ(r.points[i].y, expected[i].y) << i;
    }
}

TEST(RecogniserRegions, PrintPolygon)
{
    PolygonS16 p{};
    p.count = 2;
    p.points[0] = PointS16{3, -4};
    p.points[1] = PointS16{10, 20};
    // Beyond count, so it must not be printed.
    p.points[2] = PointS16{7, 7};
    testing::internal::CaptureStdout();
    PrintPolygon(p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "---point[0].x=3,y=-4\n---point[1].x=10,y=20\n");
}
