// The per-track person path: listing, turn-taking, ageing and storing.
#include <gtest/gtest.h>

#include "nnie_objrecognition.h"
#include "objrecog_fixture.h"

// Calls DoPersonRecog repeatedly and checks which track each call picks, which ones stay listed
// and what is stored for them. The struct hands out references to the recogniser's own list and
// map, so tests can plant a state as well as read it. A call takes the tracks of the image into
// the list, removes the chosen one and, unless it is alone, recognises it and stores a record
// under its id. The list carries over between calls, so the order of calls within a test matters.
struct ObjRecogTestAccess {
    static std::vector<IdInfo>& ids(NNIE_ObjRecognition& r) { return r.m_idList; }
    static std::map<uint32_t, PersonInfo>& persons(NNIE_ObjRecognition& r) { return r.m_personMap; }
};

namespace {

using orx::capture;
using A = ObjRecogTestAccess;

class ObjRecogPersonPath : public ::testing::Test {
protected:
    void SetUp() override {
        orx::write_person_model(dir.path());
        // Scripts the network's answer as 3 for output 0 and 0 for the rest; the tests expect this
        // to come out as attr5 value 2.
        mpi_emul::script_outputs(orx::kBehaviour, {orx::logits({{0, 3}})});
        capture([&] {
            rec = new NNIE_ObjRecognition(IObjRecognition::RECOG_MODE_80020001);
            ASSERT_EQ(rec->Init(nullptr, nullptr, dir.path().c_str(), 320, 240), 0);
        });
    }
    void TearDown() override {
        // Deleting the recogniser has to return all its MMZ memory, which the next line checks.
        capture([&] { delete rec; });
        EXPECT_EQ(mpi_emul::mmz_live_count(), 0u);
    }
    ImageResult items(std::initializer_list<uint32_t> ids) {
        ImageResult image;
        // All items share one box inside the 320 x 240 frame, so tracks differ by id alone.
        for (uint32_t id : ids) image.items.push_back(ImageResultItem{orx::box(0, 0, 64, 64, id), {}});
        return image;
    }
    std::vector<uint32_t> listed() {
        std::vector<uint32_t> out;
        for (const IdInfo& e : A::ids(*rec)) out.push_back(e.track_id);
        return out;
    }

