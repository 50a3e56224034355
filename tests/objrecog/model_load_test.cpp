// The person library's model loading: the plain read, the patch file laid
// over the model image, and the limits every patch file must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SvpSampleNetCom.h"
#include "nnie_model.h"
#include "objrecog_fixture.h"

namespace {

using orx::capture;

// Writes intact and damaged models with patch files into a scratch directory, runs the loader on
// them and compares the resulting image, its size, the printed lines and the emulator's
// bookkeeping. delta() turns Patch records and their data into the bytes of a patch file, which
// the tests store beside the model. The fixture's load() captures the loader's output and notes
// success; TearDown relies on that note to unload and free before it checks that nothing is left.
// A test that calls the loader directly and succeeds has to set the note itself.
struct Patch {
    uint32_t offset;
    uint32_t length;
};

// A patch file: header, records, data.
std::vector<uint8_t> delta(int32_t srcLen, int32_t dstLen, int32_t patchNum, uint32_t dataSize,
                           const std::vector<Patch>& patches, const std::vector<uint8_t>& data,
                           const char* srcName = "person.wk") {
    ModelDeltaHeader h;
    memset(&h, 0, sizeof(h));
    // A name that fills the field leaves no terminating zero; a shorter one is ended by the zeros
    // of the memset above.
    memcpy(h.SrcfileName, srcName, std::min(strlen(srcName), sizeof(h.SrcfileName)));
    // Lengths and counts are taken from the arguments, not from the vectors, so a case can
    // announce more records or data than the file holds.
    h.SrcfileLen = srcLen;
    h.DstfileLen = dstLen;
    h.PatchNum = patchNum;
    h.PatchDataSize = dataSize;
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + sizeof(h));
    for (const Patch& p : patches) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
        out.insert(out.end(), b, b + sizeof(p));
    }
    // A record carries no position in the data: its bytes start where those of the record before
    // it end.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

const uint8_t* image_bytes(const VEXO_NNIE_MODEL_S& m) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(m.stModelImage.u64VirAddr));
}

class ObjRecogModelLoad : public ::testing::Test {
protected:
    void SetUp() override {
        mpi_emul::reset();
        path = dir.path() + "/" + orx::kModelFile;
        image = wk::encode(orx::person_spec());
        orx::write_bytes(path, image);
        memset(&model, 0, sizeof(model));
    }
    // Unloads before freeing, because the loaded model was built on that image memory. After a
    // failed load nothing is released here, so the two counts also prove that the loader cleaned
    // up after itself.
    void TearDown() override {
        if (loaded) {
            HI_MPI_SVP_NNIE_UnloadModel(&model.stModel);
            SvpSampleMemFree(&model.stModelImage);
        }
        EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
        EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
    }
    // Overwrites both model and loaded, so a successful load must be released before the next call
    // or its memory can no longer be reached.
    int32_t load(int hallway, orx::Output* o = nullptr) {
        int32_t ret = 0;
        const auto out = capture([&] {
            ret = vexo_load_NNIE_MODEL(path.c_str(), &model, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, hallway);
        });
        if (o != nullptr) *o = out;
        loaded = ret == 0;
        return ret;
    }

    orx::TempDir dir;
    std::string path;
    std::vector<uint8_t> image;
    VEXO_NNIE_MODEL_S model;
    bool loaded = false;
};

TEST_F(ObjRecogModelLoad, PlainModeReadsTheFileAndLooksForNoPatch) {
    // One byte is too short for a patch header, so applying this file would fail the load; success
    // at the original size shows that mode 0 left it alone.
    orx::write_bytes(path + ".delta", {0});
    orx::Output o;
    ASSERT_EQ(load(0, &o), 0);
    EXPECT_EQ(o.out, "---model_path name:" + path + ",hallway_mode:0\n");
    EXPECT_EQ(model.stModelImage.u32Size, image.size());
    EXPECT_EQ(model.stModel.u32NetSegNum, 1u);
    EXPECT_EQ(orx::blocks_named(path), 1u);
}

