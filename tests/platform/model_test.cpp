/*
 * Tests the wk model image format and the emulated NNIE calls that load, size and unload a model
 * from it. A ModelSpec is encoded to bytes, and those bytes are either parsed directly or copied
 * into an Mmz block and handed to HI_MPI_SVP_NNIE_LoadModel, which fills a model record. That
 * record is then the key for GetTskBufSize and UnloadModel. Damaged images are tried on both
 * routes, and refusals must leave the output as it was. The loading fixture also checks that each
 * test ends with as many loaded models as it began with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform_helpers.h"

using namespace ptest;

namespace {

// Appends an ROI segment to the CNN segment from small_spec. The two differ in type, node counts,
// pooling and step, so a parser that mixes up segments or fields gives visibly wrong values. node
// takes type, width, height and channels in that order.
wk::ModelSpec two_segment_spec() {
    wk::ModelSpec s = small_spec("two");
    s.tmp_buf_size = 4096;
    wk::Segment roi;
    roi.net_type = SVP_NNIE_NET_TYPE_ROI;
    roi.roi_pool_num = 2;
    roi.max_step = 7;
    roi.src.push_back(node(SVP_BLOB_TYPE_S32, 10, 10, 16));
    roi.src.push_back(node(SVP_BLOB_TYPE_YVU420SP, 64, 32, 3));
    roi.dst.push_back(node(SVP_BLOB_TYPE_SEQ_S32, 8, 1, 1));
    s.segments.push_back(roi);
    return s;
}

// Overwrites four bytes in place, lowest byte first, whatever the byte order of the host.
// 0x01020304 is stored as 04 03 02 01. The vector must already reach at + 4.
void put_u32(std::vector<uint8_t>& img, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Parses from a heap copy of exactly n bytes, so that any read past it is caught.
int parse_exact(const std::vector<uint8_t>& img, size_t n, wk::ModelSpec* out) {
    // Length 0 is passed on as a null pointer; the one-byte allocation then goes unused.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
    if (n != 0) std::memcpy(copy.get(), img.data(), n);
    return wk::parse(n == 0 ? nullptr : copy.get(), n, out);
}

TEST(PlatformWk, EncodeThenParseGivesTheSameModel) {
    const wk::ModelSpec in = two_segment_spec();
    const std::vector<uint8_t> img = wk::encode(in);
    ASSERT_GE(img.size(), 20u);
    EXPECT_EQ(std::memcmp(img.data(), "EMWK", 4), 0);
    // The image states its own total size at byte 8, lowest byte first.
    EXPECT_EQ(img[8] | (img[9] << 8) | (img[10] << 16) | (img[11] << 24), static_cast<int>(img.size()));

    wk::ModelSpec out;
    ASSERT_EQ(parse_exact(img, img.size(), &out), wk::kOk);
    EXPECT_EQ(out.behaviour, "two");
    EXPECT_EQ(out.name, "small test net");
    EXPECT_EQ(out.tmp_buf_size, 4096u);
    ASSERT_EQ(out.segments.size(), 2u);
    const wk::Segment& r = out.segments[1];
    EXPECT_EQ(r.net_type, SVP_NNIE_NET_TYPE_ROI);
    EXPECT_EQ(r.roi_pool_num, 2);
    EXPECT_EQ(r.max_step, 7);
    ASSERT_EQ(r.src.size(), 2u);
    EXPECT_EQ(r.src[1].type, SVP_BLOB_TYPE_YVU420SP);
    EXPECT_EQ(r.src[1].width, 64u);
    EXPECT_EQ(r.src[1].height, 32u);
    EXPECT_EQ(r.dst[0].type, SVP_BLOB_TYPE_SEQ_S32);

    // Bytes after the image's stated size (a padded buffer) are not part of it.
    std::vector<uint8_t> padded = img;
    // Nine extra bytes are accepted because the stated size is left as it was. The same kind of
    // extra data inside the stated size is refused in the next test.
    padded.resize(img.size() + 9, 0xEE);
    EXPECT_EQ(parse_exact(padded, padded.size(), &out), wk::kOk);
}

TEST(PlatformWk, MalformedImagesAreRefused) {
    const std::vector<uint8_t> good = wk::encode(small_spec("b"));
    // A case damages either the spec or the finished bytes. encode writes bad specs out without
    // objecting, so the parser is what has to notice them.
    struct Case {
        const char* what;
        std::function<void(wk::ModelSpec&)> spec_change;    // applied before encoding
        std::function<void(std::vector<uint8_t>&)> patch;   // applied to the bytes
        int expect;
    };
    auto seg = [](wk::ModelSpec& s) -> wk::Segment& { return s.segments[0]; };
    // Counts go one past what is allowed: nine segments, 17 nodes, 17 pools. The node of 16384 x
    // 16384 x 3 is refused for its product of 805306368 elements, while width 16385 is refused by
    // itself. Byte patches rely on the header layout: magic at 0, version at 4, flags at 6, total
    // size at 8, segment count at 16, and a string length at 20, where the content begins.
    const Case cases[] = {
        {"no segment", [](wk::ModelSpec& s) { s.segments.clear(); }, nullptr, wk::kBadCounts},
        {"nine segments", [](wk::ModelSpec& s) { s.segments.resize(9, s.segments[0]); }, nullptr, wk::kBadCounts},
        {"17 sources", [&](wk::ModelSpec& s) { seg(s).src.resize(17, seg(s).src[0]); }, nullptr, wk::kBadCounts},
        {"17 destinations", [&](wk::ModelSpec& s) { seg(s).dst.resize(17, seg(s).dst[0]); }, nullptr, wk::kBadCounts},
        {"net type 3", [&](wk::ModelSpec& s) { seg(s).net_type = static_cast<SVP_NNIE_NET_TYPE_E>(3); }, nullptr,
         wk::kBadCounts},
        {"17 ROI pools", [&](wk::ModelSpec& s) { seg(s).roi_pool_num = 17; }, nullptr, wk::kBadCounts},
        {"huge temporary buffer", [](wk::ModelSpec& s) { s.tmp_buf_size = 0x80000000u; }, nullptr, wk::kBadCounts},
        {"node type 6", [&](wk::ModelSpec& s) { seg(s).src[0].type = static_cast<SVP_BLOB_TYPE_E>(6); }, nullptr,
         wk::kBadNode},
        {"node width 0", [&](wk::ModelSpec& s) { seg(s).dst[1].width = 0; }, nullptr, wk::kBadNode},
        {"node height 0", [&](wk::ModelSpec& s) { seg(s).src[0].height = 0; }, nullptr, wk::kBadNode},
        {"node channels 0", [&](wk::ModelSpec& s) { seg(s).dst[0].chn = 0; }, nullptr, wk::kBadNode},
        {"node too wide", [&](wk::ModelSpec& s) { seg(s).src[0].width = 16385; }, nullptr, wk::kBadNode},
        {"node too many elements", [&](wk::ModelSpec& s) { seg(s).src[0] = node(SVP_BLOB_TYPE_U8, 16384, 16384, 3); },
         nullptr, wk::kBadNode},
        {"empty behaviour", [](wk::ModelSpec& s) { s.behaviour.clear(); }, nullptr, wk::kBadString},
        {"NUL in behaviour", [](wk::ModelSpec& s) { s.behaviour = std::string("a\0b", 3); }, nullptr, wk::kBadString},
        {"name too long", [](wk::ModelSpec& s) { s.name.assign(256, 'n'); }, nullptr, wk::kBadString},
        {"bad magic", nullptr, [](std::vector<uint8_t>& b) { b[0] = 'X'; }, wk::kBadMagic},
        {"version 2", nullptr, [](std::vector<uint8_t>& b) { b[4] = 2; }, wk::kBadVersion},
        {"flags set", nullptr, [](std::vector<uint8_t>& b) { b[6] = 1; }, wk::kBadVersion},
        {"stated size beyond the buffer", nullptr, [](std::vector<uint8_t>& b) { put_u32(b, 8, b.size() + 1); },
         wk::kTooShort},
        {"stated size below the header", nullptr, [](std::vector<uint8_t>& b) { put_u32(b, 8, 19); }, wk::kBadSize},
        {"stated size cuts the content", nullptr, [](std::vector<uint8_t>& b) { put_u32(b, 8, b.size() - 1); },
         wk::kTooShort},
        {"trailing bytes inside the stated size", nullptr,
         [](std::vector<uint8_t>& b) {
             // The stated size is raised together with the added byte. Without that the byte would
             // count as padding and the image would be accepted.
             b.push_back(0);
             put_u32(b, 8, b.size());
         },
         wk::kBadSize},
        {"string length past the end", nullptr, [](std::vector<uint8_t>& b) { b[20] = 0xFF; b[21] = 0x00; },
         wk::kTooShort},
        {"segment count far too large", nullptr, [](std::vector<uint8_t>& b) { put_u32(b, 16, 0xFFFFFFFFu); },
         wk::kBadCounts},
    };
    for (const Case& c : cases) {
        wk::ModelSpec spec = small_spec("b");
        if (c.spec_change) c.spec_change(spec);
        // Spec cases are encoded afresh, and byte patches start from a copy of the good image, so
        // no case sees the damage of another.
        std::vector<uint8_t> img = c.spec_change ? wk::encode(spec) : good;
        if (c.patch) c.patch(img);
        wk::ModelSpec out;
        // A marker that shows whether a refused parse wrote anything into the output.
        out.behaviour = "untouched";
        EXPECT_EQ(parse_exact(img, img.size(), &out), c.expect) << c.what;
        EXPECT_EQ(out.behaviour, "untouched") << c.what;
    }
}

TEST(PlatformWk, EveryTruncationIsRefused) {
    const std::vector<uint8_t> img = wk::encode(two_segment_spec());
    wk::ModelSpec out;
    // Runs from the null, zero-length input up to one byte short of the full image, so a cut
    // inside any field is covered.
    for (size_t n = 0; n < img.size(); ++n) EXPECT_NE(parse_exact(img, n, &out), wk::kOk) << "length " << n;
    EXPECT_NE(wk::parse(img.data(), img.size(), nullptr), wk::kOk);
}

TEST(PlatformWk, TaskBufferSizeFollowsTheDocumentedFormula) {
    const wk::Segment seg = small_spec("t").segments[0];  // 3 nodes, no ROI pooling
    // 1024 + 3 * 64 + 256 = 1472: a fixed part, 64 per node and 256 per input.
    EXPECT_EQ(wk::task_buf_size(seg, 1, 0), 1024u + 3 * 64 + 256);
    EXPECT_EQ(wk::task_buf_size(seg, 10, 0), 1024u + 3 * 64 + 2560);
    wk::Segment roi = seg;
    roi.roi_pool_num = 2;
    // ROI pooling adds 32 bytes for each box and pool: 32 * 3 * 2 = 192, which gives 1664.
    EXPECT_EQ(wk::task_buf_size(roi, 1, 3), 1024u + 3 * 64 + 256 + 32 * 3 * 2);
    EXPECT_EQ(wk::task_buf_size(seg, 1, 1) % 16, 0u);
    // 0xFFFFFFF0 is the largest 32-bit value that is a multiple of 16, so even the capped result
    // keeps the alignment. A wrapped sum would look like a small, valid buffer size.
    EXPECT_EQ(wk::task_buf_size(seg, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFF0u);  // saturates, never wraps
}

TEST(PlatformWk, WriteFileWritesTheEncodedImage) {
    const std::string path = std::string(LPR_TEST_BINARY_DIR) + "/platform_write_file.wk";
    ASSERT_TRUE(wk::write_file(path, small_spec("file")));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> back(4096);
    // Shrinks the buffer to the bytes actually read. The comparison holds only while the encoded
    // image fits in 4096 bytes.
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    // Deleted before the comparison, so a mismatch leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(back, wk::encode(small_spec("file")));
    EXPECT_FALSE(wk::write_file("/nonexistent-dir/x.wk", small_spec("file")));
}

// The number of loaded models is compared with the value taken at the start, so a test that leaves
// a model loaded fails here and not in some later test. The comparison precedes the reset so that
// it sees the state the test left.
class PlatformLoadModel : public ::testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        models0_ = mpi_emul::loaded_model_count();
    }
    void TearDown() override {
        EXPECT_EQ(mpi_emul::loaded_model_count(), models0_);
        mpi_emul::reset();
    }
    size_t models0_ = 0;
};

TEST_F(PlatformLoadModel, FillsTheModelRecord) {
    LoadedModel lm(two_segment_spec());
    // A failed load would leave nothing meaningful in the record, so the test stops here.
    ASSERT_EQ(lm.status, 0);
    EXPECT_EQ(mpi_emul::loaded_model_count(), models0_ + 1);
    const hiSVP_NNIE_MODEL_S& m = lm.model;
    EXPECT_EQ(m.u32TmpBufSize, 4096u);
    EXPECT_EQ(m.u32NetSegNum, 2u);
    // The first segment comes from small_spec and has one source and two destinations; the second
    // is the ROI segment added by two_segment_spec. Values are checked in both, since a wrong step
    // from one segment to the next would show only in the second.
    EXPECT_EQ(m.astSeg[0].enNetType, SVP_NNIE_NET_TYPE_CNN);
    EXPECT_EQ(m.astSeg[0].u16SrcNum, 1);
    EXPECT_EQ(m.astSeg[0].u16DstNum, 2);
    EXPECT_EQ(m.astSeg[0].astSrcNode[0].enType, SVP_BLOB_TYPE_U8);
    EXPECT_EQ(m.astSeg[0].astSrcNode[0].u32Width, 6u);
    EXPECT_EQ(m.astSeg[0].astSrcNode[0].u32Height, 4u);
    EXPECT_EQ(m.astSeg[0].astSrcNode[0].u32Chn, 3u);
    EXPECT_EQ(m.astSeg[0].astDstNode[1].enType, SVP_BLOB_TYPE_VEC_S32);
    EXPECT_EQ(m.astSeg[1].enNetType, SVP_NNIE_NET_TYPE_ROI);
    EXPECT_EQ(m.astSeg[1].u16RoiPoolNum, 2);
    EXPECT_EQ(m.astSeg[1].u16MaxStep, 7);
    EXPECT_EQ(m.astSeg[1].astSrcNode[1].enType, SVP_BLOB_TYPE_YVU420SP);
    EXPECT_EQ(m.astSeg[2].u16SrcNum, 0);  // unused segments stay zero
    // The base refers to the caller's own block, addresses and size alike, so that block has to
    // stay allocated as long as the model is in use.
    EXPECT_EQ(m.stBase.u64PhyAddr, lm.mem.phys);
    EXPECT_EQ(m.stBase.u64VirAddr, vaddr(lm.mem.virt));
    EXPECT_EQ(m.stBase.u32Size, lm.mem.size);

    // The same image cannot be loaded twice while it is loaded.
    hiSVP_NNIE_MODEL_S again;
    const hiSVP_MEM_INFO_S info = lm.mem.mem();
    EXPECT_NE(HI_MPI_SVP_NNIE_LoadModel(&info, &again), 0);
}

TEST_F(PlatformLoadModel, RefusesImagesOutsideMmzOrMismatchedAndLeavesTheRecord) {
    const std::vector<uint8_t> img = wk::encode(small_spec("x"));
    // The eight spare bytes make n + 9 the first size that leaves the block, while the final load
    // with the whole block still succeeds.
    Mmz mem(static_cast<uint32_t>(img.size()) + 8), other(64);
    std::memcpy(mem.virt, img.data(), img.size());
    const uint32_t n = static_cast<uint32_t>(img.size());
    // Holds the same valid image, so the host cases can be refused only because of where the
    // memory lies.
    std::vector<uint8_t> host(img);
    const struct {
        const char* what;
        hiSVP_MEM_INFO_S info;
    } cases[] = {
        {"host memory", {0, vaddr(host.data()), n}},
        {"host memory with a made-up phys", {0xA0FFFF0000ull, vaddr(host.data()), n}},
        {"virt of another block", {mem.phys, vaddr(other.virt), n}},
        {"virt offset from phys", {mem.phys, vaddr(mem.virt) + 1, n}},
        {"size beyond the block", {mem.phys, vaddr(mem.virt), n + 9}},
        {"size zero", {mem.phys, vaddr(mem.virt), 0}},
        {"size shorter than the image", {mem.phys, vaddr(mem.virt), n - 1}},
    };
    for (const auto& c : cases) {
        hiSVP_NNIE_MODEL_S m;
        // Every byte is set to 0xCC and checked again after the call, so even a partly filled
        // record is noticed.
        std::memset(&m, 0xCC, sizeof m);
        EXPECT_NE(HI_MPI_SVP_NNIE_LoadModel(&c.info, &m), 0) << c.what;
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&m);
        EXPECT_TRUE(std::all_of(b, b + sizeof m, [](uint8_t x) { return x == 0xCC; })) << c.what;
    }
    hiSVP_NNIE_MODEL_S m;
    const hiSVP_MEM_INFO_S info = mem.mem();
    // Null arguments have a status of their own, unlike the cases above, where any nonzero status
    // will do.
    EXPECT_EQ(HI_MPI_SVP_NNIE_LoadModel(nullptr, &m), HI_ERR_SVP_NNIE_NULL_PTR);
    EXPECT_EQ(HI_MPI_SVP_NNIE_LoadModel(&info, nullptr), HI_ERR_SVP_NNIE_NULL_PTR);
    // A block larger than the image is fine: the image states its own size.
    ASSERT_EQ(HI_MPI_SVP_NNIE_LoadModel(&info, &m), 0);
    EXPECT_EQ(HI_MPI_SVP_NNIE_UnloadModel(&m), 0);
}

TEST_F(PlatformLoadModel, EveryTruncatedImageInMmzIsRefused) {
    const std::vector<uint8_t> img = wk::encode(two_segment_spec());
    // Starts at 1 because a block of zero bytes cannot be allocated.
    for (uint32_t n = 1; n < img.size(); ++n) {
        Mmz mem(n);  // exactly n bytes: a read past them is caught under the sanitizer
        std::memcpy(mem.virt, img.data(), n);
        const hiSVP_MEM_INFO_S info = mem.mem();
        hiSVP_NNIE_MODEL_S m;
        EXPECT_NE(HI_MPI_SVP_NNIE_LoadModel(&info, &m), 0) << "length " << n;
    }
}

TEST_F(PlatformLoadModel, UnloadForgetsTheModelAndCopiesOfItsRecord) {
    LoadedModel lm(small_spec("u"));
    ASSERT_EQ(lm.status, 0);
    // The copy is accepted while the model is loaded, so a record is recognised by its contents
    // and not by its address. After the unload the same copy must be refused, both for a second
    // unload and for a size query.
    hiSVP_NNIE_MODEL_S copy = lm.model;
    HI_U32 size[1] = {0};
    EXPECT_EQ(HI_MPI_SVP_NNIE_GetTskBufSize(10, 0, &copy, size, 1), 0);
    EXPECT_EQ(HI_MPI_SVP_NNIE_UnloadModel(&lm.model), 0);
    lm.status = -1;  // already unloaded
    EXPECT_EQ(mpi_emul::loaded_model_count(), models0_);
    EXPECT_NE(HI_MPI_SVP_NNIE_UnloadModel(&copy), 0);
    EXPECT_NE(HI_MPI_SVP_NNIE_GetTskBufSize(10, 0, &copy, size, 1), 0);
    EXPECT_EQ(HI_MPI_SVP_NNIE_UnloadModel(nullptr), HI_ERR_SVP_NNIE_NULL_PTR);
}

TEST_F(PlatformLoadModel, TaskBufferSizePerSegmentAndArgumentChecks) {
    LoadedModel lm(two_segment_spec());
    ASSERT_EQ(lm.status, 0);
    const wk::ModelSpec spec = two_segment_spec();
    HI_U32 sizes[2] = {0, 0};
    ASSERT_EQ(HI_MPI_SVP_NNIE_GetTskBufSize(10, 0, &lm.model, sizes, 2), 0);
    // Expected sizes come from wk::task_buf_size on the same spec, so the call and the formula
    // cannot drift apart unnoticed.
    EXPECT_EQ(sizes[0], wk::task_buf_size(spec.segments[0], 10, 0));
    EXPECT_EQ(sizes[1], wk::task_buf_size(spec.segments[1], 10, 0));

    // The model has two segments, so counts of 1 and 3 miss on either side. 257 inputs and 5001
    // boxes are refused as too many.
    const struct {
        const char* what;
        HI_U32 inputs, bbox;
        bool null_model, null_sizes;
        HI_U32 segs;
    } bad[] = {
        {"segment count short", 10, 0, false, false, 1},
        {"segment count long", 10, 0, false, false, 3},
        {"no input", 0, 0, false, false, 2},
        {"too many inputs", 257, 0, false, false, 2},
        {"too many boxes", 10, 5001, false, false, 2},
        {"null model", 10, 0, true, false, 2},
        {"null sizes", 10, 0, false, true, 2},
    };
    for (const auto& c : bad) {
        // The value 111 must survive a refusal, so a caller never finds a half-written size there.
        HI_U32 out[2] = {111, 222};
        EXPECT_NE(HI_MPI_SVP_NNIE_GetTskBufSize(c.inputs, c.bbox, c.null_model ? nullptr : &lm.model,
                                                c.null_sizes ? nullptr : out, c.segs),
                  0)
            << c.what;
        EXPECT_EQ(out[0], 111u) << c.what;
    }
}

TEST_F(PlatformLoadModel, InjectedLoadFailureLeavesNothingLoaded) {
    // Armed before LoadedModel is built, because its constructor makes the load call that has to
    // fail.
    mpi_emul::fail_nth(mpi_emul::Call::LoadModel, 1, HI_ERR_SVP_NNIE_OPEN_FILE);
    LoadedModel lm(small_spec("inj"));
    EXPECT_EQ(lm.status, HI_ERR_SVP_NNIE_OPEN_FILE);
    EXPECT_EQ(mpi_emul::loaded_model_count(), models0_);
    // Read while lm is still in scope, so the last record is the failed load itself and not
    // anything done when lm is destroyed. The injected status appears in the log as well as in the
    // return value.
    const auto log = mpi_emul::call_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().call, mpi_emul::Call::LoadModel);
    EXPECT_EQ(log.back().status, HI_ERR_SVP_NNIE_OPEN_FILE);
}

} // namespace
