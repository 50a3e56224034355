/*
 * Host interface of the plate library liblprnnie.
 *
 * The host creates a recogniser with Create, initialises it once with Init,
 * hands it frames with DoRecog and releases it with Destroy. Everything but
 * Create and Destroy goes through the virtual operations below; their order
 * is the binary contract with a separately built host and must not change
 * (the destructor takes two virtual-table entries, so Init is entry 5 and
 * GetUserData entry 27, counting from 1).
 */
#ifndef I_LICENSE_PLATE_RECOGNITION_H
#define I_LICENSE_PLATE_RECOGNITION_H

#include <cstdint>
#include <list>

#include "lpr_records.h"

#define LPR_EXPORT __attribute__((visibility("default")))

/* Argument of Reserved5; its contents are not read. */
struct LPRReservedParam {
    int32_t words[4];
};

class LPR_EXPORT ILicensePlateRecognition {
public:
    /* Mode codes accepted by Create. Any 32-bit value may be passed. */
    enum LPRMode : uint32_t {
        LPR_MODE_80010001 = 0x80010001u,
        LPR_MODE_80020001 = 0x80020001u,
    };

    virtual int32_t StartTrack(int32_t unused) = 0;
    /* Drops all tracks; -1 before Init. */
    virtual int32_t ResetTrack(int32_t unused) = 0;
    virtual ~ILicensePlateRecognition() = 0;
    /* testInput: optional raw test image (may be null); modelDir: directory
     * of the model files. Returns 0 or ERR_ALLOC_FAILED. */
    virtual int32_t Init(const char* testInput, int32_t unused, const char* modelDir, LPRInitParam param) = 0;
    virtual LPRMode Mode() = 0;
    virtual int32_t LastError() = 0;
    virtual const char* AlgVersion() = 0;
    virtual int32_t Reserved1() = 0;
    /* Clears out and fills it with the frame's readings; returns their
     * number. Readings with report 1 are the ones to report. */
    virtual int32_t DoRecog(const Img_Frame& frame, int32_t unused, std::list<PlateResult>& out) = 0;
    virtual int32_t Reserved2(int32_t unused0, int32_t unused1, int32_t unused2) = 0;
    virtual int32_t Reserved3(int32_t unused) = 0;
    virtual int32_t Reserved4() = 0;
    virtual int32_t Reserved5(LPRReservedParam unused) = 0;
    virtual int32_t Reserved6(int32_t unused) = 0;
    virtual int32_t Reserved7(int32_t unused) = 0;
    /* Region coordinates are passed in 1/10000 of the frame width (x) and
     * height (y) and returned in pixels of the 1920 x 1080 frame. */
    virtual int32_t SetDetectRegion(const RegionPolygon* region) = 0;
    virtual int32_t GetDetectRegion(RegionPolygon* out) = 0;
    virtual int32_t SetExcludeRegions(const ExcludeRegionSet* regions) = 0;
    virtual int32_t GetExcludeRegions(ExcludeRegionSet* out) = 0;
    virtual int32_t SetExtParam(int32_t value) = 0;
    virtual int32_t GetPlateArea(std::list<QM_PLATEAREA_E>& out) = 0;
    virtual int32_t Reserved8(int32_t unused) = 0;
    virtual int32_t ComparePlate(const char* a, const char* b) = 0;
    /* Edit distance of two UTF-8 plate texts, in characters. */
    virtual int32_t PlateDistance(const char* a, const char* b) = 0;
    virtual int32_t SetUserData(int32_t value) = 0;
    virtual int32_t GetUserData() = 0;
};

/* Returns a new recogniser for 0x80010001 or 0x80020001, else null. */
LPR_EXPORT ILicensePlateRecognition* Create(ILicensePlateRecognition::LPRMode mode);
/* Deletes a non-null recogniser and sets the pointer to null. */
LPR_EXPORT void Destroy(ILicensePlateRecognition*& recogniser);

#endif
