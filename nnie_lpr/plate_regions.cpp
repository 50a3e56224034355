/*
 * Decides whether a plate box lies far enough inside a region by comparing the shared area with
 * the area of the box. RegionToPixels changes a stored region in place, so it has to run exactly
 * once on each region before the tests, which expect region and box in the same units. Both tests
 * go through CoveredRatio, which turns region and box into 16-bit polygons. The box corners have a
 * fixed order, so for a box of positive size the sign of the ratio follows the direction in which
 * the region was drawn.
 */
#include "plate_regions.h"

#include <algorithm>
#include <cstdio>

namespace {

int32_t StoredPoints(const RegionPolygon& region)
{
    if (region.count < 0) {
        return 0;
    }
    return std::min<int32_t>(region.count, kPolygonS16MaxPoints);
}

int32_t ToPixels(int32_t units, int32_t frame_size)
{
    // The product is taken in double, so it cannot overflow 32 bits; 5000 units of the 1920 wide
    // frame give 960.
    return static_cast<int32_t>(static_cast<double>(units) * frame_size / 10000.0);
}

/* Covered share of the box: the signed overlap over the box area. A box of
 * zero area gives 0/0, which fails every comparison made with it. */
float CoveredRatio(const RegionPolygon& region, const PlateResult& rec)
{
    const int32_t area = PolygonIntersectArea(RegionToPolygonS16(region), BoxToPolygonS16(rec));
    /* w * h in 32 bits, wrapping as the 32-bit product does. */
    const int32_t box = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<int64_t>(rec.w) * rec.h));
    return static_cast<float>(area) / static_cast<float>(box);
}

} // namespace

void RegionToPixels(RegionPolygon* polygon)
{
    const int32_t n = StoredPoints(*polygon);
    for (int32_t i = 0; i < n; ++i) {
        polygon->points[i].x = ToPixels(polygon->points[i].x, kRegionFrameWidth);
        polygon->points[i].y = ToPixels(polygon->points[i].y, kRegionFrameHeight);
    }
}

PolygonS16 RegionToPolygonS16(const RegionPolygon& region)
{
    PolygonS16 p{};
    p.count = StoredPoints(region);
    for (int32_t i = 0; i < p.count; ++i) {
        p.points[i].x = static_cast<int16_t>(region.points[i].x);
        p.points[i].y = static_cast<int16_t>(region.points[i].y);
    }
    return p;
}

PolygonS16 BoxToPolygonS16(const PlateResult& rec)
{
    const int64_t x0 = rec.x;
    const int64_t y0 = rec.y;
    // The sums are made in 64 bits, so x + w cannot overflow before the cast to 16 bits.
    const int64_t x1 = x0 + rec.w;
    const int64_t y1 = y0 + rec.h;
    PolygonS16 p{};
    p.count = 4;
    p.points[0] = PointS16{static_cast<int16_t>(x0), static_cast<int16_t>(y0)};
    p.points[1] = PointS16{static_cast<int16_t>(x1), static_cast<int16_t>(y0)};
    p.points[2] = PointS16{static_cast<int16_t>(x1), static_cast<int16_t>(y1)};
    p.points[3] = PointS16{static_cast<int16_t>(x0), static_cast<int16_t>(y1)};
    return p;
}

bool InExcludeRegions(const ExcludeRegionSet& set, const PlateResult& rec)
{
    const int32_t n = std::min<int32_t>(set.count, 4);
    for (int32_t i = 0; i < n; ++i) {
        const float ratio = CoveredRatio(set.polygons[i], rec);
        if (ratio > 0.75f || ratio < -0.75f) {
            return true;
        }
    }
    return false;
}

bool InDetectRegion(const RegionPolygon& region, const PlateResult& rec)
{
    const float ratio = CoveredRatio(region, rec);
    // A region of fewer than three points has no area, so no box passes.
    return ratio > 0.5f || ratio < -0.5f;
}

void PrintPolygon(PolygonS16 polygon)
{
    const int32_t n = std::min<int32_t>(std::max<int32_t>(polygon.count, 0), kPolygonS16MaxPoints);
    for (int32_t i = 0; i < n; ++i) {
        std::printf("---point[%d].x=%d,y=%d\n", i, polygon.points[i].x, polygon.points[i].y);
    }
}
