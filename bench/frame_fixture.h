// The plate library set up as a camera application sets it up (Create,
// Init on a model directory), with network outputs that cost next to
// nothing: scripted behaviours write fixed outputs, the detector's only when
// the number of plates in view changes. Shared by the per-frame benchmark
// and the instruction-count driver.
#ifndef BENCH_FRAME_FIXTURE_H
#define BENCH_FRAME_FIXTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "ILicensePlateRecognition.h"
#include "mpi_emul.h"
#include "scene.h"
#include "sim_networks.h"
#include "wk_model.h"

namespace benchframe {

// The library writes a line per plate read; the loops run with standard
// output on /dev/null so that what is measured is the library's alone.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, STDOUT_FILENO);
            close(null_fd);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

// Plates in detector space (460 x 350): up to four, one per car of a 2 x 2
// grid; more on a 4 x 4 grid of smaller steps.
inline std::vector<lprdemo::sim::DetBox> plate_boxes(int n) {
    std::vector<lprdemo::sim::DetBox> out;
    for (int i = 0; i < n; ++i) {
        float x, y;
        if (n <= 4) {
            x = 60.0f + 220.0f * static_cast<float>(i % 2);
            y = 80.0f + 160.0f * static_cast<float>(i / 2);
        } else {
            x = 15.0f + 112.0f * static_cast<float>(i % 4);
            y = 20.0f + 82.0f * static_cast<float>(i / 4);
        }
        out.push_back(lprdemo::sim::DetBox{x, y, x + 58, y + 20, 0.95f});
    }
    return out;
}

// Region output of a seven-character plate of 72 classes.
inline std::vector<std::vector<int32_t>> ocr_output(int seed) {
    std::vector<lprdemo::sim::ReadChar> chars;
    for (int k = 0; k < 7; ++k) {
        const int cls = k == 0 ? 35 + seed : (k == 1 ? 10 + seed : (seed + k) % 10);
        chars.push_back(lprdemo::sim::ReadChar{cls, (static_cast<float>(k) + 0.5f) / 7.0f, 0.5f, 0.1f, 0.65f, 0.95f});
    }
    return lprdemo::sim::encode_characters(chars, 72);
}

struct Fixture {
    static constexpr const char* kSfd = "bench_sfd";
    static constexpr const char* kOnet = "bench_onet";
    static constexpr const char* kOcr = "bench_ocr";

    std::string dir;
    ILicensePlateRecognition* rec = nullptr;
    lprdemo::YuvFrame frame;
    int plates = 0;    // what the detector answers
    int written = -1;  // what its blobs hold
    std::vector<int32_t> loc, conf;
    std::vector<std::vector<int32_t>> ocr[4];
    int ocr_next = 0;

    Fixture() {
        char tmpl[] = "/tmp/lpr_bench_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (made == nullptr) {
            std::fprintf(stderr, "bench: no temporary model directory\n");
            std::abort();
        }
        dir = made;
        wk::ModelSpec sfd = lprdemo::sim::detector_model(), onet = lprdemo::sim::corner_model(),
                      ocr72 = lprdemo::sim::reader_model(lprdemo::Alphabet::Wide72);
        sfd.behaviour = kSfd;
        onet.behaviour = kOnet;
        ocr72.behaviour = kOcr;
        wk::write_file(dir + "/sfd_detect_3519a_chip_lpr.wk", sfd);
        wk::write_file(dir + "/onet_pts_3519a_chip_lpr.wk", onet);
        wk::write_file(dir + "/yolov2_ocr_3519a_chip_lpr.wk", ocr72);
        for (int i = 0; i < 4; ++i) ocr[i] = ocr_output(i);

        // The detector's outputs stay in its blobs between forwards: they are
        // rewritten only when the number of plates changes.
        mpi_emul::register_behaviour(kSfd, [this](const mpi_emul::ForwardContext& ctx) -> int32_t {
            if (written != plates) {
                lprdemo::sim::encode_detections(plate_boxes(plates), 460, 350, &loc, &conf);
                mpi_emul::write_dense(ctx.dst[0], loc);
                mpi_emul::write_dense(ctx.dst[1], conf);
                written = plates;
            }
            return 0;
        });
        mpi_emul::register_behaviour(kOnet, [](const mpi_emul::ForwardContext& ctx) -> int32_t {
            // The plate fills the middle of its crop.
            mpi_emul::write_dense(ctx.dst[0], {41, 4055});
            mpi_emul::write_dense(ctx.dst[1], {0, 0, 0, 0});
            mpi_emul::write_dense(ctx.dst[2], {180, 560, 3900, 560, 3900, 3520, 180, 3520});
            return 0;
        });
        mpi_emul::register_behaviour(kOcr, [this](const mpi_emul::ForwardContext& ctx) -> int32_t {
            const auto& out = ocr[ocr_next++ % 4];
            for (size_t b = 0; b < 4 && b < ctx.dst.size(); ++b) mpi_emul::write_dense(ctx.dst[b], out[b]);
            return 0;
        });

        QuietStdout quiet;
        rec = Create(static_cast<ILicensePlateRecognition::LPRMode>(0x80010001u));
        LPRInitParam param;
        std::memset(&param, 0, sizeof param);
        if (rec == nullptr || rec->Init(nullptr, 0, dir.c_str(), param) != 0) {
            std::fprintf(stderr, "bench: the plate library did not initialise\n");
            std::abort();
        }
        lprdemo::RgbImage img;
        img.resize(lprdemo::kFrameWidth, lprdemo::kFrameHeight);
        frame.assign(img, 1);
    }

    ~Fixture() {
        Destroy(rec);
        for (const char* f : {"/sfd_detect_3519a_chip_lpr.wk", "/onet_pts_3519a_chip_lpr.wk", "/yolov2_ocr_3519a_chip_lpr.wk"})
            std::remove((dir + f).c_str());
        rmdir(dir.c_str());
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    // One frame through DoRecog; the number of readings it gave.
    size_t run_frame(std::list<PlateResult>& out) {
        rec->DoRecog(frame.frame(), 0, out);
        return out.size();
    }
};

}  // namespace benchframe

#endif  // BENCH_FRAME_FIXTURE_H
