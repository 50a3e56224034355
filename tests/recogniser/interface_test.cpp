// The plate recogniser through the exported interface of liblprnnie.so, on
// the emulated platform with scripted networks, as a camera application
// drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "host_binary.h"
#include "recogniser/recogniser_fixture.h"

using namespace rec_test;
using test_support::DynamicSymbols;
using test_support::ReadDynamicSymbols;
using test_support::Slot;

namespace {

const char kCreateLine[] = "---create NNIE_LicensePlateRecognition\n";
// What destruction prints when no tracker was made. The leak and failure tests compare against it
// to show that a recogniser holds no tracker.
const char kDestroyLines[] =
    "--------delete test1 -----------\n"
    "---delet NNIE_LicensePlateRecognition\n"
    "~~ILicensePlateRecognition\n";
// The "test2" line is the sole difference from the text above and appears once per deleted
// tracker, so an exact match also rules out a second tracker.
const char kDestroyLinesWithTracker[] =
    "--------delete test1 -----------\n"
    "--------delete test2 -----------\n"
    "---delet NNIE_LicensePlateRecognition\n"
    "~~ILicensePlateRecognition\n";

/* ------------------------------------------------------------ calls through the virtual table */

using P = ILicensePlateRecognition*;

// Builds a polygon from a point list, with count following the number of points. Value
// initialisation leaves the unused points zero, which gives later whole-struct comparisons known
// contents. There is no bounds check, so callers must pass at most eight points.
RegionPolygon Polygon(std::initializer_list<RegionPoint> pts)
{
    RegionPolygon r{};
    for (const RegionPoint& q : pts) {
        r.points[r.count++] = q;
    }
    return r;
}

} // namespace

/* ------------------------------------------------------------ binary contract */

TEST(RecogniserContract, LibraryExportsOnlyTheHostInterface)
{
    // Reads the symbol tables of the built library file itself, so the check covers what the
    // linker really exported rather than what the headers declare.
    const DynamicSymbols s = ReadDynamicSymbols(std::string(LPR_TEST_BINARY_DIR) + "/lib/liblprnnie.so");
    ASSERT_TRUE(s.ok);
    // Mangled names under the Itanium C++ ABI: the two factory functions, the deleting, complete
    // and base destructors (D0, D1, D2), then type info, type name and virtual table. The
    // comparison is for equality, so one extra export fails the test just as a lost one does.
    const std::set<std::string> expected = {
        "_Z6CreateN24ILicensePlateRecognition7LPRModeE",
        "_Z7DestroyRP24ILicensePlateRecognition",
        "_ZN24ILicensePlateRecognitionD0Ev",
        "_ZN24ILicensePlateRecognitionD1Ev",
        "_ZN24ILicensePlateRecognitionD2Ev",
        "_ZTI24ILicensePlateRecognition",
        "_ZTS24ILicensePlateRecognition",
        "_ZTV24ILicensePlateRecognition",
    };
    EXPECT_EQ(s.exported, expected);

    // The MPP comes from the host process: used, never defined or linked in.
    for (const char* fn : {"HI_MPI_SYS_MmzAlloc", "HI_MPI_SYS_MmzFree", "HI_MPI_SVP_NNIE_LoadModel",
                           "HI_MPI_SVP_NNIE_Forward", "HI_MPI_SVP_NNIE_Query"}) {
        // The set holds a name at most once, so 1 means the library imports the function and
        // leaves its definition to the process that loads it.
        EXPECT_EQ(s.undefined.count(fn), 1u) << fn;
    }
    for (const std::string& name : s.exported) {
        // A reverse search limited to position 0 can match at the start only, which makes this a
        // prefix test.
        EXPECT_NE(name.rfind("HI_MPI_", 0), 0u) << name;
    }
    // The emulator must not appear among the needed libraries either, or the library could not be
    // loaded on a system that lacks it.
    for (const std::string& lib : s.needed) {
        EXPECT_EQ(lib.find("mpi_emul"), std::string::npos) << lib;
    }
}

