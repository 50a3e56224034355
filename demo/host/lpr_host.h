// The camera side of the demo: loads liblprnnie.so the way a camera
// application does (dlopen, the factory functions found by their exported
// names), feeds it the frames of a synthetic scene and collects what it
// reports. Used by the lpr-demo program and by the end-to-end tests.
#ifndef LPR_DEMO_HOST_H
#define LPR_DEMO_HOST_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ILicensePlateRecognition.h"
#include "scene.h"

namespace lprdemo {

// The plate library, loaded once per process and kept loaded: its models
// are process-wide and stay with it.
class LprLibrary {
public:
    // Loads the library at path (or finds it already loaded); false and a
    // message when it or one of the two factory functions is missing.
    bool open(const std::string& path, std::string* error);
    ILicensePlateRecognition* create(uint32_t mode) const;
    void destroy(ILicensePlateRecognition*& rec) const;

private:
    using CreateFn = ILicensePlateRecognition* (*)(ILicensePlateRecognition::LPRMode);
    using DestroyFn = void (*)(ILicensePlateRecognition*&);
    CreateFn create_ = nullptr;
    DestroyFn destroy_ = nullptr;
};

// Mangled names of Create(ILicensePlateRecognition::LPRMode) and
// Destroy(ILicensePlateRecognition*&).
extern const char* const kCreateSymbol;
extern const char* const kDestroySymbol;

// A polygon in the host's units: 1/10000 of the frame width and height.
struct HostPolygon {
    std::vector<RegionPoint> points;
};

struct RunOptions {
    Scene scene;
    int area = 0;
    std::string model_dir;
    std::string library;
    HostPolygon detect;                 // no points: no detection region
    std::vector<HostPolygon> exclude;   // at most four
    std::string out_dir;                // annotated PNG frames; empty for none
    FILE* log = nullptr;                // one line per reported reading; null for none
    bool progress = false;              // progress line on standard error
};

struct Reading {
    int frame;
    PlateResult rec;
};

struct RunResult {
    int frames = 0;
    size_t readings = 0;                // all readings of all frames
    std::vector<Reading> all;           // every reading, in frame and list order
    std::vector<Reading> reported;      // the readings the library marked for reporting
    std::vector<double> recog_ms;       // time of each DoRecog call
};

// Files of the model directory the area needs; the first missing one is
// named in the message.
bool check_model_dir(const std::string& dir, int area, std::string* error);

// Runs the scene through a new recogniser; 0 on success, else 1 with a
// message in error.
int run_scene(const RunOptions& opt, RunResult* result, std::string* error);

// Text of a reading: the 20 text bytes up to the first NUL.
std::string reading_text(const PlateResult& r);

// Where the build put the library and the models.
std::string default_library_path();
std::string default_model_dir();

} // namespace lprdemo

#endif
