// Helpers of the demo's tests: planar pictures from rendered ones, the
// pipeline's own crop and rectification of a rendered plate.
#ifndef E2E_SCENE_HELPERS_H
#define E2E_SCENE_HELPERS_H

#include <cstdint>
#include <vector>

#include "scene.h"
#include "sim_networks.h"

namespace e2e {

// Three planes blue, green, red with a 16-byte aligned stride.
struct Planar {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    lprdemo::sim::PlanarImage view() const {
        lprdemo::sim::PlanarImage v;
        v.data = bytes.data();
        v.width = width;
        v.height = height;
        v.stride = stride;
        return v;
    }
    uint8_t* plane(int k) { return bytes.data() + static_cast<size_t>(k) * stride * height; }
};

inline Planar to_planar(const lprdemo::RgbImage& img) {
    Planar p;
    p.width = img.width;
    p.height = img.height;
    p.stride = (img.width + 15) / 16 * 16;
    p.bytes.assign(static_cast<size_t>(p.stride) * p.height * 3, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int k = 0; k < 3; ++k) p.plane(k)[static_cast<size_t>(y) * p.stride + x] = img.at(x, y)[2 - k];
    return p;
}

inline lprdemo::RgbImage filled(int w, int h, lprdemo::Rgb c) {
    lprdemo::RgbImage img;
    img.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = img.at(x, y);
            q[0] = c.r;
            q[1] = c.g;
            q[2] = c.b;
        }
    return img;
}

// A plate on its car's colour in a crop of the size the pipeline cuts
// around such a plate (1.1 times its width, 1.4 times its height).
struct Crop {
    lprdemo::RgbImage img;
    lprdemo::PlatePose pose;  // in crop pixels
};

inline Crop plate_crop(lprdemo::PlateSpec p) {
    lprdemo::PlateSpec probe = p;
    probe.cx = probe.cy = 0;
    const lprdemo::PlatePose box = lprdemo::plate_pose(probe, probe.first_frame);
    const int w = static_cast<int>((box.right - box.left) * 1.1) / 2 * 2;
    const int h = static_cast<int>((box.bottom - box.top) * 1.4) / 2 * 2;
    Crop c;
    c.img = filled(w, h, p.car);
    p.cx = w / 2.0;
    p.cy = h / 2.0;
    lprdemo::draw_plate(p, p.first_frame, &c.img);
    c.pose = lprdemo::plate_pose(p, p.first_frame);
    return c;
}

} // namespace e2e

#endif