TEST(RecogniserContract, OperationsSitInTheirVirtualTableSlots)
{
    // Each call goes through a function pointer taken from the table by index, with the object
    // passed as explicit first argument. A host built against the same layout depends on these
    // positions, so inserting or reordering a virtual method breaks it even though this source
    // would still compile.
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeB)); });
    ASSERT_NE(p, nullptr);

    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 0))(p, 5), 0);               // StartTrack
    // No Init has run, so there is no tracker to reset and the result is -1, yet the trace line is
    // still printed.
    Output o = capture([&] { EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 1))(p, 9), -1); });  // ResetTrack
    EXPECT_EQ(o.out, "---reset nnie_lpr/nnie_lpr,566\n");
    EXPECT_EQ((Slot<uint32_t (*)(P)>(p, 5))(p), kModeB);                    // Mode
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 6))(p), 0);                           // LastError
    EXPECT_STREQ((Slot<const char* (*)(P)>(p, 7))(p), "1.1.7");             // AlgVersion
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 8))(p), 0);                           // Reserved1

    // Two entries are put in beforehand, so an empty list afterwards proves that the call cleared
    // it.
    std::list<PlateResult> out(2);
    pipe_test::Frame frame;
    EXPECT_EQ((Slot<int32_t (*)(P, const Img_Frame&, int32_t, std::list<PlateResult>&)>(p, 9))(p, *frame.get(), 0,
                                                                                                 out),
              0);                                                            // DoRecog
    EXPECT_TRUE(out.empty());
    // Reads the error through slot 6 a second time: it was 0 above and now holds the failure of
    // the refused frame.
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 6))(p), ERR_NOT_INITIALISED);

    EXPECT_EQ((Slot<int32_t (*)(P, int32_t, int32_t, int32_t)>(p, 10))(p, 1, 2, 3), 0);  // Reserved2
    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 11))(p, 1), 0);                          // Reserved3
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 12))(p), 0);                                      // Reserved4
    EXPECT_EQ((Slot<int32_t (*)(P, LPRReservedParam)>(p, 13))(p, LPRReservedParam{}), 0); // Reserved5
    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 14))(p, 1), 0);                          // Reserved6
    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 15))(p, 1), 0);                          // Reserved7

    // Points are given in ten-thousandths of the frame and read back in pixels of a 1920 x 1080
    // picture: x 5000 gives 5000 * 1920 / 10000 = 960, and y 10000 gives 1080.
    const RegionPolygon tri = Polygon({{5000, 5000}, {10000, 0}, {0, 10000}});
    EXPECT_EQ((Slot<int32_t (*)(P, const RegionPolygon*)>(p, 16))(p, &tri), 0);           // SetDetectRegion
    RegionPolygon back{};
    EXPECT_EQ((Slot<int32_t (*)(P, RegionPolygon*)>(p, 17))(p, &back), 0);               // GetDetectRegion
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.points[0].x, 960);
    EXPECT_EQ(back.points[1].x, 1920);
    EXPECT_EQ(back.points[2].y, 1080);

    ExcludeRegionSet set{};
    set.count = 1;
    set.polygons[0] = tri;
    EXPECT_EQ((Slot<int32_t (*)(P, const ExcludeRegionSet*)>(p, 18))(p, &set), 0);       // SetExcludeRegions
    ExcludeRegionSet setBack{};
    EXPECT_EQ((Slot<int32_t (*)(P, ExcludeRegionSet*)>(p, 19))(p, &setBack), 0);         // GetExcludeRegions
    EXPECT_EQ(setBack.count, 1);
    // Exclusion polygons go through the same conversion as the detection region: y 5000 * 1080 /
    // 10000 = 540.
    EXPECT_EQ(setBack.polygons[0].points[0].y, 540);

    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 20))(p, 77), 0);                         // SetExtParam
    // The area put in here must vanish: before Init the call succeeds but returns an empty list.
    std::list<QM_PLATEAREA_E> areas = {QM_PLATEAREA_5};
    EXPECT_EQ((Slot<int32_t (*)(P, std::list<QM_PLATEAREA_E>&)>(p, 21))(p, areas), 0);   // GetPlateArea
    EXPECT_TRUE(areas.empty());
    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 22))(p, 1), 0);                          // Reserved8
    EXPECT_EQ((Slot<int32_t (*)(P, const char*, const char*)>(p, 23))(p, "AB", "CD"), 0); // ComparePlate
    // Two edits: B becomes X, and D is added at the end.
    EXPECT_EQ((Slot<int32_t (*)(P, const char*, const char*)>(p, 24))(p, "ABC", "AXCD"), 2); // PlateDistance
    EXPECT_EQ((Slot<int32_t (*)(P, int32_t)>(p, 25))(p, -31), 0);                        // SetUserData
    EXPECT_EQ((Slot<int32_t (*)(P)>(p, 26))(p), -31);                                    // GetUserData

    // Slot 3 is the deleting destructor.
    o = capture([&] { (Slot<void (*)(P)>(p, 3))(p); });
    // The object is gone after this call. Unlike Destroy, the raw slot leaves p unchanged, so p
    // must not be used again.
    EXPECT_EQ(o.out, kDestroyLines);
}