TEST_F(ObjRecogModelLoad, PatchGrowsTheImageAndLaysRecordsOver) {
    const int32_t n = static_cast<int32_t>(image.size());
    // The image is loaded as patched: the last 8 bytes of the encoded model are
    // its trailing node's last words; write them back over a zeroed tail.
    std::vector<uint8_t> damaged = image;
    const uint32_t tail = static_cast<uint32_t>(image.size()) - 6;
    memset(&damaged[tail], 0, 6);
    memset(&damaged[16], 0, 4);
    orx::write_bytes(path, damaged);
    std::vector<uint8_t> data(image.begin() + 16, image.begin() + 20);
    data.insert(data.end(), image.begin() + tail, image.end());
    // The first record takes data bytes 0-3 for image bytes 16-19, the second takes bytes 4-9 for
    // the last six of the image; 4 + 6 gives the data size of 10.
    orx::write_bytes(path + ".delta", delta(n, n + 100, 2, 10, {{16, 4}, {tail, 6}}, data));

    orx::Output o;
    ASSERT_EQ(load(7, &o), 0) << o.out;
    EXPECT_EQ(o.out, "---model_path name:" + path + ",hallway_mode:7\n---file name:" + path +
                         ".delta\nfSizeDelta :1\nSrcfileName:person.wk\nDstfileLen:" + std::to_string(n + 100) +
                         "\ncurrent hallway mode:7\n");
    EXPECT_EQ(model.stModelImage.u32Size, static_cast<uint32_t>(n + 100));
    // Compares the n bytes of the model only; the 100 bytes added behind them are not looked at.
    EXPECT_EQ(memcmp(image_bytes(model), image.data(), image.size()), 0);
    // The buffer holds the larger size.
    uint32_t blockSize = 0;
    for (const auto& b : mpi_emul::mmz_blocks())
        if (b.name == path) blockSize = b.size;
    EXPECT_EQ(blockSize, static_cast<uint32_t>(n + 100));
}

TEST_F(ObjRecogModelLoad, RecordsLandAtTheirOffsetsInOrder) {
    // Data bytes 0-3 land at image bytes 16-19 (restoring the model's segment
    // count) and data bytes 4-5 at bytes 100-101, past the file in the larger buffer.
    const int32_t n = static_cast<int32_t>(image.size());
    // Offset 100 tests the room between the file's end and 120 only while the model is shorter
    // than that. A larger model stops here instead of having its own bytes overwritten by the
    // second record.
    ASSERT_LT(n, 100);
    std::vector<uint8_t> data = {image[16], image[17], image[18], image[19], 0xAB, 0xCD};
    std::vector<uint8_t> damaged = image;
    damaged[16] = damaged[17] = damaged[18] = damaged[19] = 0x99;
    orx::write_bytes(path, damaged);
    orx::write_bytes(path + ".delta", delta(n, 120, 2, 6, {{16, 4}, {100, 2}}, data));
    ASSERT_EQ(load(1), 0);
    EXPECT_EQ(memcmp(image_bytes(model), image.data(), image.size()), 0);
    EXPECT_EQ(image_bytes(model)[100], 0xAB);
    EXPECT_EQ(image_bytes(model)[101], 0xCD);
    EXPECT_EQ(model.stModelImage.u32Size, 120u);
}

TEST_F(ObjRecogModelLoad, PatchWithoutRecordsKeepsTheBufferTail) {
    const int32_t n = static_cast<int32_t>(image.size());
    // With no records the patched length alone sets the new size, and the model's bytes must come
    // through unchanged.
    orx::write_bytes(path + ".delta", delta(n, n + 200, 0, 0, {}, {}));
    ASSERT_EQ(load(1), 0);
    EXPECT_EQ(model.stModelImage.u32Size, static_cast<uint32_t>(n + 200));
    EXPECT_EQ(memcmp(image_bytes(model), image.data(), image.size()), 0);
}

TEST_F(ObjRecogModelLoad, BrokenPatchFilesFailWithoutTouchingOutsideTheBuffers) {
    const int32_t n = static_cast<int32_t>(image.size());
    const uint32_t un = static_cast<uint32_t>(n);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> shortHeader = delta(n, n, 0, 0, {}, {});
    shortHeader.resize(100);
    // Each case departs from a well-formed patch in one respect. A record at n - 2 of length 4
    // ends at n + 2. Offset 8 plus 0xFFFFFFFC wraps to 4 in 32 bits, so a bounds check on the
    // plain sum would let it pass. Two records of 4 bytes need 8 where 4 exist. 0x7FFFFFFF records
    // of 8 bytes overflow a 32-bit table size. A patched length of n - 10 cannot hold the n bytes
    // of the model.
    const Case cases[] = {
        {"truncated header", shortHeader},
        {"truncated records", [&] {
             auto f = delta(n, n, 2, 4, {{0, 2}, {2, 2}}, {1, 2, 3, 4});
             // Keeps 152 bytes of header and 12 bytes of records, so the second 8-byte record is
             // cut in half.
             f.resize(152 + 12);
             return f;
         }()},
        {"truncated data", [&] {
             auto f = delta(n, n, 1, 4, {{0, 4}}, {1, 2, 3, 4});
             f.pop_back();
             return f;
         }()},
        {"record past the buffer", delta(n, n, 1, 4, {{un - 2, 4}}, {1, 2, 3, 4})},
        {"record offset far outside", delta(n, n, 1, 4, {{0xFFFFFFF0u, 4}}, {1, 2, 3, 4})},
        {"length wrapping the offset", delta(n, n, 1, 4, {{8, 0xFFFFFFFCu}}, {1, 2, 3, 4})},
        {"records wanting more data", delta(n, n, 2, 4, {{0, 4}, {8, 4}}, {1, 2, 3, 4})},
        {"huge record count", delta(n, n, 0x7FFFFFFF, 0, {}, {})},
        {"model longer than the buffer", delta(n - 10, n - 10, 0, 0, {}, {})},
        {"no patched length", delta(n, 0, 0, 0, {}, {})},
        {"negative lengths", delta(-5, -5, 0, 0, {}, {})},
        {"unterminated source name", delta(n, n, 0, 0, {}, {},
                                           "0123456789012345678901234567890123456789012345678901234567890123456789")},
    };
    for (const Case& c : cases) {
        orx::write_bytes(path + ".delta", c.file);
        // Starts the emulator afresh for each case, so the counts below belong to this load alone.
        mpi_emul::reset();
        orx::Output o;
        const int32_t ret = load(1, &o);
        if (std::string(c.what) == "unterminated source name") {
            // Only printed, cut at its 64 bytes; the load goes on.
            EXPECT_EQ(ret, 0);
            // The name given has 70 characters and delta() stores 64, which leaves no zero in the
            // field; the print has to stop at the field's size.
            EXPECT_NE(o.out.find("SrcfileName:0123456789012345678901234567890123456789012345678901234567890123\n"),
                      std::string::npos);
            HI_MPI_SVP_NNIE_UnloadModel(&model.stModel);
            SvpSampleMemFree(&model.stModelImage);
            // Already released here, so TearDown must not unload and free it a second time.
            loaded = false;
            continue;
        }
        EXPECT_NE(ret, 0) << c.what;
        EXPECT_EQ(mpi_emul::mmz_live_count(), 0u) << c.what;
        // A bad patch has to be refused before the image is handed to LoadModel, not by it.
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::LoadModel), 0u) << c.what;
    }
}

