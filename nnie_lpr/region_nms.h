/*
 * Overlap of centre-format boxes and the per-class non-maximum suppression
 * that thins out the character reader's candidates.
 */
#ifndef REGION_NMS_H
#define REGION_NMS_H

#include "region_layer.h"

/* Length of the common part of two intervals given by centre and length;
 * negative when they are apart. */
float region_box_overlap(float c1, float l1, float c2, float l2);
/* Overlap in x times overlap in y; 0 when either overlap is negative. */
float region_box_inter_area(RegionBox a, RegionBox b);
float region_box_union_area(RegionBox a, RegionBox b);
/* Intersection over union; not a number for two boxes of zero area. */
float region_box_iou(RegionBox a, RegionBox b);

/* Comparison for sorting RegionDetection records by the probability of the
 * second record's sort_class, largest first. */
int region_prob_compare(const void* pa, const void* pb);

/* Moves the records of objectness 0 behind the others, then per class sorts
 * the live records by that class's probability and zeroes the probability of
 * every record overlapping a more probable one by more than thresh. Records
 * of equal probability keep their relative order. */
void region_nms_by_class(RegionDetection* dets, int total, int classes, float thresh);

#endif /* REGION_NMS_H */
