// The person recogniser as a separately built host binds to libobjrecog.so:
// the library's dynamic exports, and every operation called through its slot
// of the interface's virtual table, in the declared order.
#include <cstring>
#include <set>
#include <string>

#include "host_binary.h"
#include "objrecog_fixture.h"

namespace {

using orx::capture;
using test_support::DynamicSymbols;
using test_support::ReadDynamicSymbols;
using test_support::Slot;

using P = IObjRecognition*;

// Compares whole sets, so a symbol that disappears and a symbol that newly leaks out both fail. A
// new exported function or class therefore has to be added to the list on purpose.
TEST(ObjRecogContract, LibraryExportsOnlyTheHostInterface) {
    // ok stays false when the file cannot be read or parsed, so the test stops here rather than
    // comparing empty sets.
    const DynamicSymbols s = ReadDynamicSymbols(std::string(LPR_TEST_BINARY_DIR) + "/lib/libobjrecog.so");
    ASSERT_TRUE(s.ok);
    // Names are mangled by the Itanium C++ ABI. D0, D1 and D2 are the deleting, complete and base
    // destructors; _ZTI, _ZTS and _ZTV are the type information, its name and the virtual table.
    const std::set<std::string> expected = {
        "_Z6CreateN15IObjRecognition9RecogModeE",
        "_Z7DestroyRP15IObjRecognition",
        "_ZN15IObjRecognitionD0Ev",
        "_ZN15IObjRecognitionD1Ev",
        "_ZN15IObjRecognitionD2Ev",
        "_ZTI15IObjRecognition",
        "_ZTS15IObjRecognition",
        "_ZTV15IObjRecognition",
    };
    EXPECT_EQ(s.exported, expected);

    // The MPP and the frame services are used, never defined: the library
    // links libmpi_emul and libvexonnie, which provide them.
    for (const char* fn : {"HI_MPI_SYS_MmzAlloc", "HI_MPI_SYS_MmzFree", "HI_MPI_SVP_NNIE_LoadModel",
                           "HI_MPI_SVP_NNIE_UnloadModel", "HI_MPI_SVP_NNIE_Forward", "HI_MPI_SVP_NNIE_Query",
                           "yuv2rgb3", "getClass_mutex0"}) {
        EXPECT_EQ(s.undefined.count(fn), 1u) << fn;
    }
    for (const std::string& name : s.exported) {
        // rfind with position 0 can match only at the start of the name, so the result is 0
        // exactly when the name has the prefix.
        EXPECT_NE(name.rfind("HI_MPI_", 0), 0u) << name;
    }
    const std::set<std::string> needed(s.needed.begin(), s.needed.end());
    EXPECT_EQ(needed.count("libmpi_emul.so"), 1u);
    EXPECT_EQ(needed.count("libvexonnie.so"), 1u);
}

// Each call passes the object as an explicit first argument, the way the ABI passes this. The slot
// numbers follow the declaration order of the virtual functions, so inserting or reordering one
// shifts the later slots and breaks hosts that are already built.
TEST(ObjRecogContract, OperationsSitInTheirVirtualTableSlots) {
    mpi_emul::reset();
    orx::TempDir dir;
    orx::write_person_model(dir.path());
    P p = nullptr;
    capture([&] { p = Create(IObjRecognition::RECOG_MODE_80060001); });
    ASSERT_NE(p, nullptr);

    // Slots 0 and 1 are the complete and the deleting destructor.
    int32_t ret = -1;
    capture([&] {
        ret = (Slot<int32_t (*)(P, const char*, const char*, const char*, int32_t, int32_t)>(p, 2))(
            p, "a", "b", dir.path().c_str(), 640, 480);
    });                                                                             // Init
    EXPECT_EQ(ret, 0);
    EXPECT_EQ((Slot<uint32_t (*)(P)>(p, 3))(p), 0x80060001u);                       // Mode
    EXPECT_STREQ((Slot<const char* (*)(P)>(p, 4))(p), "1.0.4");                     // AlgVersion
    EXPECT_STREQ((Slot<const char* (*)(P)>(p, 5))(p), "1.0.4");                     // SDKVersion
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 6))(p), 0);                                  // LastError
    // The call reports success, yet the next slot still answers core 0: with one core there is
    // nothing to select.
    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 7))(p, 1), 0);                      // SetNNIECoreID
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 8))(p), 0);                                  // GetNNIECoreID
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 9))(p), 1);                                  // GetNNIECoreNumber

    // Scripted once and used by both recognitions below, which each read attr5 as 2 from it.
    mpi_emul::script_outputs(orx::kBehaviour, {orx::logits({{0, 2}})});
    orx::Frame frame(640, 480);
    ImageResult image;
    image.items.push_back(ImageResultItem{orx::box(10, 10, 100, 100, 7, 70), {}});
    VideoRecogResult video;
    video.host_word0 = 5;
    video.host_word1 = 9;
    // Cleared first, so that 5 and 9 found here afterwards prove that the call copied the two host
    // words.
    video.copy0 = video.copy1 = 0;
    EXPECT_EQ((Slot<int32_t (*)(P, const Img_Frame&, ImageResult&, VideoRecogResult&)>(p, 10))(p, frame.get(), image,
                                                                                             video),
              0);                                                                   // DoRecog, frame's boxes
    ASSERT_EQ(video.results.size(), 1u);
    EXPECT_EQ(video.results[0].track_id, 7u);
    EXPECT_EQ(video.results[0].attr5.value, 2);
    EXPECT_EQ(video.copy0, 5);
    EXPECT_EQ(video.copy1, 9);

    // The values all differ, so a mix-up would show: 42 has to arrive as the track id and the last
    // argument, 3, as box[4].
    DetResult det = orx::box(20, 30, 64, 128, 42, 3);
    RecogResult r;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ((Slot<int32_t (*)(P, const Img_Frame&, DetResult&, RecogResult&)>(p, 11))(p, frame.get(), det, r),
              0);                                                                   // DoRecog, one box
    EXPECT_EQ(r.track_id, 42u);
    EXPECT_EQ(r.box[0], 20);
    EXPECT_EQ(r.box[4], 3);
    EXPECT_EQ(r.attr5.value, 2);

    // A writable array, because the slot takes a plain char pointer. The recogniser is initialised
    // by now, so the -1 comes from the missing file and not from the check for Init.
    char missing[] = "/nonexistent/raw";
    capture([&] { ret = (Slot<int32_t (*)(P, char*, RecogResult&)>(p, 12))(p, missing, r); });  // DoRecog, file
    EXPECT_EQ(ret, -1);

    // This slot destroys the object and also releases its memory, so p must not be used
    // afterwards. Unlike Destroy, it leaves the caller's pointer as it was.
    const auto o = capture([&] { (Slot<void (*)(P)>(p, 1))(p); });                  // deleting destructor
    EXPECT_EQ(o.out, "~~IObjRecognition\n");
    EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
    EXPECT_EQ(mpi_emul::loaded_model_count(), 0u);
}

}  // namespace