TEST(RecogniserContract, InitIsSlotFour)
{
    // Init needs real model files and is therefore kept apart from the other slots. The area read
    // back shows that the by-value parameter struct, the last argument, arrived intact through the
    // table call.
    pipe_test::PlateModels models;
    ASSERT_TRUE(models.ok());
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    ASSERT_NE(p, nullptr);
    int32_t r = -1;
    capture([&] {
        r = (Slot<int32_t (*)(P, const char*, int32_t, const char*, LPRInitParam)>(p, 4))(p, nullptr, 0, models.dir(),
                                                                                      Param(3));
    });
    EXPECT_EQ(r, 0);
    std::list<QM_PLATEAREA_E> areas;
    EXPECT_EQ(p->GetPlateArea(areas), 0);
    EXPECT_EQ(areas, (std::list<QM_PLATEAREA_E>{QM_PLATEAREA_3}));
    capture([&] { Destroy(p); });
}

/* ------------------------------------------------------------ factory and a fresh recogniser */

TEST(RecogniserFactory, CreateAcceptsTheTwoPlateCodes)
{
    // Either code must be accepted and come back unchanged from Mode, so the object remembers
    // which one it was made with.
    for (uint32_t code : {kModeA, kModeB}) {
        P p = nullptr;
        const Output o = capture([&] { p = Create(Mode(code)); });
        ASSERT_NE(p, nullptr) << std::hex << code;
        EXPECT_EQ(o.out, kCreateLine);
        EXPECT_EQ(static_cast<uint32_t>(p->Mode()), code);
        capture([&] { Destroy(p); });
    }
    for (uint32_t code : {0x80050001u, 0x80030001u, 0u, 0xFFFFFFFFu, 0x00010001u}) {
        // Starts as a non-null dummy that is not dereferenced. A null afterwards can then only
        // come from Create refusing the code, and the two empty outputs show that it refuses
        // silently.
        P p = reinterpret_cast<P>(&code);
        const Output o = capture([&] { p = Create(Mode(code)); });
        EXPECT_EQ(p, nullptr) << std::hex << code;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    }
}

TEST(RecogniserFactory, FreshRecogniserAnswers)
{
    // Covers what works before Init: identity, user data, text comparison and track start answer
    // normally, while frames and track resets are refused.
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->LastError(), 0);
    EXPECT_EQ(p->GetUserData(), 0);
    EXPECT_STREQ(p->AlgVersion(), "1.1.7");
    EXPECT_EQ(p->StartTrack(0), 0);
    EXPECT_EQ(p->ComparePlate("AB123", "AB123"), 0);
    // Equal and different plates both give 0, so the result carries no verdict; PlateDistance is
    // the call that tells texts apart.
    EXPECT_EQ(p->ComparePlate("AB123", "ZZ999"), 0);
    // One replaced three-byte character and one missing digit make 2. The literals are split after
    // the escapes because a hex escape takes in as many hex digits as follow, and the A and the
    // digits would be swallowed.
    EXPECT_EQ(p->PlateDistance("\xE4\xBA\xAC" "A12345", "\xE6\xB2\xAA" "A1234"), 2);

    std::list<QM_PLATEAREA_E> areas = {QM_PLATEAREA_4};
    EXPECT_EQ(p->GetPlateArea(areas), 0);
    EXPECT_TRUE(areas.empty());

    pipe_test::Frame frame;
    std::list<PlateResult> out(3);
    Output o = capture([&] { EXPECT_EQ(p->DoRecog(*frame.get(), 0, out), 0); });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(p->LastError(), ERR_NOT_INITIALISED);
    // The error stays.
    EXPECT_EQ(p->SetUserData(5), 0);
    EXPECT_EQ(p->GetUserData(), 5);
    EXPECT_EQ(p->LastError(), ERR_NOT_INITIALISED);

    // The argument makes no difference without a tracker: zero, positive and negative values give
    // the same result and trace.
    for (int32_t arg : {0, 1, -7}) {
        o = capture([&] { EXPECT_EQ(p->ResetTrack(arg), -1); });
        EXPECT_EQ(o.out, "---reset nnie_lpr/nnie_lpr,566\n");
    }
    capture([&] { Destroy(p); });
}

TEST(RecogniserFactory, DestroyDeletesAndClearsThePointer)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    ASSERT_NE(p, nullptr);
    // Destroy takes the pointer by reference and nulls it, which is what makes the second call
    // below harmless: it finds null, prints nothing and leaves it null.
    Output o = capture([&] { Destroy(p); });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o.out, kDestroyLines);
    o = capture([&] { Destroy(p); });
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(o.out, "");
}

/* ------------------------------------------------------------ regions through the interface */

