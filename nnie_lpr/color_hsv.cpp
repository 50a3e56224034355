/*
 * RGB to HSV conversion shared by the plate and clothing colour votes. The
 * precision of every step is fixed (double quotients stored as float), so
 * the classes come out the same on every architecture.
 */
#include "plate_color.h"

namespace {

/* c / 255 in double precision, and that quotient stored as float, for the
 * 256 channel values: a look-up gives the very doubles and floats the
 * division gives (the table is made by the same division). */
struct Div255Table {
    double d[256];
    float f[256];
    constexpr Div255Table() : d(), f()
    {
        for (int c = 0; c < 256; ++c) {
            d[c] = static_cast<double>(c) / 255;
            f[c] = static_cast<float>(d[c]);
        }
    }
};
constexpr Div255Table kDiv255;

/* The conversion with the quotients c / 255 given: dR, dG, dB of the three
 * channels, fV and fM of the largest and the smallest. */
inline HSV Convert(RGB rgb, int32_t iMax, int32_t iMin, float fV, float fM, double dR, double dG, double dB)
{
    const float fS = (fV == 0.0f) ? 0.0f : (fV - fM) / fV;

    float fH = 0.0f;
    if (iMax != iMin) {
        const double dDen = static_cast<double>(fV - fM);
        if (rgb.r == iMax) {
            fH = static_cast<float>((dG - dB) * 60 / dDen);
        } else if (rgb.g == iMax) {
            fH = static_cast<float>((dB - dR) * 60 / dDen + 120);
        } else {
            fH = static_cast<float>((dR - dG) * 60 / dDen + 240);
        }
    }

    HSV out;
    out.v = fV * 255.0f;
    out.s = fS * 255.0f;
    if (fH < 0.0f) {
        fH = fH + 360.0f;
    }
    out.h = fH / 2.0f;
    return out;
}

} // namespace

HSV RGB2HSV(RGB rgb)
{
    int32_t iMax = rgb.r;
    int32_t iMin = rgb.r;
    if (rgb.g > iMax) iMax = rgb.g;
    if (rgb.b > iMax) iMax = rgb.b;
    if (rgb.g < iMin) iMin = rgb.g;
    if (rgb.b < iMin) iMin = rgb.b;

    /* Channels of 0..255 (every caller's bytes) take the quotients from the
     * table; any other value is divided. */
    if (iMin >= 0 && iMax <= 255) {
        return Convert(rgb, iMax, iMin, kDiv255.f[iMax], kDiv255.f[iMin], kDiv255.d[rgb.r], kDiv255.d[rgb.g],
                       kDiv255.d[rgb.b]);
    }
    return Convert(rgb, iMax, iMin, static_cast<float>(static_cast<double>(iMax) / 255),
                   static_cast<float>(static_cast<double>(iMin) / 255), static_cast<double>(rgb.r) / 255,
                   static_cast<double>(rgb.g) / 255, static_cast<double>(rgb.b) / 255);
}
