/*
 * Plate text composition. Everything but the detection array lives on the
 * stack of one call; the record's fields are never written past their ends.
 */
#include "plate_ocr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "region_nms.h"
#include "svp_convert.h"

const char plate_ocr_alphabet[36] = "0123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";
const char plate_province_chars[109] = "京沪津渝冀晋蒙辽吉黑苏浙皖闽赣鲁豫鄂湘粤桂琼川贵云藏陕甘青宁新海军空未甲";
const char plate_area4_letters[5] = "\xD7\x9E\xD7\xA6";

static_assert(sizeof(plate_province_chars) == 36 * 3 + 1, "36 three-byte province characters");

namespace {

const int kMaxPicked = 100;     /* picked characters of one plate */
const int kMaxRowChars = 50;    /* characters of one row of a two-row plate */
const int kMaxTextClasses = 20; /* classes remembered for the text */
const int kMaxCharBoxes = static_cast<int>(sizeof(PlateResult::char_boxes) / sizeof(PlateResult::char_boxes[0]));
const int kMaxCharConf = static_cast<int>(sizeof(PlateResult::char_conf));
const size_t kTextBytes = sizeof(PlateResult::text);
static_assert(kMaxCharBoxes == 10 && kMaxCharConf == 12 && kTextBytes == 20, "PlateResult field sizes");

const float kPickThresh = 0.5f;
const float kFilterIouThresh = 0.5f;
const HI_S32 kTwoRowsMark = 16;
const HI_S32 kArea4 = 4;

/* UTF-8 bytes of class cls under the plate area's alphabet; false for a
 * class the alphabet does not have. */
bool ClassText(HI_S32 area, HI_S32 cls, const char** text, size_t* len)
{
    if (area == kArea4) {
        if (cls >= 0 && cls <= 9) {
            *text = &plate_ocr_alphabet[cls];
            *len = 1;
            return true;
        }
        if (cls == 10 || cls == 11) {
            *text = &plate_area4_letters[(cls - 10) * 2];
            *len = 2;
            return true;
        }
        return false;
    }
    if (cls >= 0 && cls <= 34) {
        *text = &plate_ocr_alphabet[cls];
        *len = 1;
        return true;
    }
    if (cls >= 35 && cls <= 70) {
        *text = &plate_province_chars[(cls - 35) * 3];
        *len = 3;
        return true;
    }
    if (cls == 71) {
        *text = "O";
        *len = 1;
        return true;
    }
    return false;
}

/* Character byte: the class probability in hundredths, truncated, at most
 * 100 (the class score is not bounded by 1). */
uint8_t ConfByte(float probability)
{
    const HI_S32 v = SvpTruncToS32(probability * 100.0f);
    return static_cast<uint8_t>(std::min(std::max(v, 0), 100));
}

RegionBox BoxOf(const PlateChar& c)
{
    RegionBox b;
    b.x = c.x;
    b.y = c.y;
    b.w = c.w;
    b.h = c.h;
    return b;
}

/* Left-to-right order and the filter over one row. */
void ComposeRow(PlateChar* chars, int n)
{
    plate_chars_sort(chars, n, plate_char_cmp_x);
    plate_chars_filter(chars, n);
}

}  // namespace

HI_U32 plate_ocr_class_count(HI_S32 s32Area)
{
    return (s32Area == 0 || s32Area == 3 || s32Area == 5) ? 72u : 12u;
}

int plate_char_cmp_y(const void* pa, const void* pb)
{
    const PlateChar* a = static_cast<const PlateChar*>(pa);
    const PlateChar* b = static_cast<const PlateChar*>(pb);
    if (a->y < b->y) {
        return -1;
    }
    if (a->y > b->y) {
        return 1;
    }
    return 0;
}

void plate_char_cmp_x(PlateChar a, PlateChar b, int* flag)
{
    *flag = a.x > b.x ? 1 : 0;
}

void plate_chars_sort(PlateChar* chars, int n, void (*cmp)(PlateChar, PlateChar, int*))
{
    if (chars == nullptr || cmp == nullptr) {
        return;
    }
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            int flag = 0;
            cmp(chars[i], chars[j], &flag);
            if (flag != 0) {
                std::swap(chars[i], chars[j]);
            }
        }
    }
}

bool plate_char_inside(RegionBox a, RegionBox b)
{
    return a.x - a.w / 2.0f <= b.x - b.w / 2.0f && a.x + a.w / 2.0f >= b.x + b.w / 2.0f &&
           a.y - a.h / 2.0f <= b.y && b.y <= a.y + a.h / 2.0f;
}

