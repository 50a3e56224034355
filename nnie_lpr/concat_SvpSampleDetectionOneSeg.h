/*
 * Runs of the plate pipeline's two single-segment networks on the NNIE:
 * forward and wait for completion, the plate detector's run with the SSD
 * software decode, and the character reader's run with its text decode.
 * Plain functions over the sample layer's net records.
 */
#ifndef CONCAT_SVP_SAMPLE_DETECTION_ONE_SEG_H
#define CONCAT_SVP_SAMPLE_DETECTION_ONE_SEG_H

#include <vector>

#include "concat_SvpSampleCom.h"
#include "lpr_records.h"
#include "mtcnn_box.h"
#include "ssd_software.h"

/* Starts the record's network on its own source blobs and waits for it:
 * one blocking query, then a 100-microsecond sleep before each further query
 * while the NNIE answers busy. 0, or the failing platform status. */
HI_S32 SvpSampleCnnClassificationForword(SVP_NNIE_ONE_SEG_DET_S* pstNet);

/* The same with pstSrc as the network's only source blob. */
HI_S32 SvpSampleCnnForwardBlob(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SRC_BLOB_S* pstSrc);

/* Bytes of the SSD assist buffer for a run with these parameters; 0 for
 * every net type but SVP_SAMPLE_SSD. */
HI_U32 SvpSampleSsdAssistSize(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, const SsdSoftwareParam* pstParam);

/* Converts the decoded boxes of the record's last run into detections and
 * appends those that lie inside no other box to pstOut. 0, or -1 (box counts
 * not allocated, or a net type other than SVP_SAMPLE_SSD). */
HI_S32 SvpSampleSsdGetBoxes(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType,
                            SsdSoftwareParam* pstParam, std::vector<FaceInfo>* pstOut);

/* One detector run on a private copy of pstNet, so the assist buffer the run
 * holds never reaches the caller's record. Appends the plate boxes to pstOut.
 * When the assist buffer cannot be allocated nothing runs and -1 is returned;
 * when the forward or its completion query fails nothing is decoded (the
 * outputs hold an earlier run's) and the platform's status is returned. */
HI_S32 SvpSampleOneSegDetect(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, std::vector<FaceInfo>* pstOut,
                             const SVP_NNIE_ONE_SEG_DET_S* pstNet);

/* SvpSampleOneSegDetect with SVP_SAMPLE_SSD. */
HI_S32 SvpSampleSfdDetect(std::vector<FaceInfo>* pstOut, const SVP_NNIE_ONE_SEG_DET_S* pstNet);

/* SvpSampleSfdDetect with the prior blocks kept in *pstPriors from one run to
 * the next (made on the first run, made again when the detector's input size
 * or prior parameters change): the same detections without rebuilding the
 * priors every frame. The caller owns the cache (ssd_prior_cache_release). */
HI_S32 SvpSampleSfdDetectCached(std::vector<FaceInfo>* pstOut, const SVP_NNIE_ONE_SEG_DET_S* pstNet,
                                SsdPriorCache* pstPriors);

/* Appends to out, in input order, every box of in that lies strictly inside
 * no other box of in. out is not emptied first. Returns 0. */
HI_S32 RemoveNestedBoxes(const std::vector<FaceInfo>& in, std::vector<FaceInfo>* out);

/* Hands the record's outputs to the plate text decode; returns 0. */
HI_S32 SvpSampleOcrDecode(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType,
                          SVP_SRC_BLOB_S* pstPlate, PlateResult* pstResult, HI_S32 s32Area);

/* Runs the character reader on the plate blob, then decodes its outputs into
 * pstResult. When the forward or its completion query fails nothing is
 * decoded (the outputs hold an earlier plate's) and the platform's status is
 * returned; otherwise the decode's status (0). */
HI_S32 SvpSampleOcrRecog(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, SVP_SRC_BLOB_S* pstPlate,
                         SVP_NNIE_ONE_SEG_DET_S* pstNet, PlateResult* pstResult, HI_S32 s32Area);

/* SvpSampleOcrRecog with SVP_SAMPLE_YOLO_V2. */
HI_S32 SvpSampleOcrRecogYoloV2(SVP_SRC_BLOB_S* pstPlate, SVP_NNIE_ONE_SEG_DET_S* pstNet, PlateResult* pstResult,
                               HI_S32 s32Area);

/* Sets up the character reader's record on the model already copied into it. */
HI_S32 SvpSampleOcrCnnInitMem(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_NNIE_CFG_S* pstCfg);

/* The same set-up for an SSD record. */
HI_S32 SvpSampleSfdCnnInitMem(SVP_NNIE_ONE_SEG_DET_S* pstNet, SVP_NNIE_CFG_S* pstCfg);

#endif /* CONCAT_SVP_SAMPLE_DETECTION_ONE_SEG_H */