TEST(RecogniserRegionSetters, DetectRegionConversionAndRefusal)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    ASSERT_NE(p, nullptr);

    // Points chosen around the rounding: the integer division cuts towards zero. 9999 gives x 1919
    // (from 1919.8), 5 gives 0 (0.96), 6 gives x 1 (1.15) but y 0 (0.65), and -6 gives x -1 rather
    // than -2.
    RegionPolygon r = Polygon({{5000, 5000}, {9999, 9999}, {10000, 10000}, {5, 5}, {6, 6}, {-6, -6}, {0, 0}, {1, 1}});
    EXPECT_EQ(p->SetDetectRegion(&r), 0);
    RegionPolygon back{};
    EXPECT_EQ(p->GetDetectRegion(&back), 0);
    const RegionPoint px[] = {{960, 540}, {1919, 1079}, {1920, 1080}, {0, 0}, {1, 0}, {-1, 0}, {0, 0}, {0, 0}};
    EXPECT_EQ(back.count, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(back.points[i].x, px[i].x) << i;
        EXPECT_EQ(back.points[i].y, px[i].y) << i;
    }

    // Two points: stored converted; points beyond count are kept as given.
    r = Polygon({{5000, 5000}, {10000, 0}});
    // Lies past count, which stays 2, and uses the value 5000 so that a conversion would show up
    // as 960.
    r.points[2] = RegionPoint{5000, 5000};
    EXPECT_EQ(p->SetDetectRegion(&r), 0);
    EXPECT_EQ(p->GetDetectRegion(&back), 0);
    EXPECT_EQ(back.count, 2);
    EXPECT_EQ(back.points[1].x, 1920);
    EXPECT_EQ(back.points[2].x, 5000);

    // A negative count: stored as given, nothing converted.
    r.count = -3;
    EXPECT_EQ(p->SetDetectRegion(&r), 0);
    EXPECT_EQ(p->GetDetectRegion(&back), 0);
    // Compares the whole struct, points included: back still holds 5000 and 10000 rather than
    // pixels, so a count below zero skips the conversion loop entirely.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

    // Nine points: refused, and the earlier region is gone.
    r = Polygon({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}});
    // The count is raised by hand because the array takes only the eight points given. A refusal
    // wipes the stored region, so after -1 the caller has to set a region again rather than rely
    // on the previous one.
    r.count = 9;
    EXPECT_EQ(p->SetDetectRegion(&r), -1);
    EXPECT_EQ(p->GetDetectRegion(&back), 0);
    const RegionPolygon zero{};
    EXPECT_EQ(std::memcmp(&back, &zero, sizeof zero), 0);

    EXPECT_EQ(p->SetDetectRegion(nullptr), -1);
    EXPECT_EQ(p->GetDetectRegion(nullptr), -1);
    capture([&] { Destroy(p); });
}

TEST(RecogniserRegionSetters, ExcludeRegionsStoreNonEmptyPolygonsOrRefuse)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    ASSERT_NE(p, nullptr);
    ExcludeRegionSet back{};

    // Polygon 0 empty, polygon 1 a triangle: the triangle lands in slot 0.
    ExcludeRegionSet s{};
    // The count covers slots 0 and 1. Empty slots are skipped and the rest move up, so the indices
    // read back need not match those passed in, and the count becomes 1.
    s.count = 2;
    s.polygons[1] = Polygon({{0, 0}, {5000, 0}, {0, 5000}});
    EXPECT_EQ(p->SetExcludeRegions(&s), 0);
    EXPECT_EQ(p->GetExcludeRegions(&back), 0);
    EXPECT_EQ(back.count, 1);
    EXPECT_EQ(back.polygons[0].count, 3);
    EXPECT_EQ(back.polygons[0].points[1].x, 960);
    EXPECT_EQ(back.polygons[0].points[2].y, 540);
    // Snapshot of the good set, against which the refusals below are compared byte by byte.
    const ExcludeRegionSet stored = back;

    // Refused whole, the stored set unchanged: more than 4 polygons, and a
    // polygon of more than 8 points.
    ExcludeRegionSet five{};
    five.count = 5;
    EXPECT_EQ(p->SetExcludeRegions(&five), -1);
    ExcludeRegionSet nine{};
    // Polygon 0 is valid and only polygon 1 is too long. An implementation that stored while still
    // checking would have overwritten slot 0 before noticing.
    nine.count = 2;
    nine.polygons[0] = Polygon({{0, 0}, {100, 0}, {0, 100}});
    nine.polygons[1].count = 9;
    EXPECT_EQ(p->SetExcludeRegions(&nine), -1);
    EXPECT_EQ(p->SetExcludeRegions(nullptr), -1);
    EXPECT_EQ(p->GetExcludeRegions(&back), 0);
    EXPECT_EQ(std::memcmp(&back, &stored, sizeof stored), 0);

    // Only empty polygons: -1 and an empty stored set.
    ExcludeRegionSet empties{};
    // Slots 0 and 2 have count 0 and slot 1 a negative one; all three count as empty. This -1
    // differs from the refusals above: it does replace the stored set, leaving no exclusion
    // regions.
    empties.count = 3;
    empties.polygons[1].count = -2;
    EXPECT_EQ(p->SetExcludeRegions(&empties), -1);
    EXPECT_EQ(p->GetExcludeRegions(&back), 0);
    EXPECT_EQ(back.count, 0);
    EXPECT_EQ(p->GetExcludeRegions(nullptr), -1);
    capture([&] { Destroy(p); });
}

