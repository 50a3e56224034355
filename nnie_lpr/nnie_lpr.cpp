/*
 * Implements the plate recogniser object and the Create and Destroy functions around its lifetime.
 * Init builds the pipeline and then the tracker, and only after both succeed does it open DoRecog.
 * For a frame, DoRecog runs the pipeline, lets the tracker work on the readings and then has the
 * report filter decide which are reported; tracker and filter tables carry state from frame to
 * frame. Detection and exclusion regions are stored converted by RegionToPixels and are applied by
 * CheckRegions. SquareBoxes is a separate helper that turns boxes into even-sized squares inside a
 * frame.
 */
#include "nnie_lpr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>

#include "edit_distance.h"
#include "nnie_sfd_lpr.h"
#include "plate_regions.h"
#include "sort.h"
#include "svp_convert.h"

namespace {

const char kVersion[] = "1.1.7";

/* A pipeline object with every byte zero before its constructor runs, from
 * non-throwing allocation; null when there is no memory. */
NNIE_SFD_LPR* NewZeroedPipeline()
{
    // Allocation and construction are split so that the bytes can be cleared in between. The owner
    // ends the object with a plain delete, after calling release() on it.
    void* memory = ::operator new(sizeof(NNIE_SFD_LPR), std::nothrow);
    if (memory == nullptr) {
        return nullptr;
    }
    std::memset(memory, 0, sizeof(NNIE_SFD_LPR));
    /* Value-initialisation (the parentheses): the language zero-fills the
     * object before the member block's constructor runs, so the blobs that
     * constructor leaves alone are zero whatever the optimiser makes of the
     * memset above. */
    return new (memory) NNIE_SFD_LPR();
}

} // namespace

// Runs after the derived destructor, so its message is the last one printed when a recogniser is
// destroyed.
ILicensePlateRecognition::~ILicensePlateRecognition()
{
    std::cout << "~~ILicensePlateRecognition\n";
}

// Allocates nothing: regions, trackers and enable flags start as zeros, and m_initialised keeps
// DoRecog from working until Init has succeeded.
NNIE_LicensePlateRecognition::NNIE_LicensePlateRecognition()
    : m_pipeline(nullptr),
      m_lastError(0),
      m_initialised(false),
      m_mode(LPR_MODE_80010001),
      m_coreId(0),
      m_trackEnable(),
      m_trackers(),
      m_trackerNum(1),
      m_detectRegion(),
      m_excludeRegions(),
      m_extParam(0),
      m_areas(),
      m_userData(0),
      m_votes(),
      m_reportedIds(),
      m_recentPlates()
{
    std::printf("---create NNIE_LicensePlateRecognition\n");
}

// Also handles an object whose Init never ran or failed, since pipeline and tracker slots are then
// null or still owned here. The filter texts are raw arrays held in containers, so they need an
// explicit delete[] before the containers go.
NNIE_LicensePlateRecognition::~NNIE_LicensePlateRecognition()
{
    if (m_pipeline != nullptr) {
        m_pipeline->release();
        delete m_pipeline;
        m_pipeline = nullptr;
    }
    std::printf("--------delete test1 -----------\n");
    for (int32_t i = 0; i < m_trackerNum && i < kMaxTrackers; ++i) {
        if (m_trackers[i] != nullptr) {
            delete m_trackers[i];
            m_trackers[i] = nullptr;
            std::printf("--------delete test2 -----------\n");
        }
    }
    ClearFilterTables();
    for (auto& entry : m_recentPlates) {
        delete[] entry.first;
    }
    m_recentPlates.clear();
    std::printf("---delet NNIE_LicensePlateRecognition\n");
}

// Visits every slot, as deleting a null pointer does nothing. The pointers are nulled because Init
// may fail after this call, and the destructor would otherwise delete the same objects again.
void NNIE_LicensePlateRecognition::ReleasePipelineAndTrackers()
{
    if (m_pipeline != nullptr) {
        m_pipeline->release();
        delete m_pipeline;
        m_pipeline = nullptr;
    }
    for (int32_t i = 0; i < kMaxTrackers; ++i) {
        delete m_trackers[i];
        m_trackers[i] = nullptr;
    }
}

// Drops just the tables keyed by track id. m_recentPlates is keyed by text, not by id, so it stays
// valid across a repeated Init and is freed in the destructor.
void NNIE_LicensePlateRecognition::ClearFilterTables()
{
    for (auto& window : m_votes) {
        for (char* text : window.second) {
            delete[] text;
        }
    }
    m_votes.clear();
    m_reportedIds.clear();
}

