/*
 * RGB to HSV conversion shared by the plate and clothing colour votes. The
 * precision of every step is fixed (double quotients stored as float), so
 * the classes come out the same on every architecture.
 */
#include "plate_color.h"

HSV RGB2HSV(RGB rgb)
{
    int32_t iMax = rgb.r;
    int32_t iMin = rgb.r;
    if (rgb.g > iMax) iMax = rgb.g;
    if (rgb.b > iMax) iMax = rgb.b;
    if (rgb.g < iMin) iMin = rgb.g;
    if (rgb.b < iMin) iMin = rgb.b;

    const float fV = static_cast<float>(static_cast<double>(iMax) / 255);
    const float fM = static_cast<float>(static_cast<double>(iMin) / 255);
    const float fS = (fV == 0.0f) ? 0.0f : (fV - fM) / fV;

    float fH = 0.0f;
    if (iMax != iMin) {
        const double dDen = static_cast<double>(fV - fM);
        const double dR = static_cast<double>(rgb.r) / 255;
        const double dG = static_cast<double>(rgb.g) / 255;
        const double dB = static_cast<double>(rgb.b) / 255;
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
