/*
 * Fixed-point exponential of Q12 network outputs (value x 4096) and the
 * float softmax built on it. Constant table, no state: callable from any
 * thread.
 */
#ifndef FIXED_EXP_H
#define FIXED_EXP_H

#include "svp_platform.h"

/* e^(x / 4096) of a Q12 value, as a product of five table entries (one per
 * nibble of |x|; bits 20 and above are ignored). No library call. */
float FixedExpQ12(HI_S32 x);

/* The table FixedExpQ12 multiplies from, 10 rows of 16 floats: entry k of
 * row i is the factor of nibble i of |x| when that nibble is k, rows 0 to 4
 * for x >= 0 and rows 5 to 9 for x < 0. For vector forms of the same steps. */
const HI_FLOAT* FixedExpQ12Table();

/* Replaces the s32ArraySize values by their softmax. Always returns 0. */
HI_S32 SVP_NNIE_SoftMax(HI_FLOAT* pf32Src, HI_S32 s32ArraySize);

/* SVP_NNIE_SoftMax over u32GroupNum groups of s32ArraySize values; group i
 * starts at value 2 * i. Returns 0, or -1 when a group fails. */
HI_S32 SoftMaxInGroups(HI_FLOAT* pf32Src, HI_S32 s32ArraySize, HI_U32 u32GroupNum);

#endif /* FIXED_EXP_H */
