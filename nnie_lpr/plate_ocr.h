/*
 * Plate text composition: from the character reader's output for one
 * rectified plate to the text, character boxes, character bytes and two-row
 * mark of its PlateResult.
 */
#ifndef PLATE_OCR_H
#define PLATE_OCR_H

#include "lpr_records.h"
#include "region_layer.h"
#include "svp_platform.h"

/* One character of the plate being composed. */
struct PlateChar {
    HI_S32 cls;        /* character class; -1 once the filter dropped it */
    float probability; /* probability of that class */
    float x;           /* centre, fractions of the plate */
    float y;
    float w;           /* size, fractions of the plate */
    float h;
};

/* Text tables, UTF-8. The province and area-4 arrays are read by offset
 * only; the literal's closing NUL is not part of the table. */
extern const char plate_ocr_alphabet[36];    /* 35 characters: digits, A to Z without O */
extern const char plate_province_chars[109]; /* 36 characters of three bytes */
extern const char plate_area4_letters[5];    /* mem, tsadi: two bytes each */

/* Ordering by centre y for sorting: -1, 0 or 1. */
int plate_char_cmp_y(const void* pa, const void* pb);
/* *flag = 1 when a's centre x is larger than b's, else 0. */
void plate_char_cmp_x(PlateChar a, PlateChar b, int* flag);
/* Exchange sort: for i < j, exchanges i and j when cmp sets its flag. */
void plate_chars_sort(PlateChar* chars, int n, void (*cmp)(PlateChar, PlateChar, int*));
/* True when b's horizontal extent lies within a's and b's centre y within
 * a's vertical extent; equality counts as inside. */
bool plate_char_inside(RegionBox a, RegionBox b);
/* Drops (class -1) the too-small, enclosing and overlapped characters of one
 * row given in left-to-right order. */
void plate_chars_filter(PlateChar* chars, int n);

/* Decodes the character reader's destination blobs for one plate into rec,
 * whose text bytes the caller has cleared. An output that does not fit the
 * area's layer, or a failed allocation, leaves rec as it was (an empty
 * reading). */
/* Classes of the character model of a plate area: 72 for areas 0, 3 and 5,
 * 12 for every other (area 4). */
HI_U32 plate_ocr_class_count(HI_S32 s32Area);

void plate_ocr_decode(const SVP_BLOB_S* astDst, HI_U32 u32DstNum, const SVP_BLOB_S* pstPlate, PlateResult* rec,
                      HI_S32 s32Area);

#endif /* PLATE_OCR_H */
