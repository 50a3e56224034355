// Box, memory, IVE scaler and file functions of the person library's share file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "objrecog_fixture.h"
#include "share.h"

namespace {

using orx::capture;

// Every field not passed in is zero because of the memset, so a test names only the coordinates,
// score or regression values it cares about.
FaceInfo face(float x1, float y1, float x2, float y2, float score = 0, float r0 = 0, float r1 = 0, float r2 = 0,
              float r3 = 0) {
    FaceInfo f;
    memset(&f, 0, sizeof(f));
    f.x1 = x1;
    f.y1 = y1;
    f.x2 = x2;
    f.y2 = y2;
    f.score = score;
    f.reg[0] = r0;
    f.reg[1] = r1;
    f.reg[2] = r2;
    f.reg[3] = r3;
    // Each extra element gets its own value, 100 to 111, so a copy that loses or shifts the tail
    // shows up: extra[11] has to arrive as 111.
    for (int i = 0; i < 12; ++i) f.extra[i] = static_cast<float>(100 + i);
    return f;
}

TEST(ObjRecogShare, RegressSquareAndPad) {
    // Width 25 beats height 20, so the side becomes 25 around the centre y of 20. The top edge
    // would be 7.5 and comes out as 7, the bottom as 32. The negative x1 stays in boxes, while the
    // copy in out has it raised to 1.
    std::vector<FaceInfo> boxes = {face(-5, 10, 20, 30)};
    // out starts with one stale box. The size is still 1 afterwards, so the result replaces old
    // content instead of being appended.
    std::vector<FaceInfo> out = {face(0, 0, 1, 1)};
    EXPECT_EQ(BoxRegress_Bbox2Square_Padding(boxes, 1, 100, 100, out), 0);
    EXPECT_EQ(boxes[0].x1, -5.0f);
    EXPECT_EQ(boxes[0].y1, 7.0f);
    EXPECT_EQ(boxes[0].x2, 20.0f);
    EXPECT_EQ(boxes[0].y2, 32.0f);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x1, 1.0f);
    EXPECT_EQ(out[0].y1, 7.0f);
    EXPECT_EQ(out[0].x2, 20.0f);
    EXPECT_EQ(out[0].y2, 32.0f);
    EXPECT_EQ(out[0].extra[11], 111.0f);

    // Stage 2 measures with +1; edges past the image are clipped in the copy only.
    boxes = {face(90, 90, 99, 99, 0, 0.5f, 0.5f, 0.5f, 0.5f)};
    // The width is 99 - 90 + 1 = 10, so an offset of 0.5 moves each edge by 5: 90 to 95 and 99 to
    // 104. Without the +1 the edges would land on 94.5 and 103.5.
    BoxRegress_Bbox2Square_Padding(boxes, 2, 100, 100, out);
    EXPECT_EQ(boxes[0].x1, 95.0f);
    EXPECT_EQ(boxes[0].x2, 104.0f);
    EXPECT_EQ(out[0].x2, 100.0f);
    EXPECT_EQ(out[0].y2, 100.0f);

    // Offsets scale with the box's own size, here 10 by 20: x1 = 10 + 0.1 x 10, y1 = 10 - 0.1 x
    // 20, x2 = 20 + 0.2 x 10. No squaring follows, so the sides stay unequal.
    std::vector<FaceInfo> inPlace = {face(10, 10, 20, 30, 0.9f, 0.1f, -0.1f, 0.2f, 0)};
    BoxRegress(inPlace, 1);
    EXPECT_FLOAT_EQ(inPlace[0].x1, 11.0f);
    EXPECT_FLOAT_EQ(inPlace[0].y1, 8.0f);
    EXPECT_FLOAT_EQ(inPlace[0].x2, 22.0f);
    EXPECT_FLOAT_EQ(inPlace[0].y2, 30.0f);
    EXPECT_EQ(inPlace[0].score, 0.9f);

    // The shorter side grows about its centre: height 4 around y = 2 becomes 10, giving -3 to 7.
    // Nothing is clipped at zero here.
    std::vector<FaceInfo> sq = {face(0, 0, 10, 4)};
    Bbox2Square(sq);
    EXPECT_EQ(sq[0].y1, -3.0f);
    EXPECT_EQ(sq[0].y2, 7.0f);
}

