// The plate detector's CPU decoding on arbitrary NNIE output: ssd_get_result
// with arbitrary location and score tensors for a small input or any input
// size with at most kMaxPriors priors, so that a run takes well under a
// millisecond (the 460 x 350 detector input, 27 000 priors, is the decoder
// tests' shape). Blobs and the count array are heap blocks of exactly the
// size their records describe; the assist buffer is exactly what the
// detector sizes, at the end of a kept block whose other bytes are poisoned.
//
// Input:
//   u8   size: even -> small (u8 + 1 each), odd -> any (u32 each)
//   u8   source images (0..2), u8 images of blob 0 (0..2), of blob 1 (0..2)
//   u8   blob form: bits 0-2 blob 0 bytes per image off the need (-4..+3 words),
//        bits 3-5 blob 1 likewise, bit 6 no assist buffer, bit 7 no box array
//   u8   value mode: 0 raw s32, 1 s16, 2 s16 x 16
//   u8   score mode: 0 as the values, 1 mostly low with rare peaks
//   rest: tensor values, repeated as often as needed
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "ssd_software.h"
#include "svp_platform.h"

namespace {

// Priors a case may have (about 0.17 per input pixel: 48 x 48), as many as
// the decoder keeps candidates (top_k 400); the 460 x 350
// detector has 27 070, which made a run 10 ms.
constexpr HI_U64 kMaxPriors = 400;

HI_U64 AssistBytes(const SsdSoftwareParam& p)
{
    HI_U64 n = static_cast<HI_U64>(p.class_count) * p.top_k * 20u + p.class_count * 4u;
    for (HI_U32 i = 0; i < SSD_LAYER_NUM; ++i) n += ssd_prior_box_bytes(&p, i);
    n += static_cast<HI_U64>(p.conf_copy_rows) * p.conf_copy_classes * p.prior_count * 4u;
    return n + ssd_detection_scratch_bytes(&p);
}

int32_t NextValue(fuzz::Cycle& c, uint32_t mode)
{
    switch (mode) {
    case 0:
        return c.s32();
    case 1:
        return c.s16();
    default:
        return c.s16() * 16;
    }
}

int32_t NextScore(fuzz::Cycle& c, uint32_t mode, uint32_t value_mode)
{
    if (mode == 0) return NextValue(c, value_mode);
    const uint8_t b = c.u8();
    return b < 0xF0 ? b : 2048 + (b - 0xF0) * 256;
}

// The assist buffer holds the decoder's 400 KB sort stack: a fresh block per
// run costs more page faults than the decode. One block is kept and grown;
// each run's buffer is its last `size` bytes, the bytes before it poisoned
// under ASan, so a write outside the buffer is still a finding.
uint8_t* AssistBuffer(size_t size)
{
    static std::unique_ptr<uint8_t[]> block;
    static size_t capacity = 0;
    if (size > capacity) {
        if (block) FUZZ_UNPOISON(block.get(), capacity);
        block.reset(new uint8_t[size]);
        capacity = size;
    }
    FUZZ_UNPOISON(block.get(), capacity);
    FUZZ_POISON(block.get(), capacity - size);
    return block.get() + (capacity - size);
}

struct Blob {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// One image's worth of bytes `words` 4-byte words off the need, in one row.
void MakeBlob(SVP_DST_BLOB_S* blob, Blob* mem, HI_U64 need, int words, HI_U32 images)
{
    int64_t per = static_cast<int64_t>(need) + 4 * words;
    if (per < 0) per = 0;
    mem->size = static_cast<size_t>(per) * images;
    mem->bytes.reset(new uint8_t[mem->size]);
    blob->enType = SVP_BLOB_TYPE_S32;
    blob->u32Num = images;
    blob->u32Width = static_cast<HI_U32>(per / 4);
    blob->u32Height = 1;
    blob->u32Chn = 1;
    blob->u32Stride = static_cast<HI_U32>(per);
    blob->u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(mem->bytes.get()));
    blob->u64PhyAddr = 0x50000000u;
}

struct Run {
    HI_U32 boxes[3] = {};
    HI_U32 count_num = 0;
    std::vector<SVP_SAMPLE_BOX_S> result;
};

Run Decode(SVP_NNIE_ONE_SEG_DET_S* net, SsdSoftwareParam* param, uint8_t* assist, HI_U64 assist_size,
           uint8_t fill, bool with_boxes)
{
    // The decoder must not depend on what the assist buffer held before.
    if (assist != nullptr) std::memset(assist, fill, static_cast<size_t>(assist_size));
    Run r;
    r.count_num = net->astSrc[0].u32Num;
    std::unique_ptr<HI_U32[]> counts(new HI_U32[r.count_num]);
    for (HI_U32 i = 0; i < r.count_num; ++i) counts[i] = 0xDEADBEEFu;
    std::unique_ptr<SVP_SAMPLE_BOX_S[]> boxes(with_boxes ? new SVP_SAMPLE_BOX_S[SVP_SAMPLE_MAX_RESULT_BOXES]() : nullptr);
    SVP_SAMPLE_BOX_RESULT_INFO_S result = {};
    result.u32OriImWidth = net->astSrc[0].u32Width;
    result.u32OriImHeight = net->astSrc[0].u32Height;
    result.pstBbox = boxes.get();
    ssd_get_result(net, param, &result, counts.get());

    const HI_U32 images = net->astDst[0].u32Num < r.count_num ? net->astDst[0].u32Num : r.count_num;
    for (HI_U32 i = 0; i < r.count_num && i < 3; ++i) r.boxes[i] = counts[i];
    for (HI_U32 i = 0; i < images; ++i) {
        FUZZ_CHECK(counts[i] <= SVP_SAMPLE_MAX_RESULT_BOXES);
        FUZZ_CHECK(with_boxes || counts[i] == 0);
    }
    if (images > 0 && with_boxes) {
        // Boxes of the last decoded image lie in the input and score at least 0.5.
        const HI_U32 n = counts[images - 1];
        const float maxx = static_cast<float>(net->astSrc[0].u32Width) - 1.0f;
        const float maxy = static_cast<float>(net->astSrc[0].u32Height) - 1.0f;
        for (HI_U32 k = 0; k < n; ++k) {
            const SVP_SAMPLE_BOX_S& b = boxes[k];
            FUZZ_CHECK(b.xmin >= 0.0f && b.xmax >= 0.0f && b.xmin <= maxx && b.xmax <= maxx);
            FUZZ_CHECK(b.ymin >= 0.0f && b.ymax >= 0.0f && b.ymin <= maxy && b.ymax <= maxy);
            FUZZ_CHECK(b.score >= 0.5f && b.class_index == 1u);
        }
        r.result.assign(boxes.get(), boxes.get() + n);
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    SVP_NNIE_ONE_SEG_DET_S net;
    std::memset(&net, 0, sizeof net);
    HI_U32 w = 0;
    HI_U32 h = 0;
    if ((in.u8() & 1u) == 0) {
        w = in.u8() + 1u;
        h = in.u8() + 1u;
    } else {
        w = in.u32();
        h = in.u32();
        // A zero side with a huge other side gives no priors but walks every
        // empty row of the prior maps (seconds of work for nothing): known,
        // and kept short so that runs stay fast.
        if (w == 0) h %= 1024u;
        if (h == 0) w %= 1024u;
    }
    const HI_U32 src_images = in.u8() % 3u;
    const HI_U32 loc_images = in.u8() % 3u;
    const HI_U32 conf_images = in.u8() % 3u;
    const uint8_t form = in.u8();
    const uint32_t value_mode = in.u8() % 3u;
    const uint32_t score_mode = in.u8() % 2u;

    net.astSrc[0].enType = SVP_BLOB_TYPE_U8;
    net.astSrc[0].u32Num = src_images;
    net.astSrc[0].u32Width = w;
    net.astSrc[0].u32Height = h;
    net.astSrc[0].u32Chn = 3;
    SsdSoftwareParam param;
    ssd_set_sfd_param(&param, &net);
    if (param.prior_count > kMaxPriors) return 0;

    const HI_U64 priors = param.prior_count;
    Blob loc, conf;
    MakeBlob(&net.astDst[0], &loc, priors * 16u, static_cast<int>(form & 0x07u) - 4, loc_images);
    MakeBlob(&net.astDst[1], &conf, priors * param.class_count * 4u, static_cast<int>((form >> 3) & 0x07u) - 4,
             conf_images);
    fuzz::Cycle values(in.rest(), in.remaining());
    for (size_t at = 0; at + 4 <= loc.size; at += 4) {
        const int32_t v = NextValue(values, value_mode);
        std::memcpy(loc.bytes.get() + at, &v, 4);
    }
    for (size_t at = 0; at + 4 <= conf.size; at += 4) {
        const int32_t v = NextScore(values, score_mode, value_mode);
        std::memcpy(conf.bytes.get() + at, &v, 4);
    }

    const HI_U64 assist_size = AssistBytes(param);
    uint8_t* assist = nullptr;
    if ((form & 0x40u) == 0) {
        assist = AssistBuffer(static_cast<size_t>(assist_size));
        net.pvSsdAssist = assist;
    }
    const bool with_boxes = (form & 0x80u) == 0;

    SsdSoftwareParam param2 = param;
    const Run a = Decode(&net, &param, assist, assist_size, 0x00, with_boxes);
    const Run b = Decode(&net, &param2, assist, assist_size, 0xFF, with_boxes);
    for (int i = 0; i < 3; ++i) FUZZ_CHECK(a.boxes[i] == b.boxes[i]);
    if (std::getenv("FUZZ_VERBOSE") != nullptr)
        std::printf("ssd %ux%u priors %u: boxes %u %u %u\n", w, h, param.prior_count, a.boxes[0], a.boxes[1],
                    a.boxes[2]);
    FUZZ_CHECK(a.result.size() == b.result.size());
    if (!a.result.empty())
        FUZZ_CHECK(std::memcmp(a.result.data(), b.result.data(), a.result.size() * sizeof(SVP_SAMPLE_BOX_S)) == 0);
    return 0;
}
