/*
 * The plate recogniser behind ILicensePlateRecognition: owns the plate
 * pipeline, the tracker, the detection and exclusion regions and the tables
 * of the report filter, and drives them per frame.
 */
#ifndef NNIE_LPR_H
#define NNIE_LPR_H

#include <cstdint>
#include <list>
#include <map>
#include <utility>
#include <vector>

#include "ILicensePlateRecognition.h"
#include "lpr_records.h"

class NNIE_SFD_LPR;
class SortTracker;

class NNIE_LicensePlateRecognition : public ILicensePlateRecognition {
public:
    static constexpr int32_t kMaxTrackers = 64;

    NNIE_LicensePlateRecognition();
    ~NNIE_LicensePlateRecognition() override;

    NNIE_LicensePlateRecognition(const NNIE_LicensePlateRecognition&) = delete;
    NNIE_LicensePlateRecognition& operator=(const NNIE_LicensePlateRecognition&) = delete;

    int32_t StartTrack(int32_t unused) override;
    int32_t ResetTrack(int32_t unused) override;
    int32_t Init(const char* testInput, int32_t unused, const char* modelDir, LPRInitParam param) override;
    LPRMode Mode() override;
    int32_t LastError() override;
    const char* AlgVersion() override;
    int32_t Reserved1() override;
    int32_t DoRecog(const Img_Frame& frame, int32_t unused, std::list<PlateResult>& out) override;
    int32_t Reserved2(int32_t unused0, int32_t unused1, int32_t unused2) override;
    int32_t Reserved3(int32_t unused) override;
    int32_t Reserved4() override;
    int32_t Reserved5(LPRReservedParam unused) override;
    int32_t Reserved6(int32_t unused) override;
    int32_t Reserved7(int32_t unused) override;
    int32_t SetDetectRegion(const RegionPolygon* region) override;
    int32_t GetDetectRegion(RegionPolygon* out) override;
    int32_t SetExcludeRegions(const ExcludeRegionSet* regions) override;
    int32_t GetExcludeRegions(ExcludeRegionSet* out) override;
    int32_t SetExtParam(int32_t value) override;
    int32_t GetPlateArea(std::list<QM_PLATEAREA_E>& out) override;
    int32_t Reserved8(int32_t unused) override;
    int32_t ComparePlate(const char* a, const char* b) override;
    int32_t PlateDistance(const char* a, const char* b) override;
    int32_t SetUserData(int32_t value) override;
    int32_t GetUserData() override;

    void SetMode(LPRMode mode) { m_mode = mode; }

    /* Returns "1.1.7", like AlgVersion. */
    const char* VersionText();

    /* Decides PlateResult.report of every reading of one frame and ages the
     * filter tables; runs once per frame that reached the pipeline. */
    void FilterReports(std::list<PlateResult>& list);

    /* Clears report when the box lies in an exclusion region, else sets it
     * to the detection-region test when a region is set; returns 0. */
    int32_t CheckRegions(PlateResult& rec);

private:
    /* Releases and deletes the pipeline and deletes the trackers, silently. */
    void ReleasePipelineAndTrackers();
    void ClearFilterTables();

    NNIE_SFD_LPR* m_pipeline;
    int32_t m_lastError;
    bool m_initialised;
    LPRMode m_mode;
    int32_t m_coreId;
    int32_t m_trackEnable[kMaxTrackers];
    SortTracker* m_trackers[kMaxTrackers];
    int32_t m_trackerNum;
    RegionPolygon m_detectRegion;
    ExcludeRegionSet m_excludeRegions;
    int32_t m_extParam;
    std::list<QM_PLATEAREA_E> m_areas;
    int32_t m_userData;
    /* Report filter: recent qualifying texts per track id, oldest first. */
    std::map<uint32_t, std::vector<char*>> m_votes;
    /* Report filter: reported track ids with their age in filter calls. */
    std::map<uint32_t, int32_t> m_reportedIds;
    /* Report filter: reported texts with their age, in report order. */
    std::vector<std::pair<char*, int32_t>> m_recentPlates;
};

/* Squares every box of the list around its centre, kept inside a frame of
 * frameW x frameH, with even coordinates and side. */
void SquareBoxes(std::list<PlateResult>& list, int32_t frameW, int32_t frameH);

#endif