TEST_F(ObjRecogModelLoad, MissingFilesInPatchMode) {
    // No patch file: its two lines, a pause, 0xA0338043; the holder's failure line.
    orx::Output o;
    NNIE_MODEL* holder = nullptr;
    o = capture([&] {
        holder = new NNIE_MODEL();
        // The model itself exists, so the failure comes from the patch file alone. The test reads
        // the outcome through loaded() and the printed code.
        holder->init(path.c_str(), 1);
    });
    EXPECT_FALSE(holder->loaded());
    EXPECT_NE(o.out.find("---file name:" + path + ".delta\n---read file:" + path + ".delta faild.\n---error mesg:"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("vexo_load_NNIE_MODEL failed,s32Ret:0xa0338043\n"), std::string::npos);
    delete holder;

    // A patch file without its model: the reader's open lines and both errors.
    orx::write_bytes(path + ".delta", delta(10, 10, 0, 0, {}, {}));
    const std::string missing = dir.path() + "/gone.wk";
    orx::write_bytes(missing + ".delta", delta(10, 10, 0, 0, {}, {}));
    int32_t ret = 0;
    // Called directly because load() is tied to the fixture's path. The call fails, so loaded
    // stays false and TearDown has nothing to free.
    o = capture([&] { ret = vexo_load_NNIE_MODEL(missing.c_str(), &model, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, 1); });
    // The code is above the int32_t maximum, so it comes back as a negative number and the
    // constant needs the cast.
    EXPECT_EQ(ret, static_cast<int32_t>(0xA0338043));
    EXPECT_NE(o.out.find("---file," + missing + ", not exist.---read file:" + missing + ". at line:"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Error(0xa0338043): read model file(" + missing + ") failed\n"), std::string::npos);
    EXPECT_NE(o.err.find("[File]:common/hisi_svp/SvpSampleNetCom, [Line]:"), std::string::npos);
    EXPECT_NE(o.err.find("Error(0xa0338043): open model file(" + missing + ") failed\n"), std::string::npos);
}

TEST_F(ObjRecogModelLoad, PatchFileNameIsCutTo99Characters) {
    // Pads to 91 characters; "/m.wk" adds five and gives the 96 that the assertion below insists
    // on.
    std::string longDir = dir.path() + "/";
    while (longDir.size() < 96 - 5) longDir += 'p';
    std::filesystem::create_directories(longDir);
    const std::string longPath = longDir + "/m.wk";
    ASSERT_EQ(longPath.size(), 96u);
    orx::write_bytes(longPath, image);
    // 96 characters plus ".delta" would make 102; cut to 99, the name keeps just ".de". The patch
    // has no records and leaves the length as it is, so the load depends only on finding the file
    // under the cut name.
    orx::write_bytes(longPath + ".de", delta(static_cast<int32_t>(image.size()), static_cast<int32_t>(image.size()), 0,
                                              0, {}, {}));
    int32_t ret = 0;
    const auto o =
        capture([&] { ret = vexo_load_NNIE_MODEL(longPath.c_str(), &model, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, 1); });
    EXPECT_EQ(ret, 0) << o.out;
    EXPECT_NE(o.out.find("---file name:" + longPath + ".de\n"), std::string::npos);
    // The direct call bypasses load(), so success is noted here for TearDown to release the model.
    loaded = ret == 0;
}

} // namespace