void plate_chars_filter(PlateChar* chars, int n)
{
    if (chars == nullptr || n <= 0) {
        return;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += chars[i].h;
    }
    const float limit = static_cast<float>(0.6 * sum / n);

    for (int i = 0; i < n; ++i) {
        if (chars[i].h < limit) {
            chars[i].cls = -1;
            continue;
        }
        if (chars[i].cls < 0) {
            continue;
        }
        const RegionBox bi = BoxOf(chars[i]);
        /* Of two nested characters the outer one goes; a dropped i still
         * takes part in the remaining tests. */
        for (int j = i + 1; j < n; ++j) {
            if (chars[j].cls < 0) {
                continue;
            }
            const RegionBox bj = BoxOf(chars[j]);
            if (plate_char_inside(bi, bj)) {
                chars[i].cls = -1;
            } else if (plate_char_inside(bj, bi)) {
                chars[j].cls = -1;
            }
        }
        /* Of a run of characters overlapping i, only the most probable stays. */
        int best = i;
        for (int k = i + 1; k < n; ++k) {
            if (!(region_box_iou(bi, BoxOf(chars[k])) > kFilterIouThresh)) {
                break;
            }
            if (chars[k].probability > chars[best].probability) {
                chars[best].cls = -1;
                best = k;
            } else {
                chars[k].cls = -1;
            }
        }
    }
}

void plate_ocr_decode(const SVP_BLOB_S* astDst, HI_U32 u32DstNum, const SVP_BLOB_S* pstPlate, PlateResult* rec,
                      HI_S32 s32Area)
{
    if (rec == nullptr) {
        return;
    }
    const HI_U32 classes = plate_ocr_class_count(s32Area);
    int total = 0;
    RegionDetection* dets = region_decode(astDst, u32DstNum, pstPlate, classes, &total);
    if (dets == nullptr) {
        return;
    }

    /* Pick the lowest class above the threshold (not the most probable). */
    PlateChar picked[kMaxPicked];
    int nPicked = 0;
    for (int i = 0; i < total; ++i) {
        RegionDetection& d = dets[i];
        /* The decoder leaves every probability of an objectness-0 record 0. */
        if (d.objectness == 0.0f) {
            continue;
        }
        for (HI_U32 j = 0; j < classes; ++j) {
            if (d.prob[j] > kPickThresh) {
                d.chosen_class = static_cast<HI_S32>(j);
                if (nPicked < kMaxPicked) {
                    PlateChar& c = picked[nPicked++];
                    c.cls = static_cast<HI_S32>(j);
                    c.probability = d.prob[j];
                    c.x = d.bbox.x;
                    c.y = d.bbox.y;
                    c.w = d.bbox.w;
                    c.h = d.bbox.h;
                }
                break;
            }
        }
    }

    std::stable_sort(picked, picked + nPicked,
                     [](const PlateChar& a, const PlateChar& b) { return plate_char_cmp_y(&a, &b) < 0; });

    /* The rows part at the first gap between one character's bottom and the
     * next one's centre. */
    int split = -1;
    for (int i = 0; i + 1 < nPicked; ++i) {
        if (picked[i].y + picked[i].h / 2.0f < picked[i + 1].y) {
            split = i;
            break;
        }
    }

    PlateChar ordered[kMaxPicked];
    int nOrdered = 0;
    if (split < 0) {
        ComposeRow(picked, nPicked);
        std::copy(picked, picked + nPicked, ordered);
        nOrdered = nPicked;
    } else {
        rec->two_rows = kTwoRowsMark;
        PlateChar top[kMaxRowChars];
        PlateChar bottom[kMaxRowChars];
        const int nTop = std::min(split + 1, kMaxRowChars);
        const int nBottom = std::min(nPicked - split - 1, kMaxRowChars);
        std::copy(picked, picked + nTop, top);
        std::copy(picked + split + 1, picked + split + 1 + nBottom, bottom);
        ComposeRow(top, nTop);
        ComposeRow(bottom, nBottom);
        std::copy(top, top + nTop, ordered);
        std::copy(bottom, bottom + nBottom, ordered + nTop);
        nOrdered = nTop + nBottom;
    }

    /* A character is written whole or not at all: box, byte, class and text
     * bytes. The first one that does not fit ends the reading, so the count,
     * the boxes, the bytes and the text always describe the same characters. */
    HI_S32 textClasses[kMaxTextClasses];
    int k = 0;
    size_t textLen = 0;
    for (int i = 0; i < nOrdered; ++i) {
        const PlateChar& c = ordered[i];
        if (c.cls < 0) {
            continue;
        }
        const char* text = nullptr;
        size_t len = 0;
        if (!ClassText(s32Area, c.cls, &text, &len) || k >= kMaxCharBoxes || k >= kMaxCharConf ||
            k >= kMaxTextClasses || textLen + len > kTextBytes) {
            break;
        }
        rec->char_conf[k] = ConfByte(c.probability);
        PlateCharBox& box = rec->char_boxes[k];
        box.x = SvpTruncToS32((c.x - c.w / 2.0f) * 168.0f);
        box.y = SvpTruncToS32((c.y - c.h / 2.0f) * 56.0f);
        box.w = SvpTruncToS32(c.w * 168.0f);
        box.h = SvpTruncToS32(c.h * 56.0f);
        textClasses[k] = c.cls;
        textLen += len;
        ++k;
    }

    rec->char_count = k;
    if (k > 4) {
        std::printf("---find cnt=%d\n", k);
    }

    size_t pos = 0;
    for (int i = 0; i < k; ++i) {
        const char* text = nullptr;
        size_t len = 0;
        ClassText(s32Area, textClasses[i], &text, &len);
        std::memcpy(rec->text + pos, text, len);
        pos += len;
    }

    region_detections_free(dets, total);
}
