/*
 * Runs the plate library over a rendered scene and collects its readings. run_scene checks the
 * model files, loads the library, creates and initialises a recogniser, sets the optional regions,
 * then renders, recognises and optionally annotates frame after frame. LprLibrary resolves the two
 * exported functions at run time, so create and destroy work only after a successful open. The
 * recogniser is a raw pointer: once it exists, each way out of run_scene has to pass it to
 * destroy.
 */
#include "lpr_host.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include "annotate.h"
#include "sim_networks.h"

#ifndef LPR_DEMO_LIBRARY
// Used when the build defines no path. A name without a slash makes dlopen search the system's
// library directories.
#define LPR_DEMO_LIBRARY "liblprnnie.so"
#endif
#ifndef LPR_DEMO_MODEL_DIR
#define LPR_DEMO_MODEL_DIR "models"
#endif

namespace lprdemo {

// Mangled C++ names, because dlsym looks up the exported symbol literally. They encode the
// parameter types, so a changed signature needs a new string here.
const char* const kCreateSymbol = "_Z6CreateN24ILicensePlateRecognition7LPRModeE";
const char* const kDestroySymbol = "_Z7DestroyRP24ILicensePlateRecognition";

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory is accepted as well.
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

RegionPolygon to_region(const HostPolygon& poly) {
    RegionPolygon r;
    // Zeroing first leaves the unused point slots at a defined value.
    std::memset(&r, 0, sizeof r);
    r.count = static_cast<int32_t>(poly.points.size());
    for (size_t i = 0; i < poly.points.size() && i < 8; ++i) r.points[i] = poly.points[i];
    return r;
}

void log_reading(FILE* log, const Reading& r) {
    const PlateResult& p = r.rec;
    std::fprintf(log, "frame %4d  track %3u  %-12s  box %4d,%4d %3dx%-3d  conf %3d%s\n", r.frame, p.track_id,
                 reading_text(p).c_str(), p.x, p.y, p.w, p.h, p.confidence, p.two_rows == 16 ? "  two rows" : "");
    // Flushed line by line so that readings show up while a long run is still going.
    std::fflush(log);
}

} // namespace

bool LprLibrary::open(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a run; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror clears its message when called, so the result is fetched once and tested for
        // null.
        const char* why = dlerror();
        *error = "cannot load the plate library " + path + ": " + (why != nullptr ? why : "unknown error");
        return false;
    }
    create_ = reinterpret_cast<CreateFn>(dlsym(h, kCreateSymbol));
    destroy_ = reinterpret_cast<DestroyFn>(dlsym(h, kDestroySymbol));
    if (create_ == nullptr || destroy_ == nullptr) {
        *error = path + " does not export " + (create_ == nullptr ? kCreateSymbol : kDestroySymbol);
        // Both pointers are dropped if one is missing, so create then returns null instead of
        // making an object that could not be destroyed.
        create_ = nullptr;
        destroy_ = nullptr;
        return false;
    }
    // The handle stays open for the life of the process.
    return true;
}

ILicensePlateRecognition* LprLibrary::create(uint32_t mode) const {
    return create_ != nullptr ? create_(static_cast<ILicensePlateRecognition::LPRMode>(mode)) : nullptr;
}

void LprLibrary::destroy(ILicensePlateRecognition*& rec) const {
    if (destroy_ != nullptr) destroy_(rec);
}

std::string default_library_path() { return LPR_DEMO_LIBRARY; }
std::string default_model_dir() { return LPR_DEMO_MODEL_DIR; }

// The length is capped at the array size, so a text without a terminator is still read within
// bounds.
std::string reading_text(const PlateResult& r) { return std::string(r.text, strnlen(r.text, sizeof r.text)); }

bool check_model_dir(const std::string& dir, int area, std::string* error) {
    if (!is_dir(dir)) {
        *error = "model directory " + dir + " does not exist (the build makes it: target lpr_demo_models)";
        return false;
    }
    // The area chooses between two reader models; the detector and corner files are needed in both
    // cases. Only their presence is checked, not their content.
    const char* files[] = {sim::kDetectorFile, sim::kCornerFile, area == 4 ? sim::kReaderArea4File : sim::kReaderFile};
    for (const char* f : files) {
        if (!is_file(dir + "/" + f)) {
            *error = "model directory " + dir + " has no " + f;
            return false;
        }
    }
    return true;
}

