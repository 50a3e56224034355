// Helpers for the plate pipeline's tests: net records set up on models from
// scratch files, the plate model directory with scripted networks, host
// frames, and what the corner-point network answers.
#ifndef PIPELINE_FIXTURE_H
#define PIPELINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "concat_SvpSampleCom.h"
#include "concat_SvpSampleNetCom.h"
#include "mpi_emul.h"
#include "nnie_sfd_lpr.h"
#include "ocr/region_encoder.h"
#include "runtime/runtime_helpers.h"
#include "ssd/ssd_encoder.h"
#include "vexonnie.h"
#include "wk_model.h"

namespace pipe_test {

using rt::capture;
using rt::count;
using rt::node;
using rt::Output;
using rt::segment;
using rt::TempDir;

// Behaviour names of the scripted plate networks.
inline const char* const kSfdBehaviour = "pipe_sfd";
inline const char* const kOnetBehaviour = "pipe_onet";
inline const char* const kOcrBehaviour = "pipe_ocr";    // first character model (72 classes)
inline const char* const kOcr4Behaviour = "pipe_ocr4";  // second character model (12 classes)

// Detector: 460 x 350 three-plane input; location deltas (4 per prior) and
// class scores (2 per prior) of all 27,070 priors, ten priors a row, so that
// the rows need no padding and every image's values are contiguous.
constexpr uint32_t kPriorCount = 27070;
inline wk::ModelSpec sfd_spec() {
    wk::ModelSpec m;
    m.behaviour = kSfdBehaviour;
    m.name = "plate detector";
    m.tmp_buf_size = 4096;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 460, 350, 3)},
                                 {node(SVP_BLOB_TYPE_S32, 40, kPriorCount / 10, 1),
                                  node(SVP_BLOB_TYPE_S32, 20, kPriorCount / 10, 1)}));
    return m;
}

// The detector's two outputs for wanted boxes (detector pixels, Q12 scores),
// from the SSD test encoder: each box on the prior nearest to it.
inline std::vector<std::vector<int32_t>> sfd_outputs(const std::vector<ssdenc::Wanted>& boxes) {
    static const ssdenc::Layout layout = ssdenc::MakeLayout(460, 350);
    ssdenc::Tensors t(layout.priors.size());
    for (const ssdenc::Wanted& w : boxes) ssdenc::Encode(layout, ssdenc::PriorFor(layout, w), w, &t);
    return {t.loc, t.conf};
}

// Corner-point network: three-plane input, score, regression and corner vectors.
inline wk::ModelSpec onet_spec() {
    wk::ModelSpec m;
    m.behaviour = kOnetBehaviour;
    m.name = "corner points";
    m.tmp_buf_size = 2048;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 48, 24, 3)},
                                 {node(SVP_BLOB_TYPE_VEC_S32, 2, 1, 1), node(SVP_BLOB_TYPE_VEC_S32, 4, 1, 1),
                                  node(SVP_BLOB_TYPE_VEC_S32, 8, 1, 1)}));
    return m;
}

// What the corner-point network answers: plate score and the corners as
// fractions (x0, y0, ... x3, y3), all Q12; no box regression.
inline std::vector<std::vector<int32_t>> onet_outputs(int32_t score_q12, const std::vector<int32_t>& corners_q12) {
    return {{0, score_q12}, {0, 0, 0, 0}, corners_q12};
}

// Character reader of `classes` classes over a grid of kOcrGridW x kOcrGridH:
// 168 x 56 plate in, four S32 blobs whose planes the region encoder splits.
constexpr int kOcrGridW = 21;
constexpr int kOcrGridH = 7;
inline wk::ModelSpec ocr_spec(int classes, const char* behaviour) {
    const ocr_test::EncodedOutput shape = ocr_test::RegionEncoder(kOcrGridW, kOcrGridH, classes).Build();
    std::vector<wk::Node> dst;
    for (const SVP_BLOB_S& b : shape.blobs) dst.push_back(node(SVP_BLOB_TYPE_S32, b.u32Width, b.u32Height, b.u32Chn));
    wk::ModelSpec m;
    m.behaviour = behaviour;
    m.name = "character reader";
    m.tmp_buf_size = 1024;
    m.segments.push_back(segment({node(SVP_BLOB_TYPE_U8, 168, 56, 3)}, dst));
    return m;
}

// The four blobs of an encoded region output as dense scripted outputs.
inline std::vector<std::vector<int32_t>> ocr_outputs(const ocr_test::EncodedOutput& enc) {
    std::vector<std::vector<int32_t>> out;
    for (size_t b = 0; b < enc.blobs.size(); ++b) {
        const SVP_BLOB_S& blob = enc.blobs[b];
        const uint32_t words = blob.u32Stride / 4;
        std::vector<int32_t> v;
        for (uint32_t c = 0; c < blob.u32Chn; ++c)
            for (uint32_t r = 0; r < blob.u32Height; ++r)
                for (uint32_t x = 0; x < blob.u32Width; ++x)
                    v.push_back(static_cast<int32_t>(enc.memory[b][(static_cast<size_t>(c) * blob.u32Height + r) * words + x]));
        out.push_back(v);
    }
    return out;
}

// Region output reading the given classes left to right on one row of the plate.
inline ocr_test::EncodedOutput ocr_text(int classes, const std::vector<int>& text) {
    ocr_test::RegionEncoder enc(kOcrGridW, kOcrGridH, classes);
    enc.FillObjectness(-8 * 4096);
    const double step = 1.0 / (text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        ocr_test::WantedChar ch;
        ch.cls = text[i];
        ch.x = step * (i + 1);
        ch.y = 0.5;
        ch.w = step * 0.8;
        ch.h = 0.7;
        enc.Put(ch);
    }
    return enc.Build();
}

