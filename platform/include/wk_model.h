/*
 * The emulated NNIE's model image format (docs/emulator.md) and its writer.
 * Tests and the host program make model files with it; the emulated
 * HI_MPI_SVP_NNIE_LoadModel parses images with wk::parse.
 */
#ifndef WK_MODEL_H
#define WK_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "svp_platform.h"

namespace wk {

struct Node {
    SVP_BLOB_TYPE_E type = SVP_BLOB_TYPE_S32;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t chn = 0;
};

struct Segment {
    SVP_NNIE_NET_TYPE_E net_type = SVP_NNIE_NET_TYPE_CNN;
    uint16_t roi_pool_num = 0;
    uint16_t max_step = 0;
    std::vector<Node> src;
    std::vector<Node> dst;
};

struct ModelSpec {
    std::string behaviour;      // name of the registered behaviour that computes the outputs
    std::string name;           // free text
    uint32_t tmp_buf_size = 0;  // temporary-buffer size the model asks for
    std::vector<Segment> segments;
};

// Status of parse: 0, or one of these.
enum ParseError : int {
    kOk = 0,
    kTooShort = 1,
    kBadMagic = 2,
    kBadVersion = 3,
    kBadSize = 4,
    kBadCounts = 5,
    kBadNode = 6,
    kBadString = 7,
};

std::vector<uint8_t> encode(const ModelSpec& spec);
bool write_file(const std::string& path, const ModelSpec& spec);
// Parses an image; never reads outside [data, data + size).
int parse(const uint8_t* data, size_t size, ModelSpec* out);
// Task-buffer size the emulated NNIE answers for one segment of a model.
uint32_t task_buf_size(const Segment& seg, uint32_t max_input_num, uint32_t max_roi_num);

} // namespace wk

#endif
