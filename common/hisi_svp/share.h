/*
 * MTCNN-style box functions on the person library's box record, memory
 * helpers, blob scalers on the IVE image engine and a writer of semi-planar
 * images. The planar image functions of the same toolkit are the shared
 * ones of mtcnn_image.h.
 */
#ifndef HISI_SVP_SHARE_H
#define HISI_SVP_SHARE_H

#include <vector>

#include "SvpSampleCom.h"
#include "fixed_exp.h" /* SVP_NNIE_SoftMax, the shared softmax */
#include "mtcnn_image.h"

/* One box of the person library: edges, score, four regressions, then
 * twelve values that are copied with the record and never interpreted.
 * 21 floats, no padding. */
struct FaceInfo {
    float x1;
    float y1;
    float x2;
    float y2;
    float score;
    float reg[4];
    float extra[12];
};
static_assert(sizeof(FaceInfo) == 21 * sizeof(float), "FaceInfo is 21 floats");

/* Highest score first. */
bool CompareBBox(const FaceInfo& a, const FaceInfo& b);
/* Makes every box a square of its larger side, centred on the old box, with truncated edges. */
void Bbox2Square(std::vector<FaceInfo>& boxes);
/* Applies each box's regressions in place; stage 1 measures boxes as
 * x2 - x1, every other stage as x2 - x1 + 1. */
void BoxRegress(std::vector<FaceInfo>& boxes, int stage);
/* Regresses and squares every box in place, and appends to out (emptied
 * first) a copy clipped to [1, width] x [1, height]. Returns 0. */
int BoxRegress_Bbox2Square_Padding(std::vector<FaceInfo>& boxes, int stage, int width, int height,
                                   std::vector<FaceInfo>& out);
/* Sorts boxes by CompareBBox and appends to out, in order, every box not
 * overlapping an earlier kept one by more than threshold ('u': over the
 * union, 'm': over the smaller area; other modes keep all). */
void NonMaximumSuppression(std::vector<FaceInfo>& boxes, float threshold, char mode, std::vector<FaceInfo>& out);

/* MMZ of size bytes into mem (no block name); u32Size set in any case. */
HI_S32 IveMallocMem_000000(hiIVE_MEM_INFO_S* mem, HI_U32 size);
/* Zeroed, flushed MMZ of size bytes into mem; the flush's status. */
HI_S32 ive_mallocMem_000000000000(hiIVE_MEM_INFO_S* mem, HI_U32 size);

/* IVE scalers of three-plane U8 blobs. Each takes its work memory for the
 * call and gives it back before it returns. */
HI_S32 resize_blob10000000000000(hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst);
/* src into image number index of dst; an index outside dst's images is refused (-1). */
HI_S32 resize_blob2_0000000000(hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst, int index);
/* count pairs (1 to 16, and no more than dst's images; else -1): srcs[i]
 * into image i of dst, all with the channel count of srcs[0]. */
HI_S32 resize_blob3_00000000(hiSVP_BLOB_S srcs[], hiSVP_BLOB_S* dst, int count);

/* Writes plane 0 (height rows) and plane 1 (height / 2 rows) of a
 * semi-planar image to "<prefix>_<w>x<h>_627.yuv". A name that does not fit
 * 128 bytes, or a file that cannot be opened, writes nothing. Returns 0. */
int save_YUV_blobToFile(char* prefix, hiIVE_IMAGE_S* image);

#endif
