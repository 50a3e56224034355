// The plate model directory of the whole-recogniser fuzz targets: the four
// model files under their own names, shaped as their stages read them but
// small (a 92 x 70 detector input, a 6 x 2 character grid) so that one Init
// and one frame stay cheap, and behaviours whose outputs the target chooses.
#ifndef FUZZ_PLATE_FUZZ_MODELS_H
#define FUZZ_PLATE_FUZZ_MODELS_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "mpi_emul.h"
#include "nnie_model_lpr.h"
#include "ssd_software.h"
#include "vexonnie.h"
#include "wk_model.h"

namespace fuzzplate {

const char* const kFiles[4] = {"/sfd_detect_3519a_chip_lpr.wk", "/onet_pts_3519a_chip_lpr.wk",
                               "/yolov2_ocr_3519a_chip_lpr.wk", "/israel_yolov2_ocr_3519a_chip_lpr.wk"};
const char* const kBehaviours[4] = {"fz_sfd", "fz_onet", "fz_ocr", "fz_ocr4"};
const uint32_t kDetW = 92;
const uint32_t kDetH = 70;
const uint32_t kGridW = 6;
const uint32_t kGridH = 2;

inline wk::Node Node(SVP_BLOB_TYPE_E t, uint32_t w, uint32_t h, uint32_t c)
{
    wk::Node n;
    n.type = t;
    n.width = w;
    n.height = h;
    n.chn = c;
    return n;
}

// Priors of the detector input, as the decoder counts them.
inline uint32_t PriorCount()
{
    static SVP_NNIE_ONE_SEG_DET_S net;
    net.astSrc[0].u32Width = kDetW;
    net.astSrc[0].u32Height = kDetH;
    SsdSoftwareParam p;
    ssd_set_sfd_param(&p, &net);
    return p.prior_count;
}

inline wk::ModelSpec Spec(const char* behaviour, std::vector<wk::Node> src, std::vector<wk::Node> dst)
{
    wk::ModelSpec m;
    m.behaviour = behaviour;
    m.name = "fuzz";
    m.tmp_buf_size = 1024;
    wk::Segment s;
    s.src = std::move(src);
    s.dst = std::move(dst);
    m.segments.push_back(s);
    return m;
}

// The model file of stage k (0 detector, 1 corner points, 2 and 3 the two
// character models) as its stage reads it.
inline wk::ModelSpec StageSpec(int k)
{
    if (k == 0) {
        const uint32_t priors = PriorCount();
        return Spec(kBehaviours[0], {Node(SVP_BLOB_TYPE_U8, kDetW, kDetH, 3)},
                    {Node(SVP_BLOB_TYPE_S32, 4, priors, 1), Node(SVP_BLOB_TYPE_S32, 2 * priors, 1, 1)});
    }
    if (k == 1) {
        return Spec(kBehaviours[1], {Node(SVP_BLOB_TYPE_U8, 24, 12, 3)},
                    {Node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1), Node(SVP_BLOB_TYPE_VEC_S32, 4, 1, 1),
                     Node(SVP_BLOB_TYPE_VEC_S32, 8, 1, 1)});
    }
    const uint32_t planes = 2 * ((k == 2 ? 72u : 12u) + 5);
    std::vector<wk::Node> dst;
    for (uint32_t b = 0; b < 4; ++b) dst.push_back(Node(SVP_BLOB_TYPE_S32, kGridW, kGridH, planes / 4 + (b < planes % 4)));
    return Spec(kBehaviours[k], {Node(SVP_BLOB_TYPE_U8, 168, 56, 3)}, dst);
}

// A scratch directory holding the four model files, made once per process.
inline const std::string& ModelDir()
{
    static const std::string* const dir = [] {
        char tmpl[] = "/tmp/lpr_fuzz_XXXXXX";
        const char* made = mkdtemp(tmpl);
        FUZZ_CHECK(made != nullptr);
        // Never destroyed: the exit handler below still reads it.
        const std::string* d = new std::string(made);
        for (int k = 0; k < 4; ++k) FUZZ_CHECK(wk::write_file(*d + kFiles[k], StageSpec(k)));
        std::atexit([] { std::filesystem::remove_all(ModelDir()); });
        return d;
    }();
    return *dir;
}

// Registers the four stage behaviours; each forward fills every destination
// blob with the values fill gives for (stage, destination index, count).
using Fill = std::function<std::vector<int32_t>(int stage, size_t dst, size_t count)>;
inline void RegisterBehaviours(Fill fill)
{
    for (int k = 0; k < 4; ++k) {
        mpi_emul::register_behaviour(kBehaviours[k], [k, fill](const mpi_emul::ForwardContext& ctx) -> int32_t {
            for (size_t d = 0; d < ctx.dst.size(); ++d) {
                const hiSVP_BLOB_S& b = *ctx.dst[d].blob;
                const size_t n = static_cast<size_t>(b.u32Num) * b.u32Chn * b.u32Height * b.u32Width;
                mpi_emul::write_dense(ctx.dst[d], fill(k, d, n));
            }
            return 0;
        });
    }
}

// Fixed answers: one plate at a prior near the middle of the detector input,
// its corners inside the crop, and four characters on the plate.
inline std::vector<int32_t> OnePlate(int stage, size_t dst, size_t count)
{
    std::vector<int32_t> v(count, 0);
    const int32_t q = 4096;
    if (stage == 0) {
        // Scores: background, plate per prior; a plate at one prior of layer 2.
        if (dst == 1 && count > 2 * 1000 + 1) v[2 * 1000 + 1] = q * 9 / 10;
    } else if (stage == 1) {
        const int32_t corners[8] = {q / 10, q / 5, q * 9 / 10, q / 5, q * 9 / 10, q * 4 / 5, q / 10, q * 4 / 5};
        if (dst == 0 && count >= 2) v[1] = q * 95 / 100;
        if (dst == 2) for (size_t i = 0; i < count && i < 8; ++i) v[i] = corners[i];
    } else {
        // Objectness and a class score high on the first plane of each blob.
        for (size_t i = 0; i < count; ++i) v[i] = (i % 7 == dst) ? 7 * 65536 : -8 * q;
    }
    return v;
}

// Gives back the registry's model of file k, so that the next Init of the
// process reads the file afresh. The file is emptied first (a holder that is
// not loaded loads its file again on request), then written as its stage
// reads it.
inline void ForgetModel(int k)
{
    const std::string& dir = ModelDir();
    char* const bufs[4] = {path_sfd, path_onet, path_ocr, path_ocr};
    FILE* f = std::fopen((dir + kFiles[k]).c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fclose(f);
    std::memcpy(bufs[k], dir.data(), dir.size());
    get_lpr_model(k < 2 ? k : 2, k == 3 ? 4 : 0)->unload();
    FUZZ_CHECK(wk::write_file(dir + kFiles[k], StageSpec(k)));
}

}  // namespace fuzzplate

#endif
