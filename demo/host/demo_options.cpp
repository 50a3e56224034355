/*
 * Turns the command line into the options of a run. parse_demo_args walks the arguments once,
 * storing plain settings directly and keeping the scene name, seed, frame count and area in
 * locals. After the loop it builds the scene from them and settles what depends on it, so the
 * order of options does not matter. Numbers pass through parse_int and regions through
 * parse_polygon. The first bad option ends parsing with a message, and args is then only partly
 * filled.
 */
#include "demo_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace lprdemo {
namespace {

bool parse_int(const std::string& s, long lo, long hi, long* out) {
    // strtol would report an empty string as 0 with nothing left over, so it is refused here.
    if (s.empty()) return false;
    // strtol signals overflow through errno and does not reset it on success, so an old value has
    // to be cleared first.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The whole string must be the number: "12a" stops at the letter and is refused. *out keeps
    // its old value on failure, which preserves the caller's defaults.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "x,y;x,y;..." (or spaces between points), each value in [-20000, 20000].
bool parse_polygon(const std::string& s, HostPolygon* out, std::string* error) {
    // Starting empty means a repeated --detect replaces the earlier region instead of extending
    // it.
    out->points.clear();
    std::string rest = s;
    // Spaces become semicolons so that one separator is left to handle. "1,2; 3,4" turns into
    // "1,2;;3,4", and the empty item between is skipped below.
    for (char& c : rest)
        if (c == ' ') c = ';';
    size_t start = 0;
    // The last item sets start to one past the length, which ends the loop: for "1,2;3,4" (7
    // characters) start goes 0, 4, 8. A trailing semicolon leaves start equal to the length and
    // ends at the break.
    while (start <= rest.size()) {
        size_t end = rest.find(';', start);
        if (end == std::string::npos) end = rest.size();
        const std::string item = rest.substr(start, end - start);
        start = end + 1;
        if (item.empty()) {
            if (end == rest.size()) break;
            continue;
        }
        const size_t comma = item.find(',');
        long x = 0, y = 0;
        // A third value is refused too: in "1,2,3" the part after the first comma is "2,3", which
        // parse_int rejects.
        if (comma == std::string::npos || !parse_int(item.substr(0, comma), -20000, 20000, &x) ||
            !parse_int(item.substr(comma + 1), -20000, 20000, &y)) {
            *error = "bad point \"" + item + "\" (expected x,y in 1/10000 of the frame)";
            return false;
        }
        out->points.push_back(RegionPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)});
    }
    // The upper limit matches the eight point slots that to_region fills. Points are counted after
    // empty items were dropped.
    if (out->points.size() < 3 || out->points.size() > 8) {
        *error = "a region needs 3 to 8 points, got " + std::to_string(out->points.size());
        return false;
    }
    return true;
}

} // namespace

std::string demo_usage() {
    // The defaults and limits in this text are written out by hand, so a change in parse_demo_args
    // has to be repeated here.
    return "usage: lpr-demo [options]\n"
           "Runs the licence-plate library on a synthetic street scene and prints the plates it reports.\n"
           "  --scene NAME       street (default), pair, two-row, area4, random\n"
           "  --seed N           scene seed (background noise, and the plates of the random scene)\n"
           "  --frames N         number of frames (default: the scene's own length)\n"
           "  --area N           plate area 0, 3, 4 or 5 (default: the scene's, 4 for area4, else 0)\n"
           "  --detect POLY      detection region, POLY = \"x,y;x,y;x,y...\" in 1/10000 of the frame\n"
           "  --exclude POLY     exclusion region (up to four)\n"
           "  --out DIR          write annotated PNG frames into DIR\n"
           "  --models DIR       model directory (default: the build's)\n"
           "  --lib PATH         liblprnnie.so to load (default: the build's)\n"
           "  --lib-log          show the library's own log lines\n"
           "  --no-progress      no progress lines on long runs\n"
           "  --list-scenes      list the scenes and exit\n"
           "  --help             this text\n";
}

bool parse_demo_args(int argc, const char* const* argv, DemoArgs* args, std::string* error) {
    *args = DemoArgs();
    std::string scene = "street";
    // 0 frames and area -1 stand for "not given"; neither can be entered, as --frames starts at 1
    // and --area at 0.
    long seed = 1, frames = 0, area = -1;
    bool progress = true;
    RunOptions& run = args->run;
    run.model_dir = default_model_dir();
    run.library = default_library_path();
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Takes the next argument whatever it looks like, so "--out --help" names a folder
        // "--help". It advances the loop's own i, which keeps the value from being read as an
        // option.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                *error = opt + " needs a value";
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (opt == "--help" || opt == "-h") {
            // Parsing goes on after this flag, so a bad option later in the line still makes the
            // call fail.
            args->help = true;
        } else if (opt == "--list-scenes") {
            args->list_scenes = true;
        } else if (opt == "--lib-log") {
            args->library_log = true;
        } else if (opt == "--no-progress") {
            progress = false;
        } else if (opt == "--scene") {
            if (!value(&scene)) return false;
        } else if (opt == "--seed") {
            if (!value(&v)) return false;
            // The upper bound fits a 32-bit long as well as the cast to uint32_t below.
            if (!parse_int(v, 0, 0x7FFFFFFF, &seed)) {
                *error = "bad --seed \"" + v + "\"";
                return false;
            }
        } else if (opt == "--frames") {
            if (!value(&v)) return false;
            if (!parse_int(v, 1, 1000000, &frames)) {
                *error = "bad --frames \"" + v + "\" (1 to 1000000)";
                return false;
            }
        } else if (opt == "--area") {
            if (!value(&v)) return false;
            // The range check admits 1 and 2, which are not valid areas, so they are excluded by
            // hand.
            if (!parse_int(v, 0, 5, &area) || area == 1 || area == 2) {
                *error = "bad --area \"" + v + "\" (0, 3, 4 or 5)";
                return false;
            }
        } else if (opt == "--detect") {
            if (!value(&v) || !parse_polygon(v, &run.detect, error)) return false;
        } else if (opt == "--exclude") {
            HostPolygon p;
            if (!value(&v) || !parse_polygon(v, &p, error)) return false;
            // The limit equals the number of polygons run_scene copies into the library's set. It
            // is tested after parsing, so a malformed fifth region is reported as a bad point.
            if (run.exclude.size() == 4) {
                *error = "at most four --exclude regions";
                return false;
            }
            run.exclude.push_back(p);
        } else if (opt == "--out") {
            if (!value(&run.out_dir)) return false;
        } else if (opt == "--models") {
            if (!value(&run.model_dir)) return false;
        } else if (opt == "--lib") {
            if (!value(&run.library)) return false;
        } else {
            *error = "unknown option \"" + opt + "\" (see --help)";
            return false;
        }
    }
    // This also runs when only help or the scene list was asked for, so an unknown scene name
    // fails there too.
    if (!make_scene(scene, static_cast<uint32_t>(seed), static_cast<int>(frames), &run.scene)) {
        *error = "unknown scene \"" + scene + "\" (see --list-scenes)";
        return false;
    }
    // Testing for 0 or more lets an explicit "--area 0" override the scene's own area.
    run.area = area >= 0 ? static_cast<int>(area) : run.scene.area;
    // Needs the finished scene, since its length may come from make_scene. Runs shorter than 50
    // frames show no progress.
    run.progress = progress && run.scene.frames >= 50;
    return true;
}

} // namespace lprdemo