TEST(ObjRecogShare, SuppressionAppends) {
    // The first two boxes share 81 of a 119 union, about 0.68, which is over the 0.5 limit, so the
    // 0.9 box displaces the 0.5 one. The third touches neither.
    std::vector<FaceInfo> boxes = {face(0, 0, 10, 10, 0.5f), face(1, 1, 11, 11, 0.9f), face(50, 50, 60, 60, 0.7f)};
    std::vector<FaceInfo> out;
    NonMaximumSuppression(boxes, 0.5f, 'u', out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].score, 0.9f);
    EXPECT_EQ(out[1].score, 0.7f);
    // A second run adds its two survivors behind the earlier two, so a caller wanting a fresh
    // result must clear out first.
    NonMaximumSuppression(boxes, 0.5f, 'u', out);
    EXPECT_EQ(out.size(), 4u);
    out.clear();
    // With 'x' as the mode no box suppresses another, and all three come through.
    NonMaximumSuppression(boxes, 0.5f, 'x', out);
    EXPECT_EQ(out.size(), 3u);
}

TEST(ObjRecogShare, MemoryHelpers) {
    mpi_emul::reset();
    hiIVE_MEM_INFO_S mem;
    memset(&mem, 0, sizeof(mem));
    ASSERT_EQ(ive_mallocMem_000000000000(&mem, 256), 0);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(mem.u64VirAddr));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_EQ(orx::blocks_named("ai_mem0"), 1u);
    // The caller owns the block and must release it here, or the live count of zero checked
    // further down would not hold.
    HI_MPI_SYS_MmzFree(mem.u64PhyAddr, reinterpret_cast<void*>(static_cast<uintptr_t>(mem.u64VirAddr)));
    mpi_emul::mmz_fail_nth_alloc(1);
    const auto o = capture([&] { EXPECT_NE(ive_mallocMem_000000000000(&mem, 256), 0); });
    EXPECT_NE(o.err.find("[File]:common/hisi_svp/share, [Line]:"), std::string::npos);
    EXPECT_NE(o.err.find("malloc blob mem failed!\n"), std::string::npos);

    hiIVE_MEM_INFO_S m2;
    memset(&m2, 0, sizeof(m2));
    mpi_emul::mmz_fail_nth_alloc(1);
    EXPECT_NE(IveMallocMem_000000(&m2, 64), 0);
    EXPECT_EQ(m2.u32Size, 64u);  // stored in any case
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
    mpi_emul::reset();
}

// A three-plane U8 blob of n images in MMZ.
hiSVP_BLOB_S mmz_blob(uint32_t w, uint32_t h, uint32_t n = 1) {
    hiSVP_BLOB_S b;
    memset(&b, 0, sizeof(b));
    b.enType = SVP_BLOB_TYPE_U8;
    b.u32Num = n;
    b.u32Chn = 3;
    b.u32Width = w;
    b.u32Height = h;
    // The stride is the width rounded up to a multiple of 16, so 20 would give 32; the allocation
    // is sized by stride, not width.
    b.u32Stride = (w + 15u) & ~15u;
    HI_U64 phy = 0;
    void* vir = nullptr;
    EXPECT_EQ(HI_MPI_SYS_MmzAlloc(&phy, &vir, nullptr, nullptr, b.u32Stride * h * 3 * n), 0);
    memset(vir, 200, b.u32Stride * h * 3 * n);
    b.u64PhyAddr = phy;
    b.u64VirAddr = reinterpret_cast<uintptr_t>(vir);
    return b;
}

void free_blob(hiSVP_BLOB_S& b) {
    HI_MPI_SYS_MmzFree(b.u64PhyAddr, reinterpret_cast<void*>(static_cast<uintptr_t>(b.u64VirAddr)));
}

