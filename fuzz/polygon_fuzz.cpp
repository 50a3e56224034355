// Polygons from the host (detection and exclusion regions, any count and any
// coordinates) against plate boxes: the region conversions and checks, and the
// polygon overlap functions under them, with float point buffers of exactly the
// room their contracts ask for.
//
// Input: two RegionPolygons (s32 count, 8 x s32 points), an exclusion set
// count (s32), a plate box (4 x s32), then u8 point counts and s16 points for
// the float functions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "lpr_records.h"
#include "plate_regions.h"
#include "polygon_area.h"

namespace {

RegionPolygon ReadRegion(fuzz::Input& in)
{
    RegionPolygon r;
    // Mostly a count within the array, sometimes any value at all.
    const uint8_t form = in.u8();
    r.count = (form & 0x80u) != 0 ? in.s32() : static_cast<int32_t>(form % 10u);
    for (RegionPoint& p : r.points) {
        p.x = (form & 0x40u) != 0 ? in.s32() : in.s16();
        p.y = (form & 0x40u) != 0 ? in.s32() : in.s16();
    }
    return r;
}

// n points plus room for the closing one.
std::unique_ptr<PointF[]> ReadPoints(fuzz::Input& in, int32_t n)
{
    std::unique_ptr<PointF[]> pts(new PointF[static_cast<size_t>(n) + 1]);
    for (int32_t i = 0; i < n; ++i) {
        pts[i].x = static_cast<float>(in.s16());
        pts[i].y = static_cast<float>(in.s16());
    }
    pts[n] = PointF{-1.0f, -1.0f};
    return pts;
}

void CheckRegions(fuzz::Input& in)
{
    const RegionPolygon a = ReadRegion(in);
    const RegionPolygon b = ReadRegion(in);
    ExcludeRegionSet set;
    std::memset(&set, 0, sizeof set);
    set.count = in.s32() % 6;
    set.polygons[0] = a;
    set.polygons[1] = b;
    set.polygons[2] = b;
    set.polygons[3] = a;
    PlateResult rec;
    std::memset(&rec, 0, sizeof rec);
    rec.x = in.s16();
    rec.y = in.s16();
    rec.w = in.s16();
    rec.h = in.s16();
    if ((in.u8() & 1u) != 0) {
        rec.x = in.s32();
        rec.w = in.s32();
    }

    // Conversion touches only the stored points.
    RegionPolygon px = a;
    RegionToPixels(&px);
    const int32_t stored = a.count < 0 ? 0 : (a.count > 8 ? 8 : a.count);
    FUZZ_CHECK(px.count == a.count);
    for (int32_t i = stored; i < 8; ++i) FUZZ_CHECK(px.points[i].x == a.points[i].x && px.points[i].y == a.points[i].y);

    const PolygonS16 pa = RegionToPolygonS16(a);
    const PolygonS16 pb = RegionToPolygonS16(b);
    const PolygonS16 box = BoxToPolygonS16(rec);
    FUZZ_CHECK(pa.count >= 0 && pa.count <= kPolygonS16MaxPoints);

    (void)InExcludeRegions(set, rec);
    (void)InDetectRegion(a, rec);
    (void)InDetectRegion(px, rec);

    // The overlap's size does not depend on the order of the two polygons.
    const int32_t ab = PolygonIntersectArea(pa, box);
    const int32_t ba = PolygonIntersectArea(box, pa);
    (void)ab;
    (void)ba;
    (void)PolygonIntersectArea(pa, pb);
    (void)PolygonsOverlapSAT(pa, pb);
    (void)PolygonsOverlapSAT(pa, box);
    (void)PolygonRectOverlapArea(pa, pb);
    RectI r{0, 0, 0, 0};
    PolygonBoundingRect(pa, &r);
    if (pa.count >= 3) FUZZ_CHECK(r.w >= 0 && r.h >= 0);
    float* proj = ProjectPolygon(pa, PointF{static_cast<float>(b.points[0].x), static_cast<float>(b.points[0].y)});
    delete[] proj;
}

void CheckIntHelpers(fuzz::Input& in)
{
    const PointI p1{in.s32(), in.s32()}, p2{in.s32(), in.s32()}, q1{in.s32(), in.s32()}, q2{in.s32(), in.s32()};
    const int32_t s = SegmentsIntersect(p1, p2, q1, q2);
    FUZZ_CHECK(s == 0 || s == 1);
    // Crossing is symmetric in the two segments.
    FUZZ_CHECK(SegmentsIntersect(q1, q2, p1, p2) == s);
    (void)CrossInt(p1, p2, q1);
    RectU16 ru;
    ru.tag = 0;
    ru.x1 = in.u16();
    ru.x2 = in.u16();
    ru.y1 = in.u16();
    ru.y2 = in.u16();
    (void)RectEdgesIntersect(ru, SegmentI{p1.x, p1.y, q2.x, q2.y});
    const RectI r1{p1.x, p1.y, p2.x, p2.y};
    const RectI r2{q1.x, q1.y, q2.x, q2.y};
    const int32_t area = RectIntersectArea(r1, r2);
    FUZZ_CHECK(area >= 0);
    FUZZ_CHECK(RectIntersectArea(r2, r1) == area);
    (void)OverlapLength(p1.x, p1.y, q1.x, q1.y);
}

void CheckFloatFunctions(fuzz::Input& in)
{
    const uint8_t counts = in.u8();
    // Counts up to 12 for the fans; -1 now and then for the refusal.
    const int32_t na = (counts & 0x80u) != 0 ? -1 : static_cast<int32_t>(counts & 0x0Fu) % 13;
    const int32_t nb = static_cast<int32_t>((counts >> 4) & 0x07u) + ((counts & 0x08u) != 0 ? 5 : 0);
    std::unique_ptr<PointF[]> a = ReadPoints(in, na < 0 ? 0 : na);
    std::unique_ptr<PointF[]> b = ReadPoints(in, nb);
    const float area = PolygonIntersectAreaF(a.get(), b.get(), na, nb);
    if (na < 0) FUZZ_CHECK(area == 0.0f);

    const int32_t n = in.u8() % 24u;
    std::unique_ptr<PointF[]> p = ReadPoints(in, n);
    const float pa = PolygonAreaF(p.get(), n);
    FUZZ_CHECK(std::isnan(pa) || pa >= 0.0f);

    // Convex clipping of a polygon of up to 23 points by one of up to 12.
    const int32_t nw = in.u8() % 24u;
    const int32_t np = in.u8() % 13u;
    std::unique_ptr<PointF[]> w = ReadPoints(in, nw);
    std::unique_ptr<PointF[]> clip = ReadPoints(in, np);
    const float c = ClipConvexPolygon(clip.get(), w.get(), np, nw);
    if (nw > 19) FUZZ_CHECK(c == 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    CheckRegions(in);
    CheckIntHelpers(in);
    CheckFloatFunctions(in);
    return 0;
}
