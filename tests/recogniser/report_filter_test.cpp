#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "nnie_lpr.h"

namespace {

PlateResult Reading(uint32_t id, const char* text, int32_t chars = 5)
{
    PlateResult r{};
    std::memcpy(r.text, text, std::min(std::strlen(text), sizeof(r.text)));
    r.char_count = chars;
    r.x = 400;
    r.y = 300;
    r.w = 100;
    r.h = 30;
    r.track_id = id;
    return r;
}

class RecogniserReportFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        rec.reset(new NNIE_LicensePlateRecognition());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        rec.reset();
        testing::internal::GetCapturedStdout();
    }

    /* One filter call; the report decisions in list order. */
    std::vector<int32_t> Frame(std::initializer_list<PlateResult> readings)
    {
        std::list<PlateResult> list(readings);
        rec->FilterReports(list);
        std::vector<int32_t> reports;
        for (const PlateResult& r : list) {
            reports.push_back(r.report);
        }
        return reports;
    }
    int32_t One(const PlateResult& r) { return Frame({r})[0]; }

    std::unique_ptr<NNIE_LicensePlateRecognition> rec;
};

using V = std::vector<int32_t>;

} // namespace

TEST_F(RecogniserReportFilter, ThirdEqualReadingIsReportedOnceAndBlocksItsId)
{
    EXPECT_EQ(One(Reading(1, "ABCDE")), 0);
    EXPECT_EQ(One(Reading(1, "ABCDE")), 0);
    EXPECT_EQ(One(Reading(1, "ABCDE")), 1);
    EXPECT_EQ(One(Reading(1, "ABCDE")), 0);
    /* A new text under the reported id is blocked as well. */
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(One(Reading(1, "XYZ12")), 0);
    }
}

TEST_F(RecogniserReportFilter, VoteNeedsThreeEqualTextsInARow)
{
    const char* texts[] = {"AAAAA", "BBBBB", "AAAAA", "AAAAA", "AAAAA"};
    V got;
    for (const char* t : texts) {
        got.push_back(One(Reading(3, t)));
    }
    EXPECT_EQ(got, (V{0, 0, 0, 0, 1}));
}

TEST_F(RecogniserReportFilter, FourCharactersNeitherReportNorVote)
{
    /* Had the 4-character reading joined the window, the vote would break. */
    EXPECT_EQ(One(Reading(2, "ABCDE")), 0);
    EXPECT_EQ(One(Reading(2, "ABCDE", 4)), 0);
    EXPECT_EQ(One(Reading(2, "ABCDE")), 0);
    EXPECT_EQ(One(Reading(2, "ABCDE")), 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(One(Reading(5, "QQQQ", 4)), 0);
    }
}

TEST_F(RecogniserReportFilter, ReportedTextIsRefusedUnderAnotherIdFor500Calls)
{
    One(Reading(7, "T1234"));
    One(Reading(7, "T1234"));
    ASSERT_EQ(One(Reading(7, "T1234")), 1); /* call k */
    /* Calls without readings age the tables too. */
    for (int call = 1; call <= 499; ++call) {
        ASSERT_EQ(Frame({}), V{});
    }
    EXPECT_EQ(One(Reading(9, "T1234")), 0); /* call k + 500: still refused */
    /* From call k + 501 the text votes again: refused readings never entered
     * id 9's window, so the report needs three more calls. */
    EXPECT_EQ(One(Reading(9, "T1234")), 0);
    EXPECT_EQ(One(Reading(9, "T1234")), 0);
    EXPECT_EQ(One(Reading(9, "T1234")), 1);
}

TEST_F(RecogniserReportFilter, RefusalOfATextLastsExactly500CallsEvenWhileItIsSeen)
{
    One(Reading(7, "T1234"));
    One(Reading(7, "T1234"));
    ASSERT_EQ(One(Reading(7, "T1234")), 1); /* call k */
    int reported_at = 0;
    for (int call = 1; call <= 510 && reported_at == 0; ++call) {
        if (One(Reading(9, "T1234")) == 1) {
            reported_at = call;
        }
    }
    EXPECT_EQ(reported_at, 503);
}

TEST_F(RecogniserReportFilter, ReportedIdIsFreeAgainAfter500Calls)
{
    One(Reading(4, "PLATE"));
    One(Reading(4, "PLATE"));
    ASSERT_EQ(One(Reading(4, "PLATE")), 1);
    /* Same id, same text: both tables block it until they age out; the
     * window keeps its two newest texts, so the first free call reports. */
    int reported_at = 0;
    for (int call = 1; call <= 510 && reported_at == 0; ++call) {
        if (One(Reading(4, "PLATE")) == 1) {
            reported_at = call;
        }
    }
    EXPECT_EQ(reported_at, 501);
}

