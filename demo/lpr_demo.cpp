// lpr-demo: a camera-like host for the plate library. It loads
// liblprnnie.so with dlopen, finds Create and Destroy by their exported
// names, feeds the library the frames of a synthetic street scene (the
// networks run as simulated behaviours of the emulated accelerator this
// program links) and prints every reading the library reports.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "demo_options.h"
#include "lpr_host.h"

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    lprdemo::DemoArgs args;
    std::string error;
    if (!lprdemo::parse_demo_args(argc, argv, &args, &error)) {
        std::fprintf(stderr, "lpr-demo: %s\n", error.c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(lprdemo::demo_usage().c_str(), stdout);
        return 0;
    }
    if (args.list_scenes) {
        for (const std::string& s : lprdemo::scene_names()) std::printf("%s\n", s.c_str());
        return 0;
    }

    // The library writes its progress lines to standard output; unless they
    // are asked for, they go to /dev/null and the demo's own lines to the
    // original standard output.
    FILE* report = stdout;
    if (!args.library_log) {
        std::fflush(stdout);
        const int keep = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        FILE* kept = keep >= 0 ? fdopen(keep, "w") : nullptr;
        if (kept != nullptr && null_fd >= 0 && dup2(null_fd, STDOUT_FILENO) >= 0) report = kept;
        if (null_fd >= 0) close(null_fd);
    }

    lprdemo::RunOptions& run = args.run;
    run.log = report;
    std::fprintf(report, "lpr-demo: scene %s (seed %u), %d frames of 1920 x 1080, plate area %d\n",
                 run.scene.name.c_str(), run.scene.seed, run.scene.frames, run.area);
    std::fprintf(report, "library %s, models %s\n", run.library.c_str(), run.model_dir.c_str());
    std::fflush(report);

    lprdemo::RunResult result;
    if (lprdemo::run_scene(run, &result, &error) != 0) {
        std::fprintf(stderr, "lpr-demo: %s\n", error.c_str());
        return 1;
    }

    std::set<std::string> reported;
    for (const lprdemo::Reading& r : result.reported) reported.insert(lprdemo::reading_text(r.rec));
    size_t found = 0;
    for (const lprdemo::PlateSpec& p : run.scene.plates) found += reported.count(p.text);
    std::fprintf(report, "summary: %d frames, %zu readings, %zu reported; %zu of the scene's %zu plates reported "
                         "with their exact text\n",
                 result.frames, result.readings, result.reported.size(), found, run.scene.plates.size());
    std::set<std::string> texts;
    for (const lprdemo::PlateSpec& p : run.scene.plates) texts.insert(p.text);
    size_t exact = 0;
    for (const lprdemo::Reading& r : result.all) exact += texts.count(lprdemo::reading_text(r.rec));
    std::fprintf(report, "readings with a scene plate's exact text: %zu of %zu\n", exact, result.all.size());
    std::fprintf(report, "DoRecog: median %.1f ms per frame\n", median(result.recog_ms));
    if (!run.out_dir.empty()) std::fprintf(report, "annotated frames in %s\n", run.out_dir.c_str());
    std::fflush(report);
    return 0;
}
