// Simulated plate networks: emulator behaviours that compute the outputs of
// the plate detector, the corner-point network and the character reader
// from the images the accelerator is given, and nothing else (no ground
// truth). The image analysis is classical: bright-region search for plates,
// edge-line fitting for corners, segmentation and template matching against
// the demo's glyph set for characters. Its results are encoded in the
// networks' output formats (SSD priors, corner fractions, region output).
#ifndef LPR_DEMO_SIM_NETWORKS_H
#define LPR_DEMO_SIM_NETWORKS_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "glyphs.h"
#include "wk_model.h"

namespace lprdemo {
namespace sim {

// Behaviour names written into the model files.
extern const char* const kDetectorBehaviour;
extern const char* const kCornerBehaviour;
extern const char* const kReaderBehaviour;       // 72 classes
extern const char* const kReaderArea4Behaviour;  // 12 classes

// Model file names in the model directory.
extern const char* const kDetectorFile;
extern const char* const kCornerFile;
extern const char* const kReaderFile;
extern const char* const kReaderArea4File;

// Network input and output sizes.
constexpr int kDetectorWidth = 460;
constexpr int kDetectorHeight = 350;
constexpr int kCornerWidth = 128;
constexpr int kCornerHeight = 64;
constexpr int kPlateWidth = 168;
constexpr int kPlateHeight = 56;
constexpr int kGridWidth = 21;
constexpr int kGridHeight = 7;

wk::ModelSpec detector_model();
wk::ModelSpec corner_model();
wk::ModelSpec reader_model(Alphabet a);
// Writes the four model files into dir (which must exist); false and a
// message on failure.
bool write_models(const std::string& dir, std::string* error);

// Registers the four behaviours with the emulated NNIE.
void register_networks();

// Three 8-bit planes in the order blue, green, red, as the NNIE gets them.
struct PlanarImage {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* plane(int k) const { return data + static_cast<size_t>(k) * stride * height; }
};

/* ---- detector ---- */

struct DetBox {
    float x1, y1, x2, y2;  // pixels of the detector input, right and bottom exclusive
    float score;           // 0 to 1
};
std::vector<DetBox> find_plates(const PlanarImage& img);

// One prior box of the detector's six layers, as the decoder builds it.
struct Prior {
    int32_t x1, y1, x2, y2;
};
std::vector<Prior> detector_priors(int in_width, int in_height);
// SSD outputs for the boxes: four Q12 location deltas and two Q12 class
// scores (background, plate) per prior, in prior order.
void encode_detections(const std::vector<DetBox>& boxes, int in_width, int in_height, std::vector<int32_t>* loc,
                       std::vector<int32_t>* conf);

/* ---- corner points ---- */

struct CornerResult {
    bool found = false;
    float score = 0;
    std::array<float, 8> fractions{};  // x0, y0, ... x3, y3 of TL, TR, BR, BL, fractions of the input
};
CornerResult find_corners(const PlanarImage& img);

/* ---- character reader ---- */

struct ReadChar {
    int cls;
    float x, y, w, h;  // centre and size, fractions of the plate image
    float score;       // class score handed to the decoder (0.5 to 1)
};
std::vector<ReadChar> read_characters(const PlanarImage& img, Alphabet a);
// Channel planes of each of the four output blobs for a class count.
std::array<int, 4> reader_blob_channels(int classes);
// The four output blobs (dense c, h, w values) for the characters.
std::vector<std::vector<int32_t>> encode_characters(const std::vector<ReadChar>& chars, int classes);

} // namespace sim
} // namespace lprdemo

#endif
