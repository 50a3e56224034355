// Helpers of the person library's tests: scratch model directories with the
// person model, synthetic frames, captured output and MMZ bookkeeping.
#ifndef OBJRECOG_FIXTURE_H
#define OBJRECOG_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IObjRecognition.h"
#include "capture_output.h"
#include "test_temp_dir.h"
#include "mpi_emul.h"
#include "svp_platform.h"
#include "wk_model.h"

namespace orx {

// Supplies what a test needs to run the person recogniser without real data: a model file, frames,
// detection boxes and network outputs. person_spec() describes the network, write_person_model()
// stores it under the fixed file name, and Recogniser does this in its own directory before it
// creates and initialises the object. Frame and box() form the input of a recognition call, while
// logits() builds the raw values a test scripts as the network's answer.
constexpr const char* kModelFile = "person_resnet-18_inst_224x224_3519a.wk";
// Ties a model to its scripted answers: person_spec() puts it in the model, and tests pass the
// same string to script_outputs().
constexpr const char* kBehaviour = "orx_person";
// Default for both the model's output width and the length of logits(), which have to agree.
constexpr uint32_t kOutputs = 26;

inline wk::Node node(SVP_BLOB_TYPE_E t, uint32_t w, uint32_t h, uint32_t c) {
    wk::Node n;
    n.type = t;
    n.width = w;
    n.height = h;
    n.chn = c;
    return n;
}

// The person network: a 224 x 224 three-plane U8 input and an S32 output vector.
inline wk::ModelSpec person_spec(uint32_t outputs = kOutputs, const std::string& behaviour = kBehaviour) {
    wk::ModelSpec m;
    m.behaviour = behaviour;
    m.name = "person";
    m.tmp_buf_size = 4096;
    wk::Segment s;
    s.src = {node(SVP_BLOB_TYPE_U8, 224, 224, 3)};
    s.dst = {node(SVP_BLOB_TYPE_VEC_S32, outputs, 1, 1)};
    m.segments.push_back(s);
    return m;
}

// A failed ASSERT leaves only this helper, so the caller carries on; the macro also requires the
// void return type.
inline void write_person_model(const std::string& dir, const wk::ModelSpec& spec = person_spec()) {
    ASSERT_TRUE(wk::write_file(dir + "/" + kModelFile, spec));
}

// Replaces an existing file, which lets a test write one path again for each case.
inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

using ::TempDir;
using test_support::capture;
using test_support::count;
using test_support::hex;
using test_support::Output;

inline size_t blocks_named(const std::string& name) {
    size_t n = 0;
    for (const auto& b : mpi_emul::mmz_blocks()) n += b.name == name;
    return n;
}

// A YVU420SP frame whose rows [0, split) have colour (y0, u0, v0) and the rest (y1, u1, v1).
class Frame {
public:
    Frame(uint32_t w, uint32_t h, uint8_t y0, uint8_t u0, uint8_t v0, uint8_t y1, uint8_t u1, uint8_t v1,
          uint32_t split)
        : luma_(static_cast<size_t>(w) * h), chroma_(static_cast<size_t>(w) * (h / 2)) {
        for (uint32_t r = 0; r < h; ++r)
            memset(&luma_[static_cast<size_t>(r) * w], r < split ? y0 : y1, w);
        for (uint32_t r = 0; r < h / 2; ++r) {
            // A chroma row serves two luma rows and takes the colour of the upper one: with split
            // 3, chroma row 1 covers luma rows 2 and 3 and gets the top colour.
            const bool top = 2 * r < split;
            for (uint32_t c = 0; c + 1 < w; c += 2) {
                // V comes before U in each pair, as the YVU420SP format set below requires.
                chroma_[static_cast<size_t>(r) * w + c] = top ? v0 : v1;
                chroma_[static_cast<size_t>(r) * w + c + 1] = top ? u0 : u1;
            }
        }
        memset(&frame_, 0, sizeof(frame_));
        frame_.width = w;
        frame_.height = h;
        frame_.stride = w;
        frame_.pixel_format = IMG_FRAME_FMT_YVU420SP;
        // The addresses point into this object's own vectors, so the frame from get() is usable
        // only while the Frame lives.
        frame_.vir_addr[0] = reinterpret_cast<uintptr_t>(luma_.data());
        frame_.vir_addr[1] = reinterpret_cast<uintptr_t>(chroma_.data());
    }
    // A single-colour grey frame.
    Frame(uint32_t w, uint32_t h) : Frame(w, h, 128, 128, 128, 128, 128, 128, h) {}
    const Img_Frame& get() const { return frame_; }

private:
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> chroma_;
    Img_Frame frame_;
};

// Outputs of the person network in Q12: v_i given as integer logits.
inline std::vector<int32_t> logits(std::initializer_list<std::pair<int, int32_t>> set, uint32_t n = kOutputs) {
    std::vector<int32_t> out(n, 0);
    // Q12 has 12 fraction bits, so a logit of 3 is stored as 3 * 4096 = 12288. Outputs not named
    // stay 0, and an index must be below n.
    for (const auto& p : set) out[static_cast<size_t>(p.first)] = p.second * 4096;
    return out;
}

inline DetResult box(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t track = 0, int32_t word = 0) {
    DetResult d;
    d.x = x;
    d.y = y;
    d.w = w;
    d.h = h;
    d.host_word = word;
    memset(d.host_data, 0, sizeof(d.host_data));
    d.track_id = track;
    d.host_tail[0] = d.host_tail[1] = 0;
    return d;
}

// A recogniser initialised on a fresh model directory; destroyed at the end.
struct Recogniser {
    TempDir dir;
    IObjRecognition* p = nullptr;
    // Stays -1 when Create returns null, so a test sees a failed start without checking p first.
    int32_t init_status = -1;

    explicit Recogniser(int32_t w = 640, int32_t h = 480, const wk::ModelSpec& spec = person_spec()) {
        write_person_model(dir.path(), spec);
        p = Create(IObjRecognition::RECOG_MODE_80020001);
        if (p != nullptr) {
            capture([&] { init_status = p->Init(nullptr, nullptr, dir.path().c_str(), w, h); });
        }
    }
    ~Recogniser() {
        // Runs before the members are destroyed, so the model directory still exists while the
        // recogniser shuts down.
        capture([&] { Destroy(p); });
    }
    // A copy would hold the same p and destroy it twice.
    Recogniser(const Recogniser&) = delete;
    Recogniser& operator=(const Recogniser&) = delete;
};

} // namespace orx

#endif