int run_scene(const RunOptions& opt, RunResult* result, std::string* error) {
    *result = RunResult();
    if (!check_model_dir(opt.model_dir, opt.area, error)) return 1;
    // mkdir makes the last path component only, so the parent folder has to exist.
    if (!opt.out_dir.empty() && !is_dir(opt.out_dir) && mkdir(opt.out_dir.c_str(), 0755) != 0) {
        *error = "cannot create the output folder " + opt.out_dir + ": " + std::strerror(errno);
        return 1;
    }
    LprLibrary lib;
    if (!lib.open(opt.library, error)) return 1;
    sim::register_networks();

    ILicensePlateRecognition* rec = lib.create(0x80010001u);
    if (rec == nullptr) {
        *error = "Create refused the mode 0x80010001";
        return 1;
    }
    LPRInitParam param;
    // Fields other than area are handed to Init as zero.
    std::memset(&param, 0, sizeof param);
    param.area = static_cast<int16_t>(opt.area);
    const int32_t st = rec->Init(nullptr, 0, opt.model_dir.c_str(), param);
    if (st != 0) {
        *error = "Init failed with " + std::to_string(st) + " (models in " + opt.model_dir + ")";
        lib.destroy(rec);
        return 1;
    }
    // Without points the call is left out altogether, so the library keeps its own setting.
    // Regions are set after Init and before the first frame.
    if (!opt.detect.points.empty()) {
        const RegionPolygon r = to_region(opt.detect);
        if (rec->SetDetectRegion(&r) != 0) {
            *error = "the library refused the detection region";
            lib.destroy(rec);
            return 1;
        }
    }
    if (!opt.exclude.empty()) {
        ExcludeRegionSet set;
        std::memset(&set, 0, sizeof set);
        set.count = static_cast<int32_t>(opt.exclude.size());
        for (size_t i = 0; i < opt.exclude.size() && i < 4; ++i) set.polygons[i] = to_region(opt.exclude[i]);
        if (rec->SetExcludeRegions(&set) != 0) {
            *error = "the library refused the exclusion regions";
            lib.destroy(rec);
            return 1;
        }
    }

    const SceneRenderer renderer(opt.scene);
    const Alphabet alphabet = alphabet_for_area(opt.area);
    RgbImage img;
    YuvFrame yuv;
    std::list<PlateResult> out;
    for (int f = 0; f < opt.scene.frames; ++f) {
        renderer.render(f, &img);
        // The recogniser's frame is converted before annotate_frame draws on img, so boxes and
        // labels cannot influence the reading.
        yuv.assign(img, frame_stamp_of(f));
        // The timing covers DoRecog alone; rendering, conversion and PNG writing stay outside. The
        // steady clock is not affected by changes of the system time.
        const auto t0 = std::chrono::steady_clock::now();
        rec->DoRecog(yuv.frame(), 0, out);
        const auto t1 = std::chrono::steady_clock::now();
        result->recog_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        for (const PlateResult& p : out) {
            result->all.push_back(Reading{f, p});
            // Readings with another report value are kept in all but neither listed as reported
            // nor logged.
            if (p.report != 1) continue;
            result->reported.push_back(Reading{f, p});
            if (opt.log != nullptr) log_reading(opt.log, result->reported.back());
        }
        result->readings += out.size();
        // Updated before the picture is written, so after a failed write the result still counts
        // the frame that was recognised.
        result->frames = f + 1;
        if (!opt.out_dir.empty()) {
            annotate_frame(&img, out, alphabet, f);
            char name[32];
            // Four digits are a minimum width: frame 7 gives "/frame_0007.png" and frame 12345
            // keeps its five digits. The buffer has room for the longest int.
            std::snprintf(name, sizeof name, "/frame_%04d.png", f);
            if (!write_png(opt.out_dir + name, img, error)) {
                lib.destroy(rec);
                return 1;
            }
        }
        if (opt.progress && (f + 1) % 10 == 0) {
            // Progress goes to stderr, which keeps it out of output redirected from stdout.
            std::fprintf(stderr, "progress: frame %d of %d\n", f + 1, opt.scene.frames);
        }
    }
    lib.destroy(rec);
    return 0;
}

} // namespace lprdemo