/* ------------------------------------------------------------ initialisation */

class RecogniserInit : public testing::Test {
protected:
    void SetUp() override
    {
        mpi_emul::reset();
        ASSERT_TRUE(models_.ok());
        script_plates({});
        // Load the models once, so that what is live afterwards is theirs only.
        { Recogniser warm(models_.dir()); ASSERT_TRUE(warm.ok()); }
        // Taken after the warm-up recogniser has gone, so it counts just the buffers of the loaded
        // models, which outlive a recogniser. Leak checks compare with this number instead of
        // zero.
        baseline_ = mpi_emul::mmz_live_count();
    }
    void TearDown() override { mpi_emul::reset(); }

    pipe_test::PlateModels models_;
    size_t baseline_ = 0;
};

TEST_F(RecogniserInit, PlateAreaIsTakenOrFallsBackToZero)
{
    // Only 0, 3, 4 and 5 are taken as given. For any other value tried here Init still returns 0
    // and leaves LastError at 0, so the printed line and GetPlateArea are the only signs of the
    // fallback.
    const struct {
        int16_t area;
        int32_t stored;
        const char* line;
    } cases[] = {
        {0, 0, "lpr area init for 0\n"},
        {3, 3, "lpr area init for 3\n"},
        {4, 4, "lpr area init for 4\n"},
        {5, 5, "lpr area init for 5\n"},
        {7, 0, "init area not surpported, will set to default area china\n"},
        {-4, 0, "init area not surpported, will set to default area china\n"},
        {1, 0, "init area not surpported, will set to default area china\n"},
    };
    for (const auto& c : cases) {
        P p = nullptr;
        capture([&] { p = Create(Mode(kModeA)); });
        ASSERT_NE(p, nullptr);
        int32_t r = -1;
        const Output o = capture([&] { r = p->Init(nullptr, 0, models_.dir(), Param(c.area)); });
        EXPECT_EQ(r, 0) << c.area;
        EXPECT_NE(o.out.find(c.line), std::string::npos) << c.area << ": " << o.out;
        // Two stale entries, so the comparison below shows that the list is replaced and not
        // appended to.
        std::list<QM_PLATEAREA_E> areas = {QM_PLATEAREA_3, QM_PLATEAREA_3};
        EXPECT_EQ(p->GetPlateArea(areas), 0);
        EXPECT_EQ(areas, (std::list<QM_PLATEAREA_E>{static_cast<QM_PLATEAREA_E>(c.stored)})) << c.area;
        EXPECT_EQ(p->LastError(), 0);
        capture([&] { Destroy(p); });
    }
}

TEST_F(RecogniserInit, OnlyAreaBytesOfTheParameterAreRead)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    LPRInitParam param;
    // Fills the remaining bytes with a nonzero pattern before area is set. If Init came to depend
    // on another field, this pattern would disturb it; the odd second argument does the same for
    // that parameter.
    std::memset(&param, 0xA5, sizeof param);
    param.area = 4;
    capture([&] { EXPECT_EQ(p->Init(nullptr, 0x5A5A5A5A, models_.dir(), param), 0); });
    std::list<QM_PLATEAREA_E> areas;
    p->GetPlateArea(areas);
    EXPECT_EQ(areas, (std::list<QM_PLATEAREA_E>{QM_PLATEAREA_4}));
    capture([&] { Destroy(p); });
}

TEST_F(RecogniserInit, DestroyAfterInitGivesEverythingBack)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    capture([&] { ASSERT_EQ(p->Init(nullptr, 0, models_.dir(), Param(0)), 0); });
    // Guards the check at the end: without buffers taken by Init, returning to the baseline would
    // prove nothing.
    EXPECT_GT(mpi_emul::mmz_live_count(), baseline_);
    const Output o = capture([&] { Destroy(p); });
    EXPECT_EQ(o.out, kDestroyLinesWithTracker);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(RecogniserInit, SecondInitReplacesThePipelineAndTracker)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    capture([&] { ASSERT_EQ(p->Init(nullptr, 0, models_.dir(), Param(0)), 0); });
    // Count and byte total after one set-up, models included. Both are compared later, since equal
    // counts alone could hide buffers of another size.
    const size_t once = mpi_emul::mmz_live_count();
    const uint64_t bytes = mpi_emul::mmz_live_bytes();
    // Area 3 reads with the same character model as area 0: the same
    // buffers again, none of the first set left behind.
    capture([&] { ASSERT_EQ(p->Init(nullptr, 0, models_.dir(), Param(3)), 0); });
    EXPECT_EQ(mpi_emul::mmz_live_count(), once);
    EXPECT_EQ(mpi_emul::mmz_live_bytes(), bytes);
    std::list<QM_PLATEAREA_E> areas;
    p->GetPlateArea(areas);
    EXPECT_EQ(areas, (std::list<QM_PLATEAREA_E>{QM_PLATEAREA_3}));
    // 0 here, where a recogniser without tracker gives -1, shows that the second Init left a
    // working tracker in place.
    EXPECT_EQ(p->ResetTrack(0), 0);
    // One tracker to delete, not two.
    const Output o = capture([&] { Destroy(p); });
    EXPECT_EQ(o.out, kDestroyLinesWithTracker);
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