    orx::TempDir dir;
    NNIE_ObjRecognition* rec = nullptr;
    orx::Frame frame{320, 240};
    VideoRecogResult video{};
};

TEST_F(ObjRecogPersonPath, TracksInViewTakeTurns) {
    ImageResult image = items({7, 9});
    // Clears the emulator's counts after SetUp, so the single Forward expected below comes from
    // this one call.
    mpi_emul::reset();
    ASSERT_EQ(rec->DoPersonRecog(frame.get(), image, video), 0);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{9}));
    // Checked with count() first, because operator[] would insert an empty entry for 7 and hide
    // its absence.
    ASSERT_EQ(A::persons(*rec).count(7), 1u);
    EXPECT_EQ(A::persons(*rec)[7].count, 1);
    ASSERT_EQ(A::persons(*rec)[7].records.size(), 1u);
    EXPECT_EQ(A::persons(*rec)[7].records[0].track_id, 7u);
    EXPECT_EQ(A::persons(*rec)[7].records[0].attr5.value, 2);
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 1u);

    // 7 is listed again after 9; 9 is chosen.
    ASSERT_EQ(rec->DoPersonRecog(frame.get(), image, video), 0);
    EXPECT_EQ(listed(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(A::persons(*rec)[9].count, 1);
    EXPECT_TRUE(video.results.empty());  // the path reports nothing

    // An empty frame changes nothing, not even the ages.
    ImageResult none;
    // If empty frames aged the list, they would use up part of the seven calls after which an
    // unseen track is forgotten.
    const int32_t age = A::ids(*rec)[0].age;
    EXPECT_EQ(rec->DoPersonRecog(frame.get(), none, video), 0);
    EXPECT_EQ(A::ids(*rec)[0].age, age);
}

TEST_F(ObjRecogPersonPath, LoneTrackIsChosenButNotRecognised) {
    ImageResult image = items({5});
    mpi_emul::reset();
    EXPECT_EQ(rec->DoPersonRecog(frame.get(), image, video), 0);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(mpi_emul::call_count(mpi_emul::Call::Forward), 0u);
    // The track leaves the list without an entry in the map, so being chosen does not by itself
    // create one.
    EXPECT_TRUE(A::persons(*rec).empty());
}

TEST_F(ObjRecogPersonPath, UnseenTracksAgeOutAndFullTracksLeaveTheTurn) {
    ImageResult both = items({1, 2});
    ASSERT_EQ(rec->DoPersonRecog(frame.get(), both, video), 0);  // 1 recognised, 2 waits
    // 2 is not shown again: forgotten in the seventh call in a row without it.
    ImageResult other = items({3, 4});
    // Track 2 has to be listed still after calls 1 to 6 and gone after call 7.
    for (int call = 1; call <= 7; ++call) {
        ASSERT_EQ(rec->DoPersonRecog(frame.get(), other, video), 0);
        const auto l = listed();
        const bool has2 = std::find(l.begin(), l.end(), 2u) != l.end();
        EXPECT_EQ(has2, call < 7) << call;
    }
    // New tracks go to the front of the new list, known ones to its back; a
    // track with 11 records is left out.
    A::ids(*rec).clear();
    A::ids(*rec).push_back({99, -1});
    // operator[] creates the entries: 20 is full with 11 records, while 21 with 3 may still be
    // listed.
    A::persons(*rec)[20].records.resize(11);
    A::persons(*rec)[21].records.resize(3);
    ImageResult mix = items({20, 21, 22, 99});
    ASSERT_EQ(rec->DoPersonRecog(frame.get(), mix, video), 0);
    // Listed 99, 22, 21; 99 was chosen.
    EXPECT_EQ(listed(), (std::vector<uint32_t>{22, 21}));
    EXPECT_EQ(A::persons(*rec)[99].count, 1);

    // A track holding 11 records keeps 11 and counts on.
    A::ids(*rec).clear();
    A::ids(*rec).push_back({20, -1});
    // A second track is needed, since a lone one would be chosen without being recognised.
    A::ids(*rec).push_back({0, -1});
    // The count is kept apart from the records, and the resize above did not change it. It goes
    // from 11 to 12 while the records stay at 11.
    A::persons(*rec)[20].count = 11;
    ImageResult again = items({20, 0});
    ASSERT_EQ(rec->DoPersonRecog(frame.get(), again, video), 0);
    EXPECT_EQ(A::persons(*rec)[20].records.size(), 11u);
    EXPECT_EQ(A::persons(*rec)[20].count, 12);
}

TEST_F(ObjRecogPersonPath, FirstItemIntoOneResult) {
    ImageResult image = items({4, 6});
    RecogResult r;
    memset(&r, 0, sizeof(r));
    EXPECT_EQ(rec->DoRecog(frame.get(), image, r), 0);
    EXPECT_EQ(r.track_id, 4u);
    EXPECT_EQ(r.attr5.value, 2);
    ImageResult none;
    RecogResult untouched;
    // Fills the result with a pattern so that a write would show; four bytes of 0x3C read as
    // 0x3C3C3C3C.
    memset(&untouched, 0x3C, sizeof(untouched));
    EXPECT_EQ(rec->DoRecog(frame.get(), none, untouched), 0);
    EXPECT_EQ(untouched.track_id, 0x3C3C3C3Cu);

    // readImage2Blob reads rows of the blob's geometry.
    orx::TempDir tmp;
    const std::string raw = tmp.path() + "/img.raw";
    // The file holds 2 channels of 3 rows of 4 bytes without padding, 24 bytes, while rows in
    // memory are 16 bytes apart.
    orx::write_bytes(raw, std::vector<uint8_t>(2 * 3 * 4, 9));
    std::vector<uint8_t> mem(2 * 16 * 3, 0);
    hiSVP_BLOB_S blob;
    memset(&blob, 0, sizeof(blob));
    blob.enType = SVP_BLOB_TYPE_U8;
    blob.u32Chn = 2;
    blob.u32Width = 4;
    blob.u32Height = 3;
    blob.u32Stride = 16;
    blob.u64VirAddr = reinterpret_cast<uintptr_t>(mem.data());
    const auto o = capture([&] { readImage2Blob(raw.c_str(), &blob); });
    EXPECT_EQ(o.out, "");
    // Index 83 is channel 1, row 2, column 3, the last pixel read. Byte 4 lies just past the first
    // row's pixels and has to stay 0, which shows that the padding is skipped.
    EXPECT_EQ(mem[16 * 3 + 16 * 2 + 3], 9);
    EXPECT_EQ(mem[4], 0);
    EXPECT_EQ(capture([&] { readImage2Blob("/nonexistent/i", &blob); }).out,
              "---file,/nonexistent/i, not exist.open file(/nonexistent/i) failed!\n");
}

} // namespace
