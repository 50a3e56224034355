/*
 * Region decoder of the character reader: turns the YOLOv2-type region output
 * (Q12 S32 destination blobs) into candidate characters with a box in plate
 * fractions, an objectness and a probability per class.
 */
#ifndef REGION_LAYER_H
#define REGION_LAYER_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "svp_platform.h"
#include "svp_convert.h"

/* A box in centre format, fractions of the plate: centre x, centre y, width, height. */
struct RegionBox {
    float x;
    float y;
    float w;
    float h;
};

/* One region layer. The two arrays are owned by the instance kept in the list
 * of layers and released with region_layer_free. */
struct layer {
    HI_U32 coords;   /* box entries per anchor: 4 */
    HI_U32 batch;    /* images in the output: 1 */
    HI_U32 n;        /* anchors per cell: 2 */
    HI_U32 channels; /* n * (classes + coords + 1) entry planes */
    HI_U32 h;        /* grid rows */
    HI_U32 w;        /* grid columns */
    HI_U32 classes;  /* character classes */
    HI_U32 outputs;  /* h * w * n * (classes + coords + 1) values of one image */
    float* biases;   /* 2 * n anchor sizes in grid cells */
    float* output;   /* batch * outputs values, zeroed when made; null when refused */
};

/* One candidate character, per cell and anchor. */
struct RegionDetection {
    RegionBox bbox;      /* centre and size, fractions of the plate */
    HI_S32 chosen_class; /* class the text composition picked; 0 when made */
    float* prob;         /* one probability per class, owned */
    float objectness;    /* 0 when at or below the threshold */
    HI_S32 sort_class;   /* class the per-class NMS currently orders by */
};

/* Anchor sizes (width, height) in grid cells, and the order in which the
 * destination blobs are laid one after another into the output array. */
extern const float ocr_anchors[4];
extern const HI_U32 ocr_blob_order[4];

/* Network input size the character reader's boxes are relative to. */
const int kRegionNetWidth = 168;
const int kRegionNetHeight = 56;

/* A layer with biases from ocr_anchors (the first 2 * n values; anchors past
 * the table get size 0) and a zeroed output. When batch * outputs does not fit
 * 32 bits, or an allocation fails, the affected array is null (and outputs is
 * 0 for a size that does not fit). */
layer region_layer_make(HI_U32 batch, HI_U32 w, HI_U32 h, HI_U32 n, HI_U32 classes, HI_U32 coords);
/* Frees the biases and output arrays, each only when set. */
void region_layer_free(layer l);

/* Appends channel planes of h x w values of the blob's first image to the
 * output at *index, each value divided by 4096. The grid is the layer's; the
 * blob is read with its own stride and height. Copies nothing and returns
 * false when the blob would not fit the rest of the output, or when reading
 * it would leave the memory its record describes (no address, no image, fewer
 * rows than the grid, rows shorter than the grid). */
bool region_copy_blob_output(const SVP_BLOB_S* pstBlob, layer l, HI_U32* pu32Index);
/* Fills the output from index 0 with channels x h x w values of one blob
 * (at most the blob's own channels). Same refusals as region_copy_blob_output. */
bool region_copy_blob_output_alt(const SVP_BLOB_S* pstBlob, layer l);

/* Logistic on the x, y and objectness planes of every anchor. */
void region_layer_activate(layer l);
/* x[i] = 1 / (1 + e^-x[i]) with the fixed-point exponential. */
void region_logistic(float* x, int n);
/* Index of entry `entry` of location `location` in image `batch`. */
HI_U32 region_entry_index(layer l, HI_U32 batch, HI_U32 location, HI_U32 entry);
/* Decodes the box whose x entry is at `index`; entries are `stride` apart. */
RegionBox region_box_get(const float* x, const float* biases, HI_U32 n, HI_U32 index, HI_U32 col, HI_U32 row,
                         HI_U32 w, HI_U32 h, HI_U32 stride);
/* Boxes w * h * n of a layer. */
HI_U32 region_volume(layer l);

/* Detection array for the layers, decoded with threshold thresh for an image
 * of w x h; null (count 0) when it cannot be allocated. */
RegionDetection* region_network_boxes(const std::vector<layer>& layers, int w, int h, float thresh, int* count);
/* Zeroed detections, one per cell and anchor of every layer, each with a
 * zeroed probability array of the first layer's class count; null (count 0)
 * for an empty list, a count beyond int, or a failed allocation. */
RegionDetection* region_detections_alloc(const std::vector<layer>& layers, int* count);
void region_detections_fill(const std::vector<layer>& layers, int w, int h, float thresh, RegionDetection* dets);
void region_detections_get(layer l, int w, int h, int netw, int neth, float thresh, RegionDetection* dets);
/* Maps boxes from network fractions to image fractions. Sizes of 0 or below
 * leave the boxes as they are. */
void region_boxes_correct(RegionDetection* dets, int n, int w, int h, int netw, int neth);
/* Frees the probability array of each of n detections, then the array. */
void region_detections_free(RegionDetection* dets, int n);

/* Region decoding of one plate: layer from blob 0's grid, the destination
 * blobs laid out in ocr_blob_order, activation, detections with threshold
 * 0.5 for the plate blob's size, then the per-class NMS at 0.45. Returns the
 * detection array (the caller frees it with region_detections_free) and its
 * length, or null and 0 when the output does not fit the layer (no blob, more
 * than four blobs, more values than the layer holds, a blob that cannot be
 * read whole) or an allocation fails. */
RegionDetection* region_decode(const SVP_BLOB_S* astDst, HI_U32 u32DstNum, const SVP_BLOB_S* pstPlate,
                               HI_U32 u32Classes, int* count);

/* Softmax over n values `stride` apart that keeps only the largest's share
 * (first of equals) and writes 0 for the others; fixed-point exponential. */
void region_softmax_max_only(const float* input, int n, float temp, int stride, float* output);
/* The same softmax with the library exponential, keeping every share. */
void region_softmax(const float* input, int n, float temp, int stride, float* output);
/* region_softmax_max_only over batch x groups slices. */
void region_softmax_groups(const float* input, int n, int batch, int batch_offset, int groups, int group_offset,
                           int stride, float temp, float* output);

/* Planar float image (plane after plane, rows in order) to a newly allocated
 * interleaved byte image; each sample is converted to an unsigned 32-bit
 * integer as the target CPU does (truncated, negatives and NaN to 0, large
 * values to the maximum) and its low byte kept. Channels 0 and 2 are
 * exchanged when swap_rb is set and there are at least three. Null for empty
 * sizes, a size that does not fit memory, or a failed allocation; free() it. */
uint8_t* planes_to_packed_bytes(int w, int h, int c, const float* data, bool swap_rb);

#endif /* REGION_LAYER_H */
