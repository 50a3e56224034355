/*
 * The plate pipeline: one frame in, one PlateResult per plate found out.
 *
 * NNIE_SFD_LPR owns three MMZ image blobs (the 1920 x 1080 frame, the plate
 * crop, the rectified 168 x 56 plate) and one net record per plate network:
 * the plate detector, the corner-point network and the character reader.
 * The loaded models are not its own: they are copies of the process-wide
 * model registry's holders, which stay loaded for the life of the process.
 *
 * The detector's prior boxes depend only on its input size and prior
 * parameters: they are made on the first frame, kept in m_sfdPriors and given
 * back with the nets by release().
 *
 * Life cycle: the owner creates the object zero-filled, writes m_area, runs
 * init() once, recognize() per frame, and release() once before deleting it.
 * A fresh object holds nothing, so release() on it gives back nothing.
 * Nothing here is locked: the registry and the corner-point stage are
 * process-wide, so no two pipelines of one process may run at once.
 */
#ifndef NNIE_SFD_LPR_H
#define NNIE_SFD_LPR_H

#include <cstdint>
#include <list>
#include <type_traits>

#include "concat_SvpSampleCom.h"
#include "lpr_records.h"
#include "ssd_software.h"

struct FaceInfo;

/* Frame size the pipeline works in. */
#define SFD_LPR_FRAME_WIDTH 1920
#define SFD_LPR_FRAME_HEIGHT 1080
/* Bytes of one frame plane in MMZ: sized for 1088 rows although the frame has 1080. */
#define SFD_LPR_FRAME_PLANE_BYTES 2088960u
/* The rectified plate the character reader reads. */
#define SFD_LPR_PLATE_WIDTH 168
#define SFD_LPR_PLATE_HEIGHT 56

/*
 * The pipeline's member block: everything one pipeline holds, in this order.
 * Its constructor zeroes the three net records, m_ocrCfg, m_area and the
 * detector's prior cache and leaves the blobs as they are (the object is
 * created zero-filled).
 */
struct SFD_LPR_PARAM {
    SFD_LPR_PARAM();

    hiSVP_BLOB_S m_frameBlob;          /* U8, 3 planes, 1920 x 1080, stride 1920 */
    hiSVP_BLOB_S m_cropBlob;           /* sized like the frame; shape set per plate */
    hiSVP_BLOB_S m_plateBlob;          /* U8, 3 planes, 168 x 56, stride 176 */
    hiSVP_NNIE_ONE_SEG_DET_S m_sfdNet; /* plate detector (SSD) */
    hiSVP_WK_PARAM_RUNONCE_S m_onetNet;/* corner-point network (run-once) */
    hiSVP_NNIE_ONE_SEG_DET_S m_ocrNet; /* character reader (YOLOv2) */
    hiSVP_NNIE_CFG_S m_ocrCfg;         /* character reader's set-up configuration */
    int32_t m_area;                    /* QM_PLATEAREA_E: 0, 3, 4 or 5; written before init() */
    SsdPriorCache m_sfdPriors;         /* the detector's prior blocks, made on the first frame; heap */
};

/*
 * The pipeline object. It is not polymorphic: the member block above is a
 * plain, non-virtual block of data laid out at the start of the object, so
 * its members are the pipeline's own (pipeline->m_area).
 */
class NNIE_SFD_LPR : public SFD_LPR_PARAM {
public:
    /* Sets the pipeline up. testImagePath may be null (no raw test frame).
     * Returns 0. -1 when modelDir is null or too long for the registry's
     * 128-byte path buffers together with the longest model file name (checked
     * before anything is taken), when an image blob cannot be allocated, or
     * when a model did not load or cannot serve its stage (no net is set up
     * on it; a model its stage refuses is given back); otherwise the
     * non-zero status of the first network set-up that fails. What was taken
     * before a failure stays until release(). */
    int32_t init(const char* testImagePath, const char* modelDir, int32_t coreId);

    /* Gives back every buffer and net that init() took and the detector's
     * prior cache; the registry's models stay loaded. */
    void release();

    /* Appends one reading per plate of the frame to out, in detection order,
     * without emptying it first. coreId is not used (each net keeps the core
     * of its set-up). Returns 0 when the frame was read. When the frame
     * cannot be converted or scaled into the detector's input, or the
     * detector's run fails, nothing is appended and the failing status is
     * returned. A plate whose crop, corner-point run or character run fails
     * gives no reading; the other plates are read, and *plateStatus (when
     * given) receives the first such failure's status, else 0. */
    int32_t recognize(const Img_Frame* frame, int32_t coreId, std::list<PlateResult>* out,
                      int32_t* plateStatus = nullptr);
};

/* The pipeline adds nothing to its member block: no data, no virtual table.
 * Its members therefore start at offset 0 in the block's order, and
 * value-initialising the object (new (mem) NNIE_SFD_LPR()) zero-fills every
 * byte before the block's constructor runs, so the blobs that constructor
 * leaves alone start out zero. */
static_assert(std::is_standard_layout<NNIE_SFD_LPR>::value, "the pipeline is a plain block of data");
static_assert(!std::is_polymorphic<NNIE_SFD_LPR>::value, "the pipeline has no virtual functions");
static_assert(sizeof(NNIE_SFD_LPR) == sizeof(SFD_LPR_PARAM), "the pipeline adds no members to its block");

/* Maps a detection from the 460 x 350 detector space to frame pixels and
 * enlarges it in place (x1, y1, x2, y2 only); the result lies inside the
 * frameWidth x frameHeight frame with even corners. */
void expand_plate_box(FaceInfo& box, int32_t frameWidth, int32_t frameHeight);

/* Reads a raw planar U8 file (per channel, per row, u32Width bytes) into the
 * allocated blob, row after row at the blob's stride. 0, or -1 when the file
 * cannot be opened or is short. */
HI_S32 read_raw_image_to_blob(const HI_CHAR* pchPath, hiSVP_BLOB_S* pstBlob);

#endif /* NNIE_SFD_LPR_H */
