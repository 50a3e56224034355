/*
 * The fixed-point exponential of Q12 network outputs and the float softmax
 * built on it, shared by both libraries.
 */
#include "fixed_exp.h"

#include <cstdio>

#include "detectionCom.h" /* SvpTruncToS32 */

namespace {

/*
 * e^(k * 16^i / 4096) for the five nibbles i of |x| and k = 0..15: rows 0-4
 * for x >= 0, rows 5-9 for x < 0. Entries are the exponentials written to six
 * significant digits. Entries whose true value is past the float range are
 * held at e^80 (positive row 4) or 0 (negative row 4); e^-96 is kept as the
 * denormal it is.
 */
const HI_FLOAT s_af32ExpCoef[10][16] = {
    {1.0f, 1.00024f, 1.00049f, 1.00073f, 1.00098f, 1.00122f, 1.00147f, 1.00171f,
     1.00196f, 1.0022f, 1.00244f, 1.00269f, 1.00293f, 1.00318f, 1.00342f, 1.00367f},
    {1.0f, 1.00391f, 1.00784f, 1.01179f, 1.01575f, 1.01972f, 1.02371f, 1.02772f,
     1.03174f, 1.03578f, 1.03984f, 1.04391f, 1.04799f, 1.05209f, 1.05621f, 1.06034f},
    {1.0f, 1.06449f, 1.13315f, 1.20623f, 1.28403f, 1.36684f, 1.45499f, 1.54883f,
     1.64872f, 1.75505f, 1.86825f, 1.98874f, 2.117f, 2.25353f, 2.39888f, 2.55359f},
    {1.0f, 2.71828f, 7.38906f, 20.0855f, 54.5981f, 148.413f, 403.429f, 1096.63f,
     2980.96f, 8103.08f, 22026.5f, 59874.1f, 162755.0f, 442413.0f, 1.2026e6f, 3.26902e6f},
    {1.0f, 8.88611e6f, 7.8963e13f, 7.01674e20f, 6.23515e27f, 5.54062e34f, 5.54062e34f,
     5.54062e34f, 5.54062e34f, 5.54062e34f, 5.54062e34f, 5.54062e34f, 5.54062e34f,
     5.54062e34f, 5.54062e34f, 5.54062e34f},
    {1.0f, 0.999756f, 0.999512f, 0.999268f, 0.999024f, 0.99878f, 0.998536f, 0.998292f,
     0.998049f, 0.997805f, 0.997562f, 0.997318f, 0.997075f, 0.996831f, 0.996588f, 0.996345f},
    {1.0f, 0.996101f, 0.992218f, 0.98835f, 0.984496f, 0.980658f, 0.976835f, 0.973027f,
     0.969233f, 0.965455f, 0.961691f, 0.957941f, 0.954207f, 0.950487f, 0.946781f, 0.94309f},
    {1.0f, 0.939413f, 0.882497f, 0.829029f, 0.778801f, 0.731616f, 0.687289f, 0.645649f,
     0.606531f, 0.569783f, 0.535261f, 0.502832f, 0.472367f, 0.443747f, 0.416862f, 0.391606f},
    {1.0f, 0.367879f, 0.135335f, 0.0497871f, 0.0183156f, 0.00673795f, 0.00247875f,
     0.000911882f, 0.000335463f, 0.00012341f, 0.0000453999f, 0.0000167017f,
     0.00000614421f, 0.00000226033f, 8.31529e-7f, 3.05902e-7f},
    {1.0f, 1.12535e-7f, 1.26642e-14f, 1.42516e-21f, 1.60381e-28f, 1.80485e-35f, 2.03048e-42f,
     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

} // namespace

/* ---------------------------------------------------------------- exponential and softmax */

float FixedExpQ12(HI_S32 x)
{
    const HI_FLOAT(*rows)[16] = s_af32ExpCoef;
    HI_U32 a = static_cast<HI_U32>(x);
    if (x < 0) {
        rows = s_af32ExpCoef + 5;
        a = 0u - a; /* 32-bit negation: the most negative value stays itself */
    }
    /* Only the five low nibbles take part; bits 20 and above are dropped. */
    HI_FLOAT r = rows[0][a & 15u];
    r = r * rows[1][(a >> 4) & 15u];
    r = r * rows[2][(a >> 8) & 15u];
    r = r * rows[3][(a >> 12) & 15u];
    r = r * rows[4][(a >> 16) & 15u];
    return r;
}

const HI_FLOAT* FixedExpQ12Table()
{
    return &s_af32ExpCoef[0][0];
}

HI_S32 SVP_NNIE_SoftMax(HI_FLOAT* pf32Src, HI_S32 s32ArraySize)
{
    /* The maximum starts at 0, not at the first value. */
    HI_FLOAT f32Max = 0.0f;
    for (HI_S32 i = 0; i < s32ArraySize; ++i) {
        if (pf32Src[i] > f32Max) {
            f32Max = pf32Src[i];
        }
    }
    HI_FLOAT f32Sum = 0.0f;
    for (HI_S32 i = 0; i < s32ArraySize; ++i) {
        pf32Src[i] = FixedExpQ12(SvpTruncToS32((pf32Src[i] - f32Max) * 4096.0f));
        f32Sum += pf32Src[i];
    }
    for (HI_S32 i = 0; i < s32ArraySize; ++i) {
        pf32Src[i] /= f32Sum;
    }
    return 0;
}

HI_S32 SoftMaxInGroups(HI_FLOAT* pf32Src, HI_S32 s32ArraySize, HI_U32 u32GroupNum)
{
    for (HI_U32 i = 0; i < u32GroupNum; ++i) {
        /* Groups start two values apart whatever their size. */
        HI_S32 s32Ret = SVP_NNIE_SoftMax(pf32Src + 2u * i, s32ArraySize);
        if (s32Ret != 0) {
            /* The check's report names this family's source and line. */
            std::printf("%s %d CHECK error! cond = %d, do ret = %d\n", "nnie_lpr/detectionCom", 75, 0, -1);
            return -1;
        }
    }
    return 0;
}