TEST_F(RecogniserInit, EveryRefusedAllocationFailsInitAndLeaksNothing)
{
    // How many MMZ allocations a set-up makes, models already loaded.
    const uint64_t before = mpi_emul::mmz_alloc_count();
    { Recogniser r(models_.dir()); ASSERT_TRUE(r.ok()); }
    // Measured rather than written down, so the loop below keeps covering each allocation when the
    // set-up changes. At least three are needed because the messages of the first three are
    // checked by number.
    const int allocations = static_cast<int>(mpi_emul::mmz_alloc_count() - before);
    ASSERT_GE(allocations, 3);

    for (int n = 1; n <= allocations; ++n) {
        P p = nullptr;
        capture([&] { p = Create(Mode(kModeA)); });
        // Armed after Create and disarmed with 0 straight after Init, so the refusal hits the
        // set-up only and cannot carry over into the next round.
        mpi_emul::mmz_fail_nth_alloc(n);
        int32_t r = -1;
        const Output o = capture([&] { r = p->Init(nullptr, 0, models_.dir(), Param(0)); });
        mpi_emul::mmz_fail_nth_alloc(0);
        EXPECT_EQ(r, ERR_ALLOC_FAILED) << "allocation " << n;
        EXPECT_EQ(p->LastError(), ERR_ALLOC_FAILED) << n;
        // The first allocation has its own message, and the second and third share another. Later
        // ones are checked by status alone.
        if (n == 1) {
            EXPECT_NE(o.out.find("---malloc pstBlob mmz faild...\n"), std::string::npos) << o.out;
        }
        if (n == 2 || n == 3) {
            EXPECT_NE(o.out.find("---malloc pstBlob2 mmz faild...\n"), std::string::npos) << o.out;
        }
        // Not initialised: no frame is run, no tracker exists.
        pipe_test::Frame frame;
        std::list<PlateResult> out(1);
        EXPECT_EQ(p->DoRecog(*frame.get(), 0, out), 0);
        EXPECT_TRUE(out.empty());
        // The refused frame has replaced the allocation error, which is why LastError is checked
        // once before DoRecog and again after it.
        EXPECT_EQ(p->LastError(), ERR_NOT_INITIALISED);
        capture([&] { EXPECT_EQ(p->ResetTrack(0), -1); });
        const Output d = capture([&] { Destroy(p); });
        EXPECT_EQ(d.out, kDestroyLines) << n;
        // Checked in each round, so a leak is tied to the allocation that was refused: for a
        // failure at n, the n - 1 buffers taken before it must have been returned.
        EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_) << "allocation " << n;
    }
}

TEST_F(RecogniserInit, ModelDirectoryTooLongForTheRegistryFails)
{
    P p = nullptr;
    capture([&] { p = Create(Mode(kModeA)); });
    // The name is 200 characters long and need not exist on disk. The failure is reported with the
    // same status as a refused allocation, so a caller cannot tell the two apart by the code.
    const std::string dir(200, 'd');
    capture([&] { EXPECT_EQ(p->Init(nullptr, 0, dir.c_str(), Param(0)), ERR_ALLOC_FAILED); });
    EXPECT_EQ(p->LastError(), ERR_ALLOC_FAILED);
    capture([&] { Destroy(p); });
    EXPECT_EQ(mpi_emul::mmz_live_count(), baseline_);
}

/* ------------------------------------------------------------ frames */

class RecogniserFrames : public testing::Test {
protected:
    void SetUp() override
    {
        mpi_emul::reset();
        ASSERT_TRUE(models_.ok());
        script_plates({kPlatePrior});
        rec_.reset(new Recogniser(models_.dir()));
        ASSERT_TRUE(rec_->ok());
    }
    void TearDown() override
    {
        // The recogniser goes first because its buffers live in the emulated memory that the reset
        // then clears.
        rec_.reset();
        mpi_emul::reset();
    }
    // Feeds the same picture each time, so what a test sees change from frame to frame comes from
    // the script, the regions or the recogniser's own state.
    std::list<PlateResult> Frame() { return (*rec_).frame(*frame_.get()); }

    pipe_test::PlateModels models_;
    pipe_test::Frame frame_;
    std::unique_ptr<Recogniser> rec_;
};

