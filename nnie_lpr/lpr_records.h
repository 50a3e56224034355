/*
 * Records and codes that cross the boundary between the plate library and
 * the host camera application. Their byte layout is part of the contract
 * with a separately built host: little-endian, natural alignment.
 */
#ifndef LPR_RECORDS_H
#define LPR_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "vexonnie.h" /* Img_Frame */

struct PlateCharBox {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

/* One plate reading. Starts all zero; every stage writes only its fields. */
struct alignas(8) PlateResult {
    char text[20];                /* UTF-8, zero-padded; 20 bytes have no NUL */
    int32_t char_count;           /* characters, not bytes */
    int32_t x;                    /* plate box in 1920 x 1080 frame pixels */
    int32_t y;
    int32_t w;
    int32_t h;
    PlateCharBox char_boxes[10];  /* in 168 x 56 rectified-plate pixels, text order */
    uint8_t char_conf[12];        /* one byte per character, text order */
    int32_t confidence;           /* detector score x 100, truncated */
    uint8_t reserved0[8];
    int32_t two_rows;             /* 16 when read as two rows, else 0 */
    uint8_t reserved1[16];
    uint32_t track_id;            /* 0 when no track was assigned */
    uint64_t frame_stamp;         /* Img_Frame.frame_stamp of the frame */
    uint8_t reserved2[4];
    int32_t report;               /* 1 when the host is to report it */
    uint8_t hit_streak;           /* low byte of the track's hit streak */
    uint8_t reserved3[7];
};

static_assert(sizeof(PlateResult) == 272, "PlateResult is 272 bytes");
static_assert(alignof(PlateResult) == 8, "PlateResult is 8-byte aligned");
static_assert(offsetof(PlateResult, text) == 0, "text");
static_assert(offsetof(PlateResult, char_count) == 20, "char_count");
static_assert(offsetof(PlateResult, x) == 24, "x");
static_assert(offsetof(PlateResult, y) == 28, "y");
static_assert(offsetof(PlateResult, w) == 32, "w");
static_assert(offsetof(PlateResult, h) == 36, "h");
static_assert(offsetof(PlateResult, char_boxes) == 40, "char_boxes");
static_assert(sizeof(PlateCharBox) == 16, "char box");
static_assert(offsetof(PlateResult, char_conf) == 200, "char_conf");
static_assert(offsetof(PlateResult, confidence) == 212, "confidence");
static_assert(offsetof(PlateResult, two_rows) == 224, "two_rows");
static_assert(offsetof(PlateResult, track_id) == 244, "track_id");
static_assert(offsetof(PlateResult, frame_stamp) == 248, "frame_stamp");
static_assert(offsetof(PlateResult, report) == 260, "report");
static_assert(offsetof(PlateResult, hit_streak) == 264, "hit_streak");

struct RegionPoint {
    int32_t x;
    int32_t y;
};

/* A polygon of up to 8 points; used as a polygon only with at least 3. */
struct RegionPolygon {
    int32_t count;
    RegionPoint points[8];
};
static_assert(sizeof(RegionPolygon) == 68, "RegionPolygon is 68 bytes");
static_assert(offsetof(RegionPolygon, points) == 4, "points");

/* Up to four exclusion polygons. */
struct ExcludeRegionSet {
    int32_t count;
    RegionPolygon polygons[4];
};
static_assert(sizeof(ExcludeRegionSet) == 276, "ExcludeRegionSet is 276 bytes");
static_assert(offsetof(ExcludeRegionSet, polygons) == 4, "polygons");

/* Plate-area (country variant) codes. */
enum QM_PLATEAREA_E : int32_t {
    QM_PLATEAREA_CHINA = 0,
    QM_PLATEAREA_3 = 3,
    QM_PLATEAREA_4 = 4,
    QM_PLATEAREA_5 = 5,
};

/* Initialisation parameters. The library reads only `area`, at bytes 20-21;
 * the rest belongs to the host. */
struct LPRInitParam {
    uint8_t host0[20];
    int16_t area;
    uint8_t host1[10];
};
static_assert(offsetof(LPRInitParam, area) == 20, "area at bytes 20-21");
static_assert(sizeof(LPRInitParam) == 32, "LPRInitParam size");

/* Last-error codes of a recogniser. */
enum LPR_ERROR_E : int32_t {
    ERR_ALLOC_FAILED = 2,
    ERR_NOT_INITIALISED = 102,
};

#endif
