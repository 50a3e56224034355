/*
 * Corner-point stage: runs the corner-point network once per plate crop on
 * the NNIE and turns its three outputs into a plate score, four box
 * regressions and the plate's four corners in crop pixels.
 *
 * Not re-entrant: the three working lists are process-wide and unguarded,
 * so calls must not overlap (one plate at a time, on the host's thread).
 */
#ifndef ONET_MAIN_H
#define ONET_MAIN_H

#include <vector>

#include "concat_SvpSampleCom.h"
#include "mtcnn_box.h"

/* Working lists of one call, empty between calls: the boxes handed to the
 * network, the same clamped into the crop, and the boxes the network kept. */
extern std::vector<FaceInfo> onet_boxes_in;
extern std::vector<FaceInfo> onet_boxes_work;
extern std::vector<FaceInfo> onet_boxes_out;

/*
 * Fills cfg (no model path, at most 10 inputs, no regions of interest) and
 * sets the run-once record up with SvpSampleWkInit_Onet; the record must
 * already hold a copy of the loaded corner-point model. Then flushes the
 * forward control's task memory. Returns the set-up's status when it fails,
 * else the flush's.
 */
HI_S32 onet_init(hiSVP_WK_PARAM_RUNONCE_S* pstParam, hiSVP_WK_CFG_S* pstCfg);

/*
 * The four corners of the plate in crop (U8, three planes; width, height and
 * stride describe the current crop): zero or one box, whose px/py are the
 * corners (top-left, top-right, bottom-right, bottom-left). Empty when the
 * plate score does not exceed 0.01, when the network run fails, or when the
 * crop is narrower or lower than 2 pixels (refused before any scaling).
 * When ps32RunStatus is given it receives 0, or the failure onet_run_boxes
 * answered (-1 for a failed forward or completion query, the MMZ status for
 * a refused temporary blob).
 */
std::vector<FaceInfo> onet_get_points(hiSVP_BLOB_S* pstCrop, hiSVP_WK_PARAM_RUNONCE_S* pstParam,
                                      HI_S32* ps32RunStatus = nullptr);

/* Appends to onet_boxes_work each box of onet_boxes_in clamped into a crop of
 * width x height: x1, y1 at least 1, x2 at most width, y2 at most height. */
void onet_pad_boxes(int width, int height);

/*
 * Runs the network on the first box of boxes (its clamped copy in
 * onet_boxes_work gives the rectangle of the crop) and keeps it in
 * onet_boxes_out when its score exceeds threshold. Only stage letter 'o'
 * decodes the outputs. Returns 1 when the box was run, the MMZ status when
 * the temporary blob could not be allocated, -1 when the forward or the
 * completion query failed, and 0 when there was no box to run or its
 * rectangle was refused (outside the crop, narrower or lower than 2 pixels,
 * or more planes than the network input holds).
 */
int onet_run_boxes(std::vector<FaceInfo>& boxes, hiSVP_BLOB_S* pstCrop, double threshold, char stage,
                   hiSVP_WK_PARAM_RUNONCE_S* pstParam, void* pvUnused);

#endif /* ONET_MAIN_H */