int32_t NNIE_LicensePlateRecognition::StartTrack(int32_t)
{
    return 0;
}

// Works on slot 0, the one DoRecog uses, and gives -1 as long as Init has not created a tracker.
int32_t NNIE_LicensePlateRecognition::ResetTrack(int32_t)
{
    std::printf("---reset %s,%d\n", "nnie_lpr/nnie_lpr", 566);
    if (m_trackers[0] == nullptr) {
        return -1;
    }
    m_trackers[0]->reset();
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Init(const char* testInput, int32_t, const char* modelDir,
                                           LPRInitParam param)
{
    /* A repeated Init replaces the pipeline and tracker of the earlier one.
     * The new tracker starts its ids again at 1, so the filter entries keyed
     * by the old tracker's ids go with it. */
    m_initialised = false;
    // Either pointer is enough for a clean-up: an Init that failed halfway leaves a pipeline
    // without a tracker.
    if (m_pipeline != nullptr || m_trackers[0] != nullptr) {
        ReleasePipelineAndTrackers();
        ClearFilterTables();
    }

    // Cleared first so that a repeated Init does not pile up duplicates.
    m_areas.clear();
    m_areas.push_back(QM_PLATEAREA_CHINA);
    m_areas.push_back(QM_PLATEAREA_3);
    m_areas.push_back(QM_PLATEAREA_4);
    m_areas.push_back(QM_PLATEAREA_5);

    m_pipeline = NewZeroedPipeline();
    if (m_pipeline == nullptr) {
        m_lastError = ERR_ALLOC_FAILED;
        std::printf("new class NNIE_SFD_LPR failed.\n");
        return ERR_ALLOC_FAILED;
    }

    // An area outside m_areas is not an error: Init goes on with QM_PLATEAREA_CHINA, and
    // GetPlateArea tells the caller which area is in force. The area is set before the pipeline's
    // init runs, so it is already in place there.
    const int32_t area = param.area;
    bool accepted = false;
    for (QM_PLATEAREA_E a : m_areas) {
        if (static_cast<int32_t>(a) == area) {
            accepted = true;
            break;
        }
    }
    if (accepted) {
        m_pipeline->m_area = area;
        std::cout << "lpr area init for " << area << std::endl;
    } else {
        m_pipeline->m_area = QM_PLATEAREA_CHINA;
        std::cout << "init area not surpported, will set to default area china" << std::endl;
    }

    // Whatever code the pipeline returns, the caller sees ERR_ALLOC_FAILED. The pipeline stays
    // allocated, but with m_initialised false DoRecog does not touch it; the next Init or the
    // destructor frees it.
    if (m_pipeline->init(testInput, modelDir, m_coreId) != 0) {
        m_lastError = ERR_ALLOC_FAILED;
        return ERR_ALLOC_FAILED;
    }

    m_trackerNum = 1;
    for (int32_t i = 0; i < m_trackerNum; ++i) {
        m_trackers[i] = new (std::nothrow) SortTracker();
        if (m_trackers[i] == nullptr) {
            m_lastError = ERR_ALLOC_FAILED;
            std::printf("new class tracker failed.\n");
            // Undoes the trackers made before the failing one. With m_trackerNum at 1 the failure
            // can only come at i = 0, so there is nothing to undo.
            for (int32_t k = 0; k < i; ++k) {
                delete m_trackers[k];
                m_trackers[k] = nullptr;
            }
            return ERR_ALLOC_FAILED;
        }
        StartTrack(0);
        m_trackEnable[0] = 1;
    }

    // Set last, so that each early return above leaves DoRecog refusing frames.
    m_initialised = true;
    return 0;
}

ILicensePlateRecognition::LPRMode NNIE_LicensePlateRecognition::Mode()
{
    return m_mode;
}

// Init and DoRecog store a code on failure and do not reset it on success, so the value may belong
// to an earlier call than the latest one.
int32_t NNIE_LicensePlateRecognition::LastError()
{
    return m_lastError;
}

const char* NNIE_LicensePlateRecognition::AlgVersion()
{
    return kVersion;
}

const char* NNIE_LicensePlateRecognition::VersionText()
{
    return kVersion;
}

int32_t NNIE_LicensePlateRecognition::Reserved1()
{
    return 0;
}

// Returns the number of readings in out. A return of 0 means either no plates or a failure, and
// the failure is told through LastError alone. Old contents of out are dropped on every path.
int32_t NNIE_LicensePlateRecognition::DoRecog(const Img_Frame& frame, int32_t, std::list<PlateResult>& out)
{
    if (!m_initialised) {
        m_lastError = ERR_NOT_INITIALISED;
        out.clear();
        return 0;
    }
    out.clear();
    if (m_pipeline == nullptr) {
        return 0;
    }
    /* A frame that could not be read at all (refused by the converter, or
     * the detector's run failed) gives no readings and feeds neither the
     * tracker nor the report filter: it says nothing about the plates in
     * view. A plate whose run failed is only missing from the readings. */
    int32_t plateStatus = 0;
    const int32_t frameStatus = m_pipeline->recognize(&frame, m_coreId, &out, &plateStatus);
    if (frameStatus != 0) {
        m_lastError = frameStatus;
        out.clear();
        return 0;
    }
    // The frame goes on despite this status, so a positive return can come together with a new
    // LastError.
    if (plateStatus != 0) {
        m_lastError = plateStatus;
    }
    // Each reading starts as reportable; the filter below has the final say.
    for (PlateResult& rec : out) {
        rec.report = 1;
        rec.frame_stamp = frame.frame_stamp;
    }
    // Tracking must come before the filter, whose vote and reported-id tables are keyed by track
    // id.
    if (m_trackerNum > 0 && m_trackEnable[0] != 0 && m_trackers[0] != nullptr) {
        m_trackers[0]->track_plates(out);
    }
    // Called for an empty list too, because the filter's entries age by calls, including frames
    // without plates.
    FilterReports(out);
    return static_cast<int32_t>(out.size());
}

int32_t NNIE_LicensePlateRecognition::Reserved2(int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Reserved3(int32_t)
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Reserved4()
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Reserved5(LPRReservedParam)
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Reserved6(int32_t)
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Reserved7(int32_t)
{
    return 0;
}

// A null region leaves the stored one alone, but one with more than 8 points is refused after the
// stored region was cleared, so no detection region remains. A region of 2 points or fewer is
// stored, yet CheckRegions then skips the detection test.
int32_t NNIE_LicensePlateRecognition::SetDetectRegion(const RegionPolygon* region)
{
    if (region == nullptr) {
        return -1;
    }
    std::memset(&m_detectRegion, 0, sizeof(m_detectRegion));
    if (region->count > 8) {
        return -1;
    }
    std::memcpy(&m_detectRegion, region, sizeof(m_detectRegion));
    // Converts the stored copy, so the caller's struct keeps its own values.
    RegionToPixels(&m_detectRegion);
    return 0;
}

// Hands out the region as converted by RegionToPixels, not as it was passed in; giving it back to
// SetDetectRegion would convert it a second time.
int32_t NNIE_LicensePlateRecognition::GetDetectRegion(RegionPolygon* out)
{
    if (out == nullptr) {
        return -1;
    }
    std::memcpy(out, &m_detectRegion, sizeof(m_detectRegion));
    return 0;
}

// All checks come before the first write, so a refused set leaves the earlier regions in force. A
// set without a non-empty polygon is different: it empties the stored set and also returns -1.
int32_t NNIE_LicensePlateRecognition::SetExcludeRegions(const ExcludeRegionSet* regions)
{
    if (regions == nullptr || regions->count > 4) {
        return -1;
    }
    /* A polygon holds 8 points: a set naming more for one of its polygons
     * is refused whole, like a set of more than 4 polygons. */
    for (int32_t i = 0; i < regions->count; ++i) {
        if (regions->polygons[i].count > 8) {
            return -1;
        }
    }
    m_excludeRegions.count = 0;
    // Packs the non-empty polygons to the front: point counts 4, 0, 3 end up in slots 0 and 1 with
    // a stored count of 2. Slots past the count keep their earlier bytes.
    for (int32_t i = 0; i < regions->count; ++i) {
        if (regions->polygons[i].count > 0) {
            std::memcpy(&m_excludeRegions.polygons[m_excludeRegions.count], &regions->polygons[i],
                        sizeof(RegionPolygon));
            m_excludeRegions.count += 1;
        }
    }
    for (int32_t i = 0; i < m_excludeRegions.count; ++i) {
        RegionToPixels(&m_excludeRegions.polygons[i]);
    }
    return m_excludeRegions.count > 0 ? 0 : -1;
}

int32_t NNIE_LicensePlateRecognition::GetExcludeRegions(ExcludeRegionSet* out)
{
    if (out == nullptr) {
        return -1;
    }
    std::memcpy(out, &m_excludeRegions, sizeof(m_excludeRegions));
    return 0;
}

// Exclusion wins over detection: a box in both kinds of region is not reported. With no exclusion
// hit and no detection region of at least 3 points, rec.report keeps the value it came with.
int32_t NNIE_LicensePlateRecognition::CheckRegions(PlateResult& rec)
{
    if (m_excludeRegions.count >= 0 && InExcludeRegions(m_excludeRegions, rec)) {
        rec.report = 0;
    } else if (m_detectRegion.count > 2) {
        rec.report = InDetectRegion(m_detectRegion, rec) ? 1 : 0;
    }
    return 0;
}

int32_t NNIE_LicensePlateRecognition::SetExtParam(int32_t value)
{
    m_extParam = value;
    return 0;
}

// Gives an empty list before the first Init, otherwise the single area in use, which may be the
// default and not the one asked for.
int32_t NNIE_LicensePlateRecognition::GetPlateArea(std::list<QM_PLATEAREA_E>& out)
{
    out.clear();
    if (m_pipeline != nullptr) {
        out.push_back(static_cast<QM_PLATEAREA_E>(m_pipeline->m_area));
    }
    return 0;
}

int32_t NNIE_LicensePlateRecognition::Reserved8(int32_t)
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::ComparePlate(const char*, const char*)
{
    return 0;
}

int32_t NNIE_LicensePlateRecognition::PlateDistance(const char* a, const char* b)
{
    return EditDistanceUtf8(a, b);
}

int32_t NNIE_LicensePlateRecognition::SetUserData(int32_t value)
{
    m_userData = value;
    return 0;
}

int32_t NNIE_LicensePlateRecognition::GetUserData()
{
    return m_userData;
}

// The longer side becomes the square's side and the box grows around its centre. In a 1920 x 1080
// frame, a 40 x 20 box at (101, 50) gets side 40 and moves to (101, 40); the even step then makes
// it 40 x 40 at (100, 40).
void SquareBoxes(std::list<PlateResult>& list, int32_t frameW, int32_t frameH)
{
    for (PlateResult& rec : list) {
        const float side = static_cast<float>(rec.w > rec.h ? rec.w : rec.h);
        int32_t x = SvpTruncToS32(rec.x + (rec.w - static_cast<double>(side)) / 2.0);
        int32_t y = SvpTruncToS32(rec.y + (rec.h - static_cast<double>(side)) / 2.0);
        if (x < 0) {
            x = 0;
        }
        if (y < 0) {
            y = 0;
        }
        // Comes after the clamp to 0 and may push the position below 0 again, which happens when
        // the side is longer than the frame; the last two tests rely on that sign.
        if (static_cast<double>(x) + side > frameW) {
            x = SvpTruncToS32(frameW - static_cast<double>(side));
        }
        if (static_cast<double>(y) + side > frameH) {
            y = SvpTruncToS32(frameH - static_cast<double>(side));
        }
        const int32_t s = SvpTruncToS32(side);
        // Clearing the lowest bit rounds down, for negative values too (-5 becomes -6). Position
        // and side can only shrink, so the box does not cross the right or bottom edge again.
        rec.x = static_cast<int32_t>(static_cast<uint32_t>(x) & ~1u);
        rec.y = static_cast<int32_t>(static_cast<uint32_t>(y) & ~1u);
        rec.w = static_cast<int32_t>(static_cast<uint32_t>(s) & ~1u);
        rec.h = rec.w;
        // A negative position here means the square does not fit, so this axis takes the whole
        // frame and the box stops being square. In a 200 x 100 frame, a 150 x 40 box at (10, 30)
        // has side 150: y goes from -25 to 0, then to -50, and the result is 150 x 100 at (10, 0).
        if (rec.y < 0) {
            rec.y = 0;
            rec.h = frameH;
        }
        if (rec.x < 0) {
            rec.x = 0;
            rec.w = frameW;
        }
    }
}

// Null stands for an unknown mode as well as for lack of memory. The caller owns the object, must
// call Init before DoRecog gives readings, and ends it with Destroy.
ILicensePlateRecognition* Create(ILicensePlateRecognition::LPRMode mode)
{
    if (mode != ILicensePlateRecognition::LPR_MODE_80010001 &&
        mode != ILicensePlateRecognition::LPR_MODE_80020001) {
        return nullptr;
    }
    NNIE_LicensePlateRecognition* recogniser = new (std::nothrow) NNIE_LicensePlateRecognition();
    if (recogniser == nullptr) {
        return nullptr;
    }
    recogniser->SetMode(mode);
    return recogniser;
}

// Takes the pointer by reference to null the caller's variable, so a second call with it does
// nothing. Other copies of the pointer are not changed.
void Destroy(ILicensePlateRecognition*& recogniser)
{
    if (recogniser != nullptr) {
        delete recogniser;
        recogniser = nullptr;
    }
}