TEST_F(RecogniserReportFilter, EmptyFrameOrMissingTrackResetsTheVote)
{
    One(Reading(1, "ABCDE"));
    One(Reading(1, "ABCDE"));
    Frame({});
    EXPECT_EQ(One(Reading(1, "ABCDE")), 0);
    EXPECT_EQ(One(Reading(1, "ABCDE")), 0);
    EXPECT_EQ(One(Reading(1, "ABCDE")), 1);

    /* A frame showing only another track removes id 2's window, while a
     * non-qualifying reading of id 3 keeps its window alive. */
    One(Reading(2, "FGHIJ"));
    One(Reading(3, "KLMNO"));
    Frame({Reading(2, "FGHIJ"), Reading(3, "KLMNO")});
    Frame({Reading(3, "KLM", 3)});
    EXPECT_EQ(Frame({Reading(2, "FGHIJ"), Reading(3, "KLMNO")}), (V{0, 1}));
}

TEST_F(RecogniserReportFilter, FirstOfTwoEqualTextsInOneFrameWins)
{
    Frame({Reading(1, "SAME1"), Reading(2, "SAME1")});
    Frame({Reading(1, "SAME1"), Reading(2, "SAME1")});
    EXPECT_EQ(Frame({Reading(1, "SAME1"), Reading(2, "SAME1")}), (V{1, 0}));
    EXPECT_EQ(Frame({Reading(2, "SAME1")}), V{0});
}

TEST_F(RecogniserReportFilter, TextsCompareOverTwentyBytesWithoutTerminator)
{
    /* 20-byte texts carry no NUL; equal ones still vote together and
     * differing tails keep them apart. */
    PlateResult full = Reading(6, "", 5);
    std::memset(full.text, 'Z', sizeof(full.text));
    PlateResult other = full;
    other.text[19] = 'Y';
    EXPECT_EQ(One(full), 0);
    EXPECT_EQ(One(other), 0);
    EXPECT_EQ(One(full), 0);
    EXPECT_EQ(One(full), 0);
    EXPECT_EQ(One(full), 1);
}

TEST_F(RecogniserReportFilter, RegionsDecideBeforeTheVote)
{
    /* Detection region: the right half of the frame; the reading's box is
     * at x 400..500, so only a box moved right qualifies. */
    RegionPolygon detect{};
    detect.count = 4;
    detect.points[0] = RegionPoint{5000, 0};
    detect.points[1] = RegionPoint{10000, 0};
    detect.points[2] = RegionPoint{10000, 10000};
    detect.points[3] = RegionPoint{5000, 10000};
    ASSERT_EQ(rec->SetDetectRegion(&detect), 0);
    PlateResult left = Reading(1, "LEFT1");
    PlateResult right = Reading(2, "RIGHT");
    right.x = 1200;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Frame({left, right}), (V{0, i == 2 ? 1 : 0}));
    }

    /* A region of two points restricts nothing. */
    detect.count = 2;
    ASSERT_EQ(rec->SetDetectRegion(&detect), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(One(left), i == 2 ? 1 : 0);
    }

    /* Exclusion: polygon 0 empty, polygon 1 a triangle over the frame's
     * top-left corner; it lands in slot 0 and excludes the box inside it. */
    ExcludeRegionSet set{};
    set.count = 2;
    set.polygons[1].count = 3;
    set.polygons[1].points[0] = RegionPoint{0, 0};
    set.polygons[1].points[1] = RegionPoint{8000, 0};
    set.polygons[1].points[2] = RegionPoint{0, 8000};
    ASSERT_EQ(rec->SetExcludeRegions(&set), 0);
    PlateResult inside = Reading(3, "INSDE");
    PlateResult outside = Reading(4, "OUTSD");
    outside.x = 1700;
    outside.y = 900;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Frame({inside, outside}), (V{0, i == 2 ? 1 : 0}));
    }
}

TEST_F(RecogniserReportFilter, CheckRegionsAppliesTheSameTests)
{
    /* Exclusion: the top-left quarter of the frame; detection: its right half. */
    ExcludeRegionSet set{};
    set.count = 1;
    set.polygons[0].count = 4;
    set.polygons[0].points[0] = RegionPoint{0, 0};
    set.polygons[0].points[1] = RegionPoint{5000, 0};
    set.polygons[0].points[2] = RegionPoint{5000, 5000};
    set.polygons[0].points[3] = RegionPoint{0, 5000};
    ASSERT_EQ(rec->SetExcludeRegions(&set), 0);

    const struct {
        int32_t x, y;
        bool detect_region;
        int32_t before, after;
    } cases[] = {
        {100, 100, false, 1, 0},  /* excluded */
        {100, 700, false, 7, 7},  /* no detection region: unchanged */
        {100, 100, true, 1, 0},   /* excluded */
        {1500, 900, true, 0, 1},  /* inside the detection region */
        {100, 700, true, 7, 0},   /* outside it */
    };
    for (const auto& c : cases) {
        RegionPolygon detect{};
        if (c.detect_region) {
            detect.count = 4;
            detect.points[0] = RegionPoint{5000, 0};
            detect.points[1] = RegionPoint{10000, 0};
            detect.points[2] = RegionPoint{10000, 10000};
            detect.points[3] = RegionPoint{5000, 10000};
        }
        ASSERT_EQ(rec->SetDetectRegion(&detect), 0);
        PlateResult r = Reading(1, "ABCDE");
        r.x = c.x;
        r.y = c.y;
        r.report = c.before;
        EXPECT_EQ(rec->CheckRegions(r), 0);
        EXPECT_EQ(r.report, c.after) << c.x << "," << c.y << " region " << c.detect_region;
    }
}
