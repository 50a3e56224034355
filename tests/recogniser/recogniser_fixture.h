// Helpers for the plate recogniser's tests through the exported interface:
// the plate model directory with scripted networks, what the scripted
// detector, corner-point network and character reader answer, host frames
// and captured output.
#ifndef RECOGNISER_FIXTURE_H
#define RECOGNISER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "ILicensePlateRecognition.h"
#include "mpi_emul.h"
#include "pipeline/pipeline_fixture.h"

namespace rec_test {

constexpr uint32_t kModeA = 0x80010001u;
constexpr uint32_t kModeB = 0x80020001u;

inline ILicensePlateRecognition::LPRMode Mode(uint32_t code)
{
    return static_cast<ILicensePlateRecognition::LPRMode>(code);
}

inline LPRInitParam Param(int16_t area)
{
    LPRInitParam p{};
    p.area = area;
    return p;
}

using pipe_test::capture;
using pipe_test::Output;

// Detector priors of layer 3 (step 32, base 128, first aspect ratio 2.0):
// layers 0 to 2 hold 26,620 priors, and each cell two.
constexpr int kLayer3First = 26620;
constexpr int Layer3Prior(int col, int row)
{
    return kLayer3First + (row * 15 + col) * 2;
}
// Two priors far apart: (240, 176) and (80, 80) in the 460 x 350 detector input.
constexpr int kPlatePrior = Layer3Prior(7, 5);
constexpr int kOtherPrior = Layer3Prior(2, 2);

// Detector outputs with a plate score of 0.9 at the given priors and none
// elsewhere; zero deltas, so each detection is its prior box.
inline std::vector<std::vector<int32_t>> sfd_outputs(const std::vector<int>& priors)
{
    std::vector<int32_t> loc(pipe_test::kPriorCount * 4, 0);
    std::vector<int32_t> conf(pipe_test::kPriorCount * 2, 0);
    for (int p : priors) {
        conf[static_cast<size_t>(p) * 2 + 1] = 3686;
    }
    return {loc, conf};
}

// Scripts the three networks: plates at `priors`, a corner-point answer
// inside every crop, and a character reading of `classes` (first model).
inline void script_plates(const std::vector<int>& priors, const std::vector<int>& classes = {10, 11, 1, 2, 3, 4})
{
    mpi_emul::clear_script(pipe_test::kSfdBehaviour);
    mpi_emul::clear_script(pipe_test::kOnetBehaviour);
    mpi_emul::clear_script(pipe_test::kOcrBehaviour);
    mpi_emul::script_outputs(pipe_test::kSfdBehaviour, sfd_outputs(priors));
    const int32_t q = 4096;
    mpi_emul::script_outputs(pipe_test::kOnetBehaviour,
                             pipe_test::onet_outputs(q * 95 / 100, {q / 10, q / 5, q * 9 / 10, q / 5, q * 9 / 10,
                                                                   q * 4 / 5, q / 10, q * 4 / 5}));
    mpi_emul::script_outputs(pipe_test::kOcrBehaviour, pipe_test::ocr_outputs(pipe_test::ocr_text(72, classes)));
}

// A created and initialised recogniser, destroyed at the end; its output is
// captured and dropped.
class Recogniser {
public:
    explicit Recogniser(const char* modelDir, int16_t area = 0)
    {
        capture([&] {
            p_ = Create(Mode(kModeA));
            if (p_ != nullptr) {
                status_ = p_->Init(nullptr, 0, modelDir, Param(area));
            }
        });
    }
    ~Recogniser()
    {
        capture([&] { Destroy(p_); });
    }
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;

    bool ok() const { return p_ != nullptr && status_ == 0; }
    ILicensePlateRecognition* operator->() { return p_; }

    // One frame through DoRecog; the readings it returned.
    std::list<PlateResult> frame(const Img_Frame& f)
    {
        std::list<PlateResult> out;
        capture([&] { result_ = p_->DoRecog(f, 0, out); });
        EXPECT_EQ(result_, static_cast<int32_t>(out.size()));
        return out;
    }

private:
    ILicensePlateRecognition* p_ = nullptr;
    int32_t status_ = -1;
    int32_t result_ = -1;
};

} // namespace rec_test

#endif
