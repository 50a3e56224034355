/*
 * MTCNN-style box functions of the plate library. The corner-point stage uses
 * BoxRegress (and the image functions of mtcnn_image); the rest belong to the
 * same cascade toolkit and have no caller in the library.
 */
#include "mtcnn_box.h"
#include "mtcnn_box_shared.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

/* The suppression's count line, before the box at index 32 is kept. */
void CountLine(size_t i, const std::vector<FaceInfo>& kept)
{
    if (i == 32) {
        printf("bboxes_nms size:%d\n", static_cast<int>(kept.size()));
    }
}

} // namespace

std::vector<FaceInfo> BoxRegress(const std::vector<FaceInfo>& boxes, int stage) {
    std::vector<FaceInfo> out;
    out.reserve(boxes.size());
    for (const FaceInfo& b : boxes) {
        const mtcnn_box::Edges e = mtcnn_box::Regressed(b, stage);
        FaceInfo r{};
        r.x1 = e.x1;
        r.y1 = e.y1;
        r.x2 = e.x2;
        r.y2 = e.y2;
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
    std::vector<FaceInfo> kept;
    mtcnn_box::Suppress(boxes, threshold, mode, CompareBBox, kept, CountLine);
    return kept;
}

void Bbox2Square(std::vector<FaceInfo>& boxes) {
    mtcnn_box::Square(boxes);
}