// The plate model directory: the four model files under their own names.
class PlateModels {
public:
    PlateModels() {
        ok_ = wk::write_file(dir_.path() + "/sfd_detect_3519a_chip_lpr.wk", sfd_spec()) &&
              wk::write_file(dir_.path() + "/onet_pts_3519a_chip_lpr.wk", onet_spec()) &&
              wk::write_file(dir_.path() + "/yolov2_ocr_3519a_chip_lpr.wk", ocr_spec(72, kOcrBehaviour)) &&
              wk::write_file(dir_.path() + "/israel_yolov2_ocr_3519a_chip_lpr.wk", ocr_spec(12, kOcr4Behaviour));
    }
    bool ok() const { return ok_; }
    const char* dir() const { return dir_.path().c_str(); }

private:
    TempDir dir_;
    bool ok_ = false;
};

// A net record set up with the one-segment set-up on a model read from a
// scratch file; torn down (and the model unloaded) at the end.
class OneSegNet {
public:
    OneSegNet(const wk::ModelSpec& spec, SVP_SAMPLE_WK_DETECT_NET_TYPE_E type) {
        std::memset(&model_, 0, sizeof model_);
        std::memset(&net_, 0, sizeof net_);
        const std::string path = dir_.path() + "/net.wk";
        if (!wk::write_file(path, spec)) return;
        if (vexo_load_NNIE_MODEL_LPR(path.c_str(), &model_, 0) != 0) return;
        loaded_ = true;
        net_.stModel = model_.stModel;
        net_.stModelImage = model_.stModelImage;
        SVP_NNIE_CFG_S cfg;
        std::memset(&cfg, 0, sizeof cfg);
        cfg.u32MaxInputNum = 10;
        status_ = SvpSampleOneSegCnnInitMem(&cfg, &net_, type);
    }
    ~OneSegNet() {
        SvpSampleOneSegDetCnnDeinit(&net_);
        if (loaded_) {
            HI_MPI_SVP_NNIE_UnloadModel(&model_.stModel);
            SvpSampleMemFree(&model_.stModelImage);
        }
    }
    OneSegNet(const OneSegNet&) = delete;
    OneSegNet& operator=(const OneSegNet&) = delete;

    bool ok() const { return loaded_ && status_ == 0; }
    SVP_NNIE_ONE_SEG_DET_S* net() { return &net_; }
    const VEXO_NNIE_MODEL_S& model() const { return model_; }

private:
    TempDir dir_;
    VEXO_NNIE_MODEL_S model_;
    SVP_NNIE_ONE_SEG_DET_S net_;
    bool loaded_ = false;
    HI_S32 status_ = -1;
};

// The pipeline as its owner makes it: every byte zero, then the constructor.
class ZeroedPipeline {
public:
    ZeroedPipeline() {
        mem_ = std::calloc(1, sizeof(NNIE_SFD_LPR));
        p_ = new (mem_) NNIE_SFD_LPR();
    }
    ~ZeroedPipeline() {
        p_->~NNIE_SFD_LPR();
        std::free(mem_);
    }
    ZeroedPipeline(const ZeroedPipeline&) = delete;
    ZeroedPipeline& operator=(const ZeroedPipeline&) = delete;
    NNIE_SFD_LPR* operator->() { return p_; }
    NNIE_SFD_LPR* get() { return p_; }

private:
    void* mem_;
    NNIE_SFD_LPR* p_;
};

// Drops whatever the scripted plate networks still had queued.
inline void clear_plate_scripts() {
    for (const char* b : {kSfdBehaviour, kOnetBehaviour, kOcrBehaviour, kOcr4Behaviour}) mpi_emul::clear_script(b);
}

// A host frame: a YVU420SP picture in host memory, mid-grey.
class Frame {
public:
    Frame(uint32_t w = 1920, uint32_t h = 1080) : pixels_(static_cast<size_t>(w) * h * 3 / 2, 128) {
        std::memset(&frame_, 0, sizeof frame_);
        frame_.width = w;
        frame_.height = h;
        frame_.stride = w;
        frame_.pixel_format = IMG_FRAME_FMT_YVU420SP;
        frame_.vir_addr[0] = reinterpret_cast<uintptr_t>(pixels_.data());
        frame_.vir_addr[1] = reinterpret_cast<uintptr_t>(pixels_.data() + static_cast<size_t>(w) * h);
        frame_.frame_stamp = 42;
    }
    const Img_Frame* get() const { return &frame_; }

private:
    std::vector<uint8_t> pixels_;
    Img_Frame frame_;
};

// Host pointer of a blob's memory.
inline uint8_t* blob_bytes(const hiSVP_BLOB_S& b) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(b.u64VirAddr));
}

inline std::string error_prefix(const std::string& file) { return "[File]:" + file + ", [Line]:"; }

// True when text holds one line "<prefix><line>, [Error]: <message>\n" for file.
inline bool has_error_line(const std::string& text, const std::string& file, const std::string& message) {
    const std::string head = error_prefix(file);
    for (size_t p = text.find(head); p != std::string::npos; p = text.find(head, p + 1)) {
        size_t q = p + head.size();
        const size_t digits = q;
        while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
        if (q == digits) continue;
        const std::string tail = ", [Error]: " + message + "\n";
        if (text.compare(q, tail.size(), tail) == 0) return true;
    }
    return false;
}

} // namespace pipe_test

#endif
