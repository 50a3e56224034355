/*
 * Overlap of centre-format boxes and the per-class NMS, in single precision.
 */
#include "region_nms.h"

#include <algorithm>
#include <cstring>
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

namespace {

/* Below this many live records the stable sort is an insertion sort in
 * place, which needs no temporary buffer. */
const int kInsertionSortMax = 32;

/* Orders the records by the probability of class c, largest first, keeping
 * the order of records of equal probability. With probabilities that are
 * never NaN every stable sort gives the same order, so the insertion sort of
 * a short array is the stable sort's result; NaN (possible only in arrays
 * from elsewhere than the decoder) takes the library's stable sort. */
void SortByClass(RegionDetection* dets, int live, int c, bool hasNan)
{
    if (live <= kInsertionSortMax && !hasNan) {
        for (int i = 1; i < live; ++i) {
            const float key = dets[i].prob[c];
            int j = i;
            while (j > 0 && dets[j - 1].prob[c] < key) {
                --j;
            }
            if (j != i) {
                const RegionDetection moved = dets[i];
                std::memmove(&dets[j + 1], &dets[j], static_cast<size_t>(i - j) * sizeof(RegionDetection));
                dets[j] = moved;
            }
        }
        return;
    }
    std::stable_sort(dets, dets + live, [](const RegionDetection& a, const RegionDetection& b) {
        return region_prob_compare(&a, &b) < 0;
    });
}

}  // namespace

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
        /* A class no live record has a probability of leaves the array as it
         * is: the stable sort keeps the order of equal probabilities, and
         * nothing suppresses. Only the sort class would change, and the last
         * class sets it for every live record below. */
        bool any = false;
        bool hasNan = false;
        for (int i = 0; i < live; ++i) {
            const float p = dets[i].prob[c];
            any = any || p != 0.0f;
            hasNan = hasNan || p != p;
        }
        if (!any) {
            continue;
        }
        for (int i = 0; i < live; ++i) {
            dets[i].sort_class = c;
        }
        /* A stable sort: records of equal probability keep the order they
         * had, the same on every host. */
        SortByClass(dets, live, c, hasNan);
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
    for (int i = 0; i < live && classes > 0; ++i) {
        dets[i].sort_class = classes - 1;
    }
}
