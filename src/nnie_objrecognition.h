/*
 * The person-attribute recogniser behind IObjRecognition: per box it
 * converts the frame, cuts the box out, scales it into the network's
 * 224 x 224 input, runs the person network on the NNIE, decides nine
 * attributes from the network's outputs and votes the upper and lower
 * clothing colours over the network input.
 */
#ifndef NNIE_OBJRECOGNITION_H
#define NNIE_OBJRECOGNITION_H

#include <cstdint>
#include <map>
#include <vector>

#include "IObjRecognition.h"
#include "SvpSampleNetCom.h"
#include "nnie_model.h"
#include "plate_color.h" /* RGB, HSV, RGB2HSV */

/* File name of the person model inside the model directory. */
#define OBJRECOG_MODEL_NAME "person_resnet-18_inst_224x224_3519a.wk"
/* Version text of AlgVersion and SDKVersion. */
#define OBJRECOG_VERSION "1.0.4"
/* Outputs the attribute decision reads (0 .. 24). */
#define OBJRECOG_MIN_OUTPUTS 25
/* Status of a box outside the frame or with an empty even width or height. */
#define OBJRECOG_ERR_BAD_BOX ERR_SVP_BAD_ARG

/* Clothing colour table: rows are colour codes 1..10 (black, grey, white,
 * red, orange, yellow, green, blue, cyan, purple), six inclusive bounds each:
 * hmin, hmax, smin, smax, vmin, vmax. */
#define OBJRECOG_COLOR_ROWS 10
typedef int32_t ColourHsvTable[OBJRECOG_COLOR_ROWS][6];
extern const ColourHsvTable colour_hsv_table;

/* Result of a colour vote: winning code and its share in percent per band. */
struct ColourVote {
    int32_t upper_code;
    int32_t upper_share;
    int32_t lower_code;
    int32_t lower_share;
};

/* Colour code 1..10 of the first table row the pixel lies in; a hue of
 * 156..180 with the red row's saturation and value is red (4); else 0. */
int32_t judge_color_son(HSV pixel, const ColourHsvTable& table);

/* Votes over every fourth pixel of every fourth row of an upper band
 * (rows yStart .. h/2) and a lower band (rows h/2 .. h - yStart), columns
 * xMargin .. w - xMargin, of a U8 blob with planes blue, green, red. The
 * lowest code wins a tie. A margin that would reach outside the blob (xMargin
 * above the width, yStart above the height, taken unsigned) scans nothing. */
ColourVote VoteColor(const hiSVP_BLOB_S* blob, const ColourHsvTable& table, int32_t xMargin, int32_t yStart);

/* One NNIE forward of net on core, polled to completion; 0 or the failing status. */
int32_t SvpSampleCnnClassificationForword(SVP_NNIE_ONE_SEG_DET_S* net, SVP_NNIE_ID_E core);

/* Reads a raw planar image (u32Chn planes of u32Height rows of u32Width
 * bytes) into blob at its geometry; each short row is reported and skipped. */
void readImage2Blob(const char* path, hiSVP_BLOB_S* blob);

/* ---- records of the per-track person path ---- */

struct IdInfo {
    uint32_t track_id;
    int32_t age; /* -1 after a call that showed the track */
};

/* A person's result on the per-track path: the layout of RecogResult. */
struct PersonAttRecog : RecogResult {
};
static_assert(sizeof(PersonAttRecog) == 624, "PersonAttRecog has RecogResult's layout");

/* The stored results of one track. */
struct PersonInfo {
    std::vector<PersonAttRecog> records; /* at most 11 kept */
    int32_t count = 0;                   /* number of recognitions */
};

/* Output of VoteAtrribute; nothing writes it. */
struct PersonResult {
    PersonAttRecog summary;
};

class NNIE_ObjRecognition : public IObjRecognition {
public:
    explicit NNIE_ObjRecognition(RecogMode mode);
    ~NNIE_ObjRecognition() override;

    NNIE_ObjRecognition(const NNIE_ObjRecognition&) = delete;
    NNIE_ObjRecognition& operator=(const NNIE_ObjRecognition&) = delete;

    int32_t Init(const char* a, const char* b, const char* modelDir, int32_t width, int32_t height) override;
    RecogMode Mode() const override;
    const char* AlgVersion() const override;
    const char* SDKVersion() const override;
    int32_t LastError() const override;
    int32_t SetNNIECoreID(int32_t id) override;
    int32_t GetNNIECoreID() override;
    int32_t GetNNIECoreNumber() const override;
    int32_t DoRecog(const Img_Frame& frame, ImageResult& image, VideoRecogResult& video) override;
    int32_t DoRecog(const Img_Frame& frame, DetResult& det, RecogResult& result) override;
    int32_t DoRecog(char* path, RecogResult& result) override;

    /* The first element of image.items into result (untouched when there is none). */
    int32_t DoRecog(const Img_Frame& frame, ImageResult& image, RecogResult& result);
    /* Recognises at most one listed track per call, in turn; keeps up to 11
     * results per track. video is not touched. */
    int32_t DoPersonRecog(const Img_Frame& frame, ImageResult& image, VideoRecogResult& video);

    /* The nine attribute pairs from the network's output vector; always 0. */
    int32_t GetResult(RecogResult& result);
    int32_t GetPersonResult(PersonAttRecog& record);
    /* Upper and lower clothing colours of the vote over blob. */
    void judge_color(hiSVP_BLOB_S* blob, int32_t xMargin, int32_t yStart, RecogResult& result);
    void judge_color(hiSVP_BLOB_S* blob, int32_t xMargin, int32_t yStart, PersonAttRecog& record);
    /* No effect: the track's records are not combined. */
    void VoteAtrribute(PersonInfo info, PersonResult& out);

    /* Path of the person model file, written by every Init. */
    static char path_recog[256];
    /* The one loaded person model of the process, or null. */
    static NNIE_MODEL* pNNIE_MODEL_RECOG;

private:
    friend struct ObjRecogTestAccess;

    /* Gives back the blobs, net buffers and this recogniser's hold on the
     * shared model; the last recogniser holding it unloads and frees it. */
    void Release();
    bool BoxFits(const DetResult& det) const;
    /* Steps up to the forward of one box: copies track id and box into out,
     * converts, crops, scales and runs the network. */
    int32_t ForwardBox(const Img_Frame& frame, const DetResult& det, RecogResult& out, int line);
    /* The forward of what is in the network input, with the failure line. */
    int32_t Forward(int line);
    void WriteColours(hiSVP_BLOB_S* blob, int32_t xMargin, int32_t yStart, RecogResult& result);

    const char* m_modelName;
    int32_t m_lastError;
    RecogMode m_mode;
    hiSVP_BLOB_S m_frameBlob;
    hiSVP_BLOB_S m_cropBlob;
    int32_t m_attrThreshold;
    int32_t m_colorThreshold;
    int32_t m_hallwayMode;
    int32_t m_coreId;
    SVP_NNIE_ONE_SEG_DET_S m_net;
    SVP_NNIE_CFG_S m_netCfg;
    int32_t m_ageLimit;
    std::vector<IdInfo> m_idList;
    std::map<uint32_t, PersonInfo> m_personMap;

    bool m_initialised;  /* the last Init returned 0 */
    bool m_holdsModel;   /* m_net carries copies of the shared model's records */
    bool m_initCalled;   /* Init ran before: a repeated Init releases first */
    int32_t m_frameWidth;
    int32_t m_frameHeight;

    /* Recognisers whose net records carry copies of the shared model. */
    static int s_modelUsers;
};

#endif