TEST_F(RecogniserFrames, ThreeFramesOfOnePlateReportOnTheThird)
{
    // Four frames of one plate give hit streaks 0, 1, 2, 3 under a single id. The report flag is
    // set on the third alone: the fourth frame shows that a plate is not reported again while it
    // stays in view.
    std::vector<int32_t> reports;
    std::set<uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        const std::list<PlateResult> out = Frame();
        ASSERT_EQ(out.size(), 1u) << "frame " << i;
        EXPECT_GT(out.front().char_count, 4);
        reports.push_back(out.front().report);
        ids.insert(out.front().track_id);
        EXPECT_EQ(out.front().hit_streak, i);
    }
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 0, 1, 0}));
    EXPECT_EQ(ids, (std::set<uint32_t>{1}));
    EXPECT_EQ((*rec_)->LastError(), 0);
}

TEST_F(RecogniserFrames, FrameStampIsCopiedBitForBitIntoEveryReading)
{
    script_plates({kPlatePrior, kOtherPrior});
    Img_Frame f = *frame_.get();
    // Values that a detour through another type would damage: the first two have the top bit set,
    // and the first and last need more than the 53 bits a double can hold.
    for (uint64_t stamp : {0x8000000000000001ull, 0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull}) {
        f.frame_stamp = stamp;
        const std::list<PlateResult> out = (*rec_).frame(f);
        ASSERT_EQ(out.size(), 2u);
        for (const PlateResult& r : out) {
            EXPECT_EQ(r.frame_stamp, stamp);
        }
    }
}

