/*
 * The box arithmetic both libraries' MTCNN-style toolkits share, over any box
 * record with float edges x1, y1, x2, y2, a float score and float reg[4]:
 * each library's FaceInfo is its own record, so the steps are templates and
 * every caller keeps its own list handling and lines.
 */
#ifndef MTCNN_BOX_SHARED_H
#define MTCNN_BOX_SHARED_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace mtcnn_box {

/* Edges of a box after its regressions, as x1, y1, x2, y2. */
struct Edges {
    float x1;
    float y1;
    float x2;
    float y2;
};

/* Stage 1 measures boxes as x2 - x1, every other stage as x2 - x1 + 1. */
template <class Box>
Edges Regressed(const Box& b, int stage)
{
    const float add = (stage == 1) ? 0.0f : 1.0f;
    const float rw = b.x2 - b.x1 + add;
    const float rh = b.y2 - b.y1 + add;
    return Edges{b.x1 + b.reg[0] * rw, b.y1 + b.reg[1] * rh, b.x2 + b.reg[2] * rw, b.y2 + b.reg[3] * rh};
}

/*
 * An edge truncated toward zero exactly as the round trip through int gives
 * it, for every value an int holds: a zero result is +0.0 (std::trunc keeps
 * the sign of -0.5, the int does not). Beyond the int range the conversion
 * would be undefined; there the edge keeps std::trunc's value.
 */
inline float TruncateEdge(float v)
{
    const float t = std::trunc(v);
    return (t == 0.0f) ? 0.0f : t;
}

/* Every box a square of its larger side, centred on the old box, with truncated edges. */
template <class Box>
void Square(std::vector<Box>& boxes)
{
    for (Box& b : boxes) {
        const float w = b.x2 - b.x1;
        const float h = b.y2 - b.y1;
        const float side = (h > w) ? h : w;
        b.x1 = static_cast<float>(b.x1 + (w - side) * 0.5);
        b.y1 = static_cast<float>(b.y1 + (h - side) * 0.5);
        b.x2 = TruncateEdge(b.x1 + side);
        b.y2 = TruncateEdge(b.y1 + side);
        b.x1 = TruncateEdge(b.x1);
        b.y1 = TruncateEdge(b.y1);
    }
}

/*
 * Sorts boxes by pfnBefore (stably: ties keep their input order, and a score
 * that is not a number cannot drive the sort outside the list) and appends to
 * out, in order, every box not overlapping an earlier kept one by more than
 * threshold: intersection over union for mode 'u', over the smaller area for
 * mode 'm'; other modes keep all. pfnVisit, when set, is called with out
 * before each box that is not yet marked, with that box's index.
 */
template <class Box>
void Suppress(std::vector<Box>& boxes, float threshold, char mode, bool (*pfnBefore)(const Box&, const Box&),
              std::vector<Box>& out, void (*pfnVisit)(size_t, const std::vector<Box>&) = nullptr)
{
    std::stable_sort(boxes.begin(), boxes.end(), pfnBefore);
    std::vector<bool> marked(boxes.size(), false);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (marked[i]) {
            continue;
        }
        if (pfnVisit != nullptr) {
            pfnVisit(i, out);
        }
        out.push_back(boxes[i]);
        marked[i] = true;
        const Box& a = boxes[i];
        const float area_a = (a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1);
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (marked[j]) {
                continue;
            }
            const Box& b = boxes[j];
            const float w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1) + 1;
            const float h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1;
            if (w <= 0 || h <= 0) {
                continue;
            }
            const float inter = w * h;
            const float area_b = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
            if (mode == 'u') {
                if (inter / (area_a + area_b - inter) > threshold) {
                    marked[j] = true;
                }
            } else if (mode == 'm') {
                if (inter / std::min(area_a, area_b) > threshold) {
                    marked[j] = true;
                }
            }
        }
    }
}

} // namespace mtcnn_box

#endif /* MTCNN_BOX_SHARED_H */
