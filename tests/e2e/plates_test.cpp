// The plate library end to end, loaded as a camera application loads it
// (dlopen, Create and Destroy by their exported names), on synthetic scenes
// read by the simulated networks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "lpr_host.h"
#include "demo_options.h"
#include "annotate.h"

#include <stb/stb_image.h>

using namespace lprdemo;

namespace {

// Runs the plate library on synthetic scenes and checks what the host receives. Settings built
// here for a named scene go through run, which fails the test if the scene does not run. The
// readings are then assigned to the scene plate nearest to them, so the tests can count readings,
// reports and track ids for each plate. Further tests look at the annotated pictures and at the
// errors for missing models and bad options.
RunOptions options_for(const std::string& scene_name, int frames = 0) {
    RunOptions opt;
    EXPECT_TRUE(make_scene(scene_name, 1, frames, &opt.scene));
    opt.area = opt.scene.area;
    opt.model_dir = default_model_dir();
    opt.library = default_library_path();
    return opt;
}

RunResult run(const RunOptions& opt) {
    RunResult r;
    std::string error;
    testing::internal::CaptureStdout();  // the library's own log lines
    const int status = run_scene(opt, &r, &error);
    testing::internal::GetCapturedStdout();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a result. The caller goes on with whatever r holds.
    EXPECT_EQ(status, 0) << error;
    return r;
}

// The scene plate a reading belongs to: the one whose centre is nearest.
size_t plate_of(const Scene& s, const Reading& r) {
    const double cx = r.rec.x + r.rec.w / 2.0, cy = r.rec.y + r.rec.h / 2.0;
    size_t best = 0;
    // Larger than any squared distance in a frame, so the first visible plate is always taken. If
    // none is visible, the result stays 0.
    double dist = 1e18;
    for (size_t i = 0; i < s.plates.size(); ++i) {
        // Plates move, so each is placed as it stands in the frame of this reading.
        const PlatePose pose = plate_pose(s.plates[i], r.frame);
        const double dx = (pose.left + pose.right) / 2 - cx, dy = (pose.top + pose.bottom) / 2 - cy;
        // Squared distances order the plates just as real ones would, so no root is needed.
        if (pose.visible && dx * dx + dy * dy < dist) {
            dist = dx * dx + dy * dy;
            best = i;
        }
    }
    return best;
}

// Reports per scene plate, and the track ids its readings carried.
struct PerPlate {
    std::vector<Reading> reports;
    std::set<uint32_t> ids;
    int readings = 0;
};
std::vector<PerPlate> per_plate(const Scene& s, const RunResult& r) {
    // One entry for each scene plate in scene order, so an index works for both lists. A plate
    // that was never read keeps an empty entry.
    std::vector<PerPlate> out(s.plates.size());
    for (const Reading& x : r.all) {
        PerPlate& p = out[plate_of(s, x)];
        ++p.readings;
        p.ids.insert(x.rec.track_id);
        if (x.rec.report == 1) p.reports.push_back(x);
    }
    return out;
}

TEST(E2ePlates, TwoMovingPlatesAreEachReportedOnceWithOneTrackId) {
    const RunOptions opt = options_for("pair");
    ASSERT_EQ(opt.scene.frames, 10);
    const RunResult r = run(opt);
    EXPECT_EQ(r.frames, 10);
    const std::vector<PerPlate> plates = per_plate(opt.scene, r);
    std::set<uint32_t> all_ids;
    for (size_t i = 0; i < plates.size(); ++i) {
        const PerPlate& p = plates[i];
        EXPECT_EQ(p.readings, 10) << "plate " << i;
        // Asserted because the following lines read reports[0]. Readings come in every frame, but
        // just one of the ten is marked as a report.
        ASSERT_EQ(p.reports.size(), 1u) << "plate " << i;
        const PlateResult& rec = p.reports[0].rec;
        EXPECT_EQ(reading_text(rec), opt.scene.plates[i].text);
        EXPECT_EQ(rec.char_count, 7);
        EXPECT_EQ(rec.two_rows, 0);
        // The third equal reading in a row is the one reported.
        EXPECT_EQ(p.reports[0].frame, 2);
        EXPECT_EQ(rec.frame_stamp, frame_stamp_of(2));
        ASSERT_EQ(p.ids.size(), 1u) << "plate " << i;
        // Track id 0 would mean here that the plate had not been given a track.
        EXPECT_NE(*p.ids.begin(), 0u);
        all_ids.insert(*p.ids.begin());
    }
    // The set would shrink to one id if both plates shared a track.
    EXPECT_EQ(all_ids.size(), 2u);
    EXPECT_EQ(r.reported.size(), 2u);
}

// Regions in the host's units (1/10000 of the frame): the right half of the
// frame holds the second plate of the pair scene for all ten frames.
TEST(E2ePlates, RegionsDecideWhichPlateIsReported) {
    // On a frame 1920 wide, 5200 is column 998.4 and 4800 is column 921.6. The two regions leave a
    // gap in the middle, so neither reaches into the other half.
    HostPolygon right_half{{{5200, 0}, {10000, 0}, {10000, 10000}, {5200, 10000}}};
    HostPolygon left_half{{{0, 0}, {4800, 0}, {4800, 10000}, {0, 10000}}};
    struct Case {
        const char* what;
        bool detect;
        HostPolygon region;
    } cases[] = {{"exclusion over the second plate", false, right_half},
                 {"detection region around the first plate", true, left_half}};
    for (const Case& c : cases) {
        RunOptions opt = options_for("pair");
        // Both cases must have the same effect: a detection region lets plates inside it through,
        // while an exclusion holds back those inside it.
        if (c.detect) opt.detect = c.region;
        else opt.exclude.push_back(c.region);
        const RunResult r = run(opt);
        const std::vector<PerPlate> plates = per_plate(opt.scene, r);
        ASSERT_EQ(plates[0].reports.size(), 1u) << c.what;
        EXPECT_EQ(reading_text(plates[0].reports[0].rec), opt.scene.plates[0].text) << c.what;
        EXPECT_TRUE(plates[1].reports.empty()) << c.what;
        EXPECT_EQ(plates[1].readings, 10) << c.what << ": the plate is still read, only not reported";
    }
}

TEST(E2ePlates, TwoRowPlateIsReadTopRowFirst) {
    const RunOptions opt = options_for("two-row");
    ASSERT_TRUE(opt.scene.plates[0].two_rows);
    const RunResult r = run(opt);
    ASSERT_EQ(r.reported.size(), 1u);
    const PlateResult& rec = r.reported[0].rec;
    // The literal is split because B is a hexadecimal digit and would otherwise be taken into the
    // escape before it.
    EXPECT_EQ(reading_text(rec), "\xe7\xb2\xa4" "B39647");  // top row: province, letter
    // The flag for two rows is 16, not 1, and a one-row plate has 0.
    EXPECT_EQ(rec.two_rows, 16);
    EXPECT_EQ(rec.char_count, 7);
    // The top row's boxes lie above the bottom row's.
    EXPECT_LT(rec.char_boxes[1].y + rec.char_boxes[1].h, rec.char_boxes[2].y);
}

std::string temp_dir() {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal. The name
    // is copied into the returned string before the array goes away. A failure gives an empty
    // string.
    char tmpl[] = "/tmp/lpr_e2e_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d != nullptr ? d : "";
}

TEST(E2ePlates, AnnotatedFramesAreWrittenAndDecode) {
    // Three frames are the fewest that give a report, as a plate is reported at its third equal
    // reading, in frame 2.
    RunOptions opt = options_for("pair", 3);
    opt.out_dir = temp_dir() + "/frames";  // created by the run
    const RunResult r = run(opt);
    ASSERT_EQ(r.reported.size(), 2u);
    for (int f = 0; f < 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        const std::string path = opt.out_dir + name;
        int w = 0, h = 0, n = 0;
        // The last argument asks for three channels, so a pixel is three bytes whatever the file
        // holds.
        unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << path;
        EXPECT_EQ(w, 1920);
        EXPECT_EQ(h, 1080);
        // Every reading of the frame has its box drawn, in the colour of reported
        // readings when it was reported.
        for (const Reading& x : r.all) {
            if (x.frame != f) continue;
            const Rgb want = x.rec.report == 1 ? kReportedColour : kReadingColour;
            // The middle of the box's top edge: row y, column x + w / 2, three bytes a pixel. The
            // casts keep the offset from being worked out in int.
            const unsigned char* q = px + (static_cast<size_t>(x.rec.y) * w + x.rec.x + x.rec.w / 2) * 3;
            EXPECT_TRUE(q[0] == want.r && q[1] == want.g && q[2] == want.b) << path;
        }
        stbi_image_free(px);
        std::remove(path.c_str());
    }
    // rmdir removes only empty directories, so the pictures go first, then the frames directory,
    // then its parent.
    rmdir(opt.out_dir.c_str());
    rmdir(opt.out_dir.substr(0, opt.out_dir.rfind('/')).c_str());
}

TEST(E2eHost, MissingModelsAndBadOptionsGiveClearErrors) {
    RunOptions opt = options_for("pair", 1);
    opt.model_dir = "/nonexistent/models";
    RunResult r;
    std::string error;
    EXPECT_EQ(run_scene(opt, &r, &error), 1);
    EXPECT_NE(error.find("/nonexistent/models"), std::string::npos) << error;

    // Each command line has one mistake, and the message has to name it. The first entry of argv
    // is the program name, which the parser skips.
    struct Case {
        std::vector<const char*> argv;
        const char* message;
    } cases[] = {
        {{"lpr-demo", "--frames", "0"}, "bad --frames"},
        {{"lpr-demo", "--frames"}, "--frames needs a value"},
        {{"lpr-demo", "--area", "2"}, "bad --area"},
        {{"lpr-demo", "--scene", "moon"}, "unknown scene"},
        {{"lpr-demo", "--detect", "1,2;3,4"}, "3 to 8 points"},
        {{"lpr-demo", "--exclude", "1,2;3;4,5"}, "bad point"},
        {{"lpr-demo", "--colour"}, "unknown option"},
    };
    for (const Case& c : cases) {
        DemoArgs args;
        EXPECT_FALSE(parse_demo_args(static_cast<int>(c.argv.size()), c.argv.data(), &args, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    DemoArgs args;
    const char* argv[] = {"lpr-demo", "--scene", "area4", "--frames", "5", "--exclude", "0,0;10,0;10,10"};
    ASSERT_TRUE(parse_demo_args(7, argv, &args, &error)) << error;
    // No --area is given, so the 4 comes from the chosen scene.
    EXPECT_EQ(args.run.area, 4);
    EXPECT_EQ(args.run.scene.frames, 5);
    ASSERT_EQ(args.run.exclude.size(), 1u);
    EXPECT_EQ(args.run.exclude[0].points.size(), 3u);
}

} // namespace