TEST(ObjRecogShare, IveScalersGiveTheirWorkMemoryBack) {
    hiSVP_BLOB_S src = mmz_blob(32, 16);
    hiSVP_BLOB_S dst = mmz_blob(16, 8, 2);
    // The baseline already includes src and dst, so a later equal count means the scalers kept
    // nothing of their own.
    const size_t live = mpi_emul::mmz_live_count();
    mpi_emul::reset();
    // Each resize is answered busy twice and then finished, which makes three queries. Three
    // calls, with the batch of two counting as one, give the nine expected below.
    mpi_emul::set_busy_answers(2);
    EXPECT_EQ(resize_blob10000000000000(&src, &dst), 0);
    EXPECT_EQ(resize_blob2_0000000000(&src, &dst, 1), 0);
    hiSVP_BLOB_S srcs[2] = {src, src};
    std::string out = capture([&] { EXPECT_EQ(resize_blob3_00000000(srcs, &dst, 2), 0); }).out;
    EXPECT_EQ(out, "\n\n---stCtrl.u16Num=2\n");
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::IveQuery), 9u);

    // Refused arguments: no resize starts.
    mpi_emul::reset();
    // dst holds two images, so only indexes 0 and 1 are valid; 2 and -1 test both sides of that
    // range.
    EXPECT_NE(resize_blob2_0000000000(&src, &dst, 2), 0);
    EXPECT_NE(resize_blob2_0000000000(&src, &dst, -1), 0);
    hiSVP_BLOB_S many[17];
    for (auto& m : many) m = src;
    capture([&] {
        EXPECT_NE(resize_blob3_00000000(many, &dst, 17), 0);
        EXPECT_NE(resize_blob3_00000000(many, &dst, 3), 0);  // dst holds two images
        hiSVP_BLOB_S narrow[2] = {src, src};
        narrow[1].u32Chn = 1;  // read with the first source's three planes
        EXPECT_NE(resize_blob3_00000000(narrow, &dst, 2), 0);
    });
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::IveResize), 0u);

    // A failing start and a failing query.
    mpi_emul::fail_nth(mpi_emul::Call::IveResize, 1, static_cast<int32_t>(0xA01D8003));
    // A failed start is reported as plain -1 with the code only in the printed text, whereas the
    // failed query below returns the code itself.
    out = capture([&] { EXPECT_EQ(resize_blob10000000000000(&src, &dst), -1); }).out;
    EXPECT_EQ(out, "Error(0xa01d8003),HI_MPI_IVE_Resize failed!\n");
    mpi_emul::fail_nth(mpi_emul::Call::IveQuery, 1, static_cast<int32_t>(0xA01D8006));
    out = capture([&] { EXPECT_EQ(resize_blob2_0000000000(&src, &dst, 0), static_cast<int32_t>(0xA01D8006)); }).out;
    EXPECT_NE(out.find("[resize_blob2_0000000000]-"), std::string::npos);
    EXPECT_NE(out.find("Error(0xa01d8006),HI_MPI_IVE_Query failed!\n"), std::string::npos);
    // The failure paths must release their work memory too, so this has to be compared before src
    // and dst are freed.
    EXPECT_EQ(mpi_emul::mmz_live_count(), live);
    free_blob(src);
    free_blob(dst);
    mpi_emul::reset();
}

TEST(ObjRecogShare, SemiPlanarImageToFile) {
    orx::TempDir dir;
    // Two rows with a stride of 16 but only 4 visible pixels: the file must take bytes 0 to 3 and
    // 16 to 19 and skip the padding. Half the height leaves one chroma row, 100 to 103, for 12
    // bytes in total.
    uint8_t luma[2 * 16];
    uint8_t chroma[16];
    for (int i = 0; i < 32; ++i) luma[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 16; ++i) chroma[i] = static_cast<uint8_t>(100 + i);
    hiIVE_IMAGE_S img;
    memset(&img, 0, sizeof(img));
    img.au64VirAddr[0] = reinterpret_cast<uintptr_t>(luma);
    img.au64VirAddr[1] = reinterpret_cast<uintptr_t>(chroma);
    img.au32Stride[0] = 16;
    img.u32Width = 4;
    img.u32Height = 2;
    std::string prefix = dir.path() + "/a";
    std::vector<char> p(prefix.begin(), prefix.end());
    p.push_back('\0');
    EXPECT_EQ(save_YUV_blobToFile(p.data(), &img), 0);
    const auto bytes = orx::read_bytes(prefix + "_4x2_627.yuv");
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 1, 2, 3, 16, 17, 18, 19, 100, 101, 102, 103}));

    // A name longer than 128 bytes is not written at all.
    std::string longPrefix = dir.path() + "/" + std::string(130, 'n');
    std::vector<char> lp(longPrefix.begin(), longPrefix.end());
    lp.push_back('\0');
    EXPECT_EQ(save_YUV_blobToFile(lp.data(), &img), 0);
    size_t files = 0;
    // The return value is 0 even when nothing is written, so the directory is counted instead; the
    // one file is from the first call.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

} // namespace
