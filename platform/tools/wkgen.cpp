// wkgen: writes an emulator model file from a one-line-per-item description.
//
//   wkgen OUT.wk BEHAVIOUR [options] [segment...]
//     --name TEXT           free text of the model
//     --tmp N               temporary-buffer size (bytes)
//     --seg [cnn|roi|rnn]   starts a segment (one is started implicitly)
//     --roi-pool N          ROI-pool count of the current segment
//     --max-step N          maximum step of the current segment
//     --src TYPE:WxHxC      adds a source node to the current segment
//     --dst TYPE:WxHxC      adds a destination node to the current segment
//   TYPE: s32, u8, yvu420sp, yvu422sp, vec_s32, seq_s32 (or the code 0..5).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wk_model.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: wkgen OUT.wk BEHAVIOUR [--name TEXT] [--tmp N] [--seg cnn|roi|rnn] [--roi-pool N]\n"
                 "             [--max-step N] [--src TYPE:WxHxC] [--dst TYPE:WxHxC] ...\n"
                 "  TYPE: s32 u8 yvu420sp yvu422sp vec_s32 seq_s32 (or 0..5)\n");
    return 2;
}

bool parse_u32(const char* s, uint32_t* out) {
    if (s == nullptr || *s == '\0') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFull || s[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parse_node(const char* s, wk::Node* n) {
    static const char* const kNames[] = {"s32", "u8", "yvu420sp", "yvu422sp", "vec_s32", "seq_s32"};
    const char* colon = std::strchr(s, ':');
    if (colon == nullptr) return false;
    const std::string type(s, colon);
    uint32_t code = 6;
    for (uint32_t i = 0; i < 6; ++i)
        if (type == kNames[i]) code = i;
    if (code == 6 && !parse_u32(type.c_str(), &code)) return false;
    unsigned w = 0, h = 0, c = 0;
    char extra = 0;
    if (std::sscanf(colon + 1, "%ux%ux%u%c", &w, &h, &c, &extra) != 3) return false;
    n->type = static_cast<SVP_BLOB_TYPE_E>(code);
    n->width = w;
    n->height = h;
    n->chn = c;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    wk::ModelSpec spec;
    spec.behaviour = argv[2];
    spec.segments.emplace_back();
    bool seg_used = false;  // whether the implicit first segment got anything yet
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
        if (val == nullptr) return usage();
        ++i;
        wk::Segment& seg = spec.segments.back();
        uint32_t n = 0;
        if (opt == "--name") {
            spec.name = val;
        } else if (opt == "--tmp") {
            if (!parse_u32(val, &spec.tmp_buf_size)) return usage();
        } else if (opt == "--seg") {
            SVP_NNIE_NET_TYPE_E t;
            if (std::strcmp(val, "cnn") == 0) t = SVP_NNIE_NET_TYPE_CNN;
            else if (std::strcmp(val, "roi") == 0) t = SVP_NNIE_NET_TYPE_ROI;
            else if (std::strcmp(val, "rnn") == 0) t = SVP_NNIE_NET_TYPE_RECURRENT;
            else return usage();
            if (seg_used) spec.segments.emplace_back();
            spec.segments.back().net_type = t;
            seg_used = true;
        } else if (opt == "--roi-pool") {
            if (!parse_u32(val, &n) || n > 0xFFFF) return usage();
            seg.roi_pool_num = static_cast<uint16_t>(n);
            seg_used = true;
        } else if (opt == "--max-step") {
            if (!parse_u32(val, &n) || n > 0xFFFF) return usage();
            seg.max_step = static_cast<uint16_t>(n);
            seg_used = true;
        } else if (opt == "--src" || opt == "--dst") {
            wk::Node node;
            if (!parse_node(val, &node)) return usage();
            (opt == "--src" ? seg.src : seg.dst).push_back(node);
            seg_used = true;
        } else {
            return usage();
        }
    }
    // Check what was written with the loader's own parser, so a bad description fails here.
    const std::vector<uint8_t> img = wk::encode(spec);
    wk::ModelSpec back;
    const int rc = wk::parse(img.data(), img.size(), &back);
    if (rc != wk::kOk) {
        std::fprintf(stderr, "wkgen: the description gives an invalid model (parse status %d)\n", rc);
        return 1;
    }
    if (!wk::write_file(argv[1], spec)) {
        std::fprintf(stderr, "wkgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
