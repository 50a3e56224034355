/*
 * Overlap of centre-format boxes and the per-class NMS, in single precision.
 */
#include "region_nms.h"

#include <algorithm>
#include <utility>

float region_box_overlap(float c1, float l1, float c2, float l2)
{
    const float left = std::max(c1 - l1 / 2.0f, c2 - l2 / 2.0f);
    const float right = std::min(c1 + l1 / 2.0f, c2 + l2 / 2.0f);
    return right - left;
}

float region_box_inter_area(RegionBox a, RegionBox b)
{
    const float w = region_box_overlap(a.x, a.w, b.x, b.w);
    const float h = region_box_overlap(a.y, a.h, b.y, b.h);
    if (w < 0.0f || h < 0.0f) {
        return 0.0f;
    }
    return w * h;
}

float region_box_union_area(RegionBox a, RegionBox b)
{
    const float inter = region_box_inter_area(a, b);
    return a.w * a.h + b.w * b.h - inter;
}

float region_box_iou(RegionBox a, RegionBox b)
{
    return region_box_inter_area(a, b) / region_box_union_area(a, b);
}

int region_prob_compare(const void* pa, const void* pb)
{
    const RegionDetection* a = static_cast<const RegionDetection*>(pa);
    const RegionDetection* b = static_cast<const RegionDetection*>(pb);
    const HI_S32 c = b->sort_class;
    const float diff = a->prob[c] - b->prob[c];
    if (diff < 0.0f) {
        return 1;
    }
    if (diff > 0.0f) {
        return -1;
    }
    return 0;
}

void region_nms_by_class(RegionDetection* dets, int total, int classes, float thresh)
{
    if (dets == nullptr || total <= 0) {
        return;
    }
    int k = total - 1;
    for (int i = 0; i <= k; ++i) {
        if (dets[i].objectness == 0.0f) {
            std::swap(dets[i], dets[k]);
            --k;
            --i;
        }
    }
    const int live = k + 1;

    for (int c = 0; c < classes; ++c) {
        for (int i = 0; i < live; ++i) {
            dets[i].sort_class = c;
        }
        /* A stable sort: records of equal probability keep the order they
         * had, the same on every host. */
        std::stable_sort(dets, dets + live, [](const RegionDetection& a, const RegionDetection& b) {
            return region_prob_compare(&a, &b) < 0;
        });
        for (int i = 0; i < live; ++i) {
            if (dets[i].prob[c] == 0.0f) {
                continue;
            }
            const RegionBox a = dets[i].bbox;
            for (int j = i + 1; j < live; ++j) {
                if (region_box_iou(a, dets[j].bbox) > thresh) {
                    dets[j].prob[c] = 0.0f;
                }
            }
        }
    }
}
