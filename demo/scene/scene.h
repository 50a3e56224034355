// Synthetic street scenes for the plate library: cars carrying plates with
// light backgrounds and dark characters move over a 1920 x 1080 road, and
// every frame is delivered as the host's YVU420SP Img_Frame.
#ifndef LPR_DEMO_SCENE_H
#define LPR_DEMO_SCENE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "glyphs.h"
#include "vexonnie.h"

namespace lprdemo {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;

struct Rgb {
    uint8_t r, g, b;
};

// Interleaved 8-bit RGB picture.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> px;
    void resize(int w, int h) {
        width = w;
        height = h;
        px.assign(static_cast<size_t>(w) * h * 3, 0);
    }
    uint8_t* at(int x, int y) { return px.data() + (static_cast<size_t>(y) * width + x) * 3; }
    const uint8_t* at(int x, int y) const { return px.data() + (static_cast<size_t>(y) * width + x) * 3; }
};

struct Point {
    double x, y;
};

// One plate and the car behind it. Sizes and positions are frame pixels.
struct PlateSpec {
    std::string text;                 // UTF-8, in the alphabet below
    Alphabet alphabet = Alphabet::Wide72;
    bool two_rows = false;            // the first two characters form the top row
    double cx = 960, cy = 540;        // plate centre at the plate's first frame
    double vx = 0, vy = 0;            // motion per frame
    double width = 260;               // plate width at the first frame
    double growth = 0;                // relative size change per frame
    double angle_deg = 0;             // rotation, clockwise on screen
    double shear = 0;                 // x += shear * y in the plate's own frame
    Rgb plate{236, 236, 228};
    Rgb ink{22, 22, 28};
    Rgb car{60, 70, 110};
    int first_frame = 0;              // visible from this frame
    int last_frame = 1 << 30;         // up to and including this frame
};

struct Scene {
    std::string name;
    uint32_t seed = 1;
    int frames = 10;
    int area = 0;                     // plate area the scene's plates belong to
    std::vector<PlateSpec> plates;
};

// Names accepted by make_scene.
std::vector<std::string> scene_names();
// Builds a named scene ("street", "pair", "two-row", "area4", "random");
// frames <= 0 keeps the scene's own length. False for an unknown name.
bool make_scene(const std::string& name, uint32_t seed, int frames, Scene* out);

// Plate geometry in one frame.
struct PlatePose {
    bool visible = false;
    std::array<Point, 4> corners{};   // top-left, top-right, bottom-right, bottom-left
    double left = 0, top = 0, right = 0, bottom = 0;  // bounding box of the corners
};
PlatePose plate_pose(const PlateSpec& p, int frame);

// Draws one plate (and nothing else) into img: used by the scene and by
// tests that need a plate on a known background.
void draw_plate(const PlateSpec& p, int frame, RgbImage* img);

class SceneRenderer {
public:
    explicit SceneRenderer(const Scene& scene);
    // Renders frame `index` of the scene.
    void render(int index, RgbImage* out) const;
    const Scene& scene() const { return scene_; }

private:
    Scene scene_;
    RgbImage background_;
};

// A host frame: YVU420SP picture in host memory and its Img_Frame record.
class YuvFrame {
public:
    YuvFrame();
    // Converts an RGB picture (full-range BT.601) and stamps the frame.
    void assign(const RgbImage& rgb, uint64_t stamp);
    const Img_Frame& frame() const { return frame_; }

private:
    std::vector<uint8_t> pixels_;
    Img_Frame frame_;
};

// Frame stamp of frame `index` of a scene: increasing, starting above 0.
inline uint64_t frame_stamp_of(int index) { return 1000u + 40u * static_cast<uint64_t>(index); }

} // namespace lprdemo

#endif
