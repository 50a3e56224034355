/*
 * Detection and exclusion regions of the plate recogniser: conversion from
 * the host's units (1/10000 of the frame width and height) to pixels of the
 * 1920 x 1080 frame, and the two box tests the report filter makes.
 */
#ifndef LPR_PLATE_REGIONS_H
#define LPR_PLATE_REGIONS_H

#include <cstdint>

#include "lpr_records.h"
#include "polygon_area.h"

/* Frame the regions are held in. */
constexpr int32_t kRegionFrameWidth = 1920;
constexpr int32_t kRegionFrameHeight = 1080;

/* Converts points 0 to count - 1 (at most 8) from the host's units to frame
 * pixels, truncating toward zero; the other points stay as they are. */
void RegionToPixels(RegionPolygon* polygon);

/* 16-bit copy of a stored polygon for the area tests (at most 8 points). */
PolygonS16 RegionToPolygonS16(const RegionPolygon& region);
/* The plate box as the polygon (x, y), (x + w, y), (x + w, y + h), (x, y + h). */
PolygonS16 BoxToPolygonS16(const PlateResult& rec);

/* True when the box of rec lies more than 0.75 inside one of the set's
 * polygons, in either orientation. */
bool InExcludeRegions(const ExcludeRegionSet& set, const PlateResult& rec);
/* True when the box of rec lies more than 0.5 inside the region, in either
 * orientation. */
bool InDetectRegion(const RegionPolygon& region, const PlateResult& rec);

/* Prints the points of a polygon, one line each, on standard output. */
void PrintPolygon(PolygonS16 polygon);

#endif
