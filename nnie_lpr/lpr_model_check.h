/*
 * What each plate network's stage runs and decodes, checked against a loaded
 * model before a net is set up on it. A model file of another network, of
 * another plate area or of another input size loads without complaint: the
 * platform only parses it. Its outputs would then be decoded as something
 * they are not, or the stage would hand the forward fewer blobs than the
 * model declares.
 *
 * Each check answers true when the model fits its stage; otherwise it prints
 * one line on standard output naming the file, what the stage needs and the
 * shape the model has, and answers false.
 */
#ifndef LPR_MODEL_CHECK_H
#define LPR_MODEL_CHECK_H

#include "svp_platform.h"

/* Plate detector: one segment; one three-plane 8-bit input; two S32 outputs
 * holding, in unpadded rows, the 4 location deltas and the 2 class scores of
 * every prior of that input's size. */
bool lpr_sfd_model_fits(const SVP_NNIE_MODEL_S& model, const char* path);

/* Corner-point network: one segment; one three-plane 8-bit input; three
 * 32-bit vector outputs of at least 2 (scores), 4 (regressions) and 8
 * (corners) values. */
bool lpr_onet_model_fits(const SVP_NNIE_MODEL_S& model, const char* path);

/* Character reader of u32Classes classes: one segment; one 168 x 56
 * three-plane 8-bit input (the rectified plate); four S32 outputs, each at
 * least the grid of output 0, whose planes add up to the region layer's
 * 2 anchors x (classes + 4 box entries + objectness). */
bool lpr_ocr_model_fits(const SVP_NNIE_MODEL_S& model, const char* path, HI_U32 u32Classes);

#endif /* LPR_MODEL_CHECK_H */
