/*
 * MTCNN-style box functions of the plate library. The corner-point stage uses
 * BoxRegress (and the image functions of mtcnn_image); the rest belong to the
 * same cascade toolkit and have no caller in the library.
 */
#include "mtcnn_box.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

std::vector<FaceInfo> BoxRegress(const std::vector<FaceInfo>& boxes, int stage) {
    std::vector<FaceInfo> out;
    out.reserve(boxes.size());
    const float add = (stage == 1) ? 0.0f : 1.0f;
    for (const FaceInfo& b : boxes) {
        const float rw = b.x2 - b.x1 + add;
        const float rh = b.y2 - b.y1 + add;
        FaceInfo r{};
        r.x1 = b.x1 + b.reg[0] * rw;
        r.y1 = b.y1 + b.reg[1] * rh;
        r.x2 = b.x2 + b.reg[2] * rw;
        r.y2 = b.y2 + b.reg[3] * rh;
        r.score = b.score;
        for (int k = 0; k < 4; ++k) {
            r.reg[k] = b.reg[k];
        }
        if (stage == 3) {
            for (int k = 0; k < 4; ++k) {
                r.px[k] = b.px[k];
                r.py[k] = b.py[k];
            }
        }
        out.push_back(r);
    }
    return out;
}

bool CompareBBox(const FaceInfo& a, const FaceInfo& b) {
    return a.score > b.score;
}

std::vector<FaceInfo> NonMaximumSuppression(std::vector<FaceInfo>& boxes, float threshold, char mode) {
    // A stable sort: ties keep their input order, and a score that is not a
    // number cannot drive the sort outside the list.
    std::stable_sort(boxes.begin(), boxes.end(), CompareBBox);
    std::vector<FaceInfo> kept;
    std::vector<bool> marked(boxes.size(), false);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (marked[i]) {
            continue;
        }
        if (i == 32) {
            printf("bboxes_nms size:%d\n", static_cast<int>(kept.size()));
        }
        kept.push_back(boxes[i]);
        marked[i] = true;
        const FaceInfo& a = boxes[i];
        const float area_a = (a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1);
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (marked[j]) {
                continue;
            }
            const FaceInfo& b = boxes[j];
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
    return kept;
}

void Bbox2Square(std::vector<FaceInfo>& boxes) {
    for (FaceInfo& b : boxes) {
        const float w = b.x2 - b.x1;
        const float h = b.y2 - b.y1;
        const float side = (h > w) ? h : w;
        b.x1 = static_cast<float>(b.x1 + (w - side) * 0.5);
        b.y1 = static_cast<float>(b.y1 + (h - side) * 0.5);
        b.x2 = std::trunc(b.x1 + side);
        b.y2 = std::trunc(b.y1 + side);
        b.x1 = std::trunc(b.x1);
        b.y1 = std::trunc(b.y1);
    }
}