TEST_F(RecogniserFrames, FrameWithoutPlatesEmptiesTheListAndCountsAsACall)
{
    // Two frames bring the plate one short of a report. Had the vote survived the empty frame, the
    // next sighting would be the third and report at once; instead the count starts over and gives
    // 0, 0, 1.
    Frame();
    Frame();
    script_plates({});
    EXPECT_TRUE(Frame().empty());  // the vote window of the plate goes
    script_plates({kPlatePrior});
    std::vector<int32_t> reports;
    for (int i = 0; i < 3; ++i) {
        reports.push_back(Frame().front().report);
    }
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(RecogniserFrames, ResetTrackKeepsNumberingIds)
{
    EXPECT_EQ(Frame().front().track_id, 1u);
    EXPECT_EQ(Frame().front().track_id, 1u);
    // Drops the tracks but not the id counter: the same plate comes back as 2 with streak 0, so an
    // id handed out earlier is not given to a new track.
    Output o = capture([&] { EXPECT_EQ((*rec_)->ResetTrack(0), 0); });
    EXPECT_EQ(o.out, "---reset nnie_lpr/nnie_lpr,566\n");
    const std::list<PlateResult> out = Frame();
    EXPECT_EQ(out.front().track_id, 2u);
    EXPECT_EQ(out.front().hit_streak, 0);
}

TEST_F(RecogniserFrames, RegionsDecideWhatIsReported)
{
    // The plate's place is taken from a real reading instead of being fixed here, so the regions
    // below follow the box if the scripted detection moves.
    const PlateResult first = Frame().front();
    const int32_t cx = first.x + first.w / 2;
    const int32_t cy = first.y + first.h / 2;
    // Inverse of the region conversion, from pixels to ten-thousandths: 960 of 1920 gives 5000.
    // The division truncates, so the regions keep a margin round the plate.
    auto units_x = [](int32_t px) { return px * 10000 / 1920; };
    auto units_y = [](int32_t px) { return px * 10000 / 1080; };
    // A frame without the plate drops the vote the first frame started.
    script_plates({});
    Frame();
    script_plates({kPlatePrior});

    // A detection region to the right of the plate: never reported.
    RegionPolygon away = Polygon({{units_x(cx + first.w), 0}, {10000, 0}, {10000, 10000}, {units_x(cx + first.w), 10000}});
    // The left edge lies one plate width right of the centre, half a width clear of the box. Four
    // frames are run, one more than a report needs, and the plate is still read in each.
    ASSERT_EQ((*rec_)->SetDetectRegion(&away), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Frame().front().report, 0);
    }

    // A triangle round the plate, listed in the orientation opposite to the
    // box's: reported on the third frame.
    RegionPolygon around = Polygon({{0, 0}, {0, units_y(cy) * 2 + 2000}, {units_x(cx) * 2 + 2000, 0}});
    // The legs are twice the centre plus 2000 units, which puts the centre inside the slanted
    // side: at 5000, 5000 they are 12000 long, and 5000/12000 + 5000/12000 is below 1. Setting the
    // region needs no new Init.
    ASSERT_EQ((*rec_)->SetDetectRegion(&around), 0);
    std::vector<int32_t> reports;
    for (int i = 0; i < 3; ++i) {
        reports.push_back(Frame().front().report);
    }
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(RecogniserFrames, ExclusionRegionSuppressesTheReport)
{
    ExcludeRegionSet s{};
    // A single polygon over the full frame, so the plate is excluded wherever it lies. Readings
    // still come out; only the report flag is held back.
    s.count = 1;
    s.polygons[0] = Polygon({{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    ASSERT_EQ((*rec_)->SetExcludeRegions(&s), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Frame().front().report, 0);
    }
}

// Frames the converter refuses give no readings and set LastError; neither
// the tracker nor the report filter hears of them, so the plate's streak and
// vote carry on across them (a frame without plates would break both).
TEST_F(RecogniserFrames, RefusedFramesReadNothingAndFeedNeitherTrackerNorFilter)
{
    // Brings the plate to streak 1 with two votes, so that the next accepted frame shows whether
    // the refused ones were counted.
    Frame();
    Frame();
    std::vector<uint8_t> pixels(1920 * 1080 * 2, 128);
    const struct {
        const char* what;
        void (*change)(Img_Frame& f);
    } cases[] = {
        {"1280 x 720", [](Img_Frame& f) { f.width = 1280; f.height = 720; f.stride = 1280; }},
        {"0 x 0", [](Img_Frame& f) { f.width = 0; f.height = 0; }},
        {"null planes", [](Img_Frame& f) { f.vir_addr[0] = 0; f.vir_addr[1] = 0; }},
        {"unknown format", [](Img_Frame& f) { f.pixel_format = 7; }},
        {"stride below width", [](Img_Frame& f) { f.stride = 1918; }},
    };
    for (const auto& c : cases) {
        // A fresh copy per case, so each one differs from a good frame in a single respect. The
        // change is applied after the plane addresses are set, otherwise the null planes case
        // would be overwritten.
        Img_Frame f = *frame_.get();
        f.vir_addr[0] = reinterpret_cast<uintptr_t>(pixels.data());
        f.vir_addr[1] = reinterpret_cast<uintptr_t>(pixels.data() + 1920 * 1080);
        c.change(f);
        std::list<PlateResult> out(2);
        // Clears the log so that the count below covers this call only. Zero Forward calls show
        // that the frame was turned away before the detector ran.
        mpi_emul::clear_call_log();
        capture([&] { EXPECT_EQ((*rec_)->DoRecog(f, 0, out), 0) << c.what; });
        EXPECT_TRUE(out.empty()) << c.what;
        EXPECT_EQ((*rec_)->LastError(), -1) << c.what;
        EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u) << c.what;
    }
    const std::list<PlateResult> out = Frame();
    ASSERT_EQ(out.size(), 1u);
    // Streak 2 and the report are what a third consecutive frame gives, as if the five refused
    // ones had not been passed in.
    EXPECT_EQ(out.front().hit_streak, 2);
    EXPECT_EQ(out.front().report, 1);
}

// A run that fails gives no reading of what it would have read: the character
// reader's for its plate only (the other plate is read), the detector's for
// the whole frame, which then feeds neither tracker nor filter. The failure's
// status is LastError.
TEST_F(RecogniserFrames, FailedNetworkRunsGiveNoReadingAndSetLastError)
{
    script_plates({kPlatePrior, kOtherPrior});
    // Reference reading, and the first of the three frames that reach the tracker. Its last entry
    // is the second plate, used below to tell which plate survived.
    const std::list<PlateResult> both = Frame();
    ASSERT_EQ(both.size(), 2u);

    // Calls of a frame: the detector, then corner points and characters per plate.
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 3, HI_ERR_SVP_NNIE_NOMEM);
    // Run 1 is the detector, 2 and 3 are corners and characters of the first plate, 4 and 5 those
    // of the second. Failing run 3 loses the first plate's text only.
    std::list<PlateResult> out = Frame();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().x, both.back().x);
    EXPECT_EQ(std::memcmp(out.front().text, both.back().text, sizeof out.front().text), 0);
    EXPECT_EQ((*rec_)->LastError(), HI_ERR_SVP_NNIE_NOMEM);

    mpi_emul::fail_nth(mpi_emul::Call::Query, 1, HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    // The first query belongs to the detector, so the whole frame is lost, as it is when the first
    // Forward fails below. LastError takes each new status in turn.
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ((*rec_)->LastError(), HI_ERR_SVP_NNIE_ILLEGAL_PARAM);
    mpi_emul::fail_nth(mpi_emul::Call::Forward, 1, HI_ERR_SVP_NNIE_NOMEM);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ((*rec_)->LastError(), HI_ERR_SVP_NNIE_NOMEM);

    // Both plates carry on: three frames read, the third reports.
    out = Frame();
    // The last entry is the second plate, read in the reference frame, in the one with the failed
    // character run and now here: streak 0, 1, 2. The two frames without detection in between
    // neither broke the streak nor cost a vote.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.back().hit_streak, 2);
    EXPECT_EQ(out.back().report, 1);
}
