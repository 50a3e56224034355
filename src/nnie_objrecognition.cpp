/*
 * The person-attribute recogniser: set-up of its blobs and net on the
 * process-wide person model, the road of one box, the attribute decision
 * and the clothing colour vote, and the per-track person path.
 */
#include "nnie_objrecognition.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>
#include "svp_convert.h"

namespace {

// One box of a video frame becomes attribute values and clothing colours: the frame is converted
// to planes, the box is cropped and scaled into the net's input, the network runs, and its integer
// outputs and the pixels of that same input are decoded. Init has to succeed first; it builds the
// blobs and the net on a model that the recognisers of the process share and count under
// getClass_mutex0, and Release gives them back. A recogniser reuses its own frame, crop and net
// blobs for each run without locking them, so calls on one object must not overlap. The person
// path adds a waiting list of tracks and runs the same steps for at most one of them per call.
const char kSrcFile[] = "src/nnie_objrecognition";

/* Lines named in the forward failure messages, per calling operation. */
const int kLineBoxRecog = 538;
const int kLineImageRecog = 297;
const int kLineFileRecog = 642;
const int kLineFirstItemRecog = 420;
const int kLinePersonRecog = 858;
const int kLineForward = 196;
const int kLineQuery = 204;

/* The model path buffer is written with this limit: 249 characters and the NUL. */
const int kModelPathLimit = 250;

/* Records kept per track on the person path. */
const size_t kMaxPersonRecords = 11;

/* Holds getClass_mutex0 for the scope: released on every path out. */
class ClassLock {
public:
    ClassLock() { pthread_mutex_lock(&getClass_mutex0); }
    ~ClassLock() { pthread_mutex_unlock(&getClass_mutex0); }
    // A copy would unlock the mutex a second time when it is destroyed, so copying is ruled out.
    ClassLock(const ClassLock&) = delete;
    ClassLock& operator=(const ClassLock&) = delete;
};

/* U8, three planes, width x height, stride rounded up to 16; memory of
 * stride x 3 x height bytes from block "ai_mem0". A size that does not fit
 * 32 bits is refused before any allocation. */
bool AllocImageBlob(hiSVP_BLOB_S* blob, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) {
        return false;
    }
    // For 100 x 50 pixels the stride is 112 and the size 112 x 3 x 50 = 16800 bytes.
    const HI_U32 stride =
        SvpSampleAlign(static_cast<HI_U32>(width) * SvpSampleGetInputTypeSize(SVP_BLOB_TYPE_U8), SVP_SAMPLE_ALIGN16);
    // Computed in 64 bits so that a product beyond 32 bits is seen by the next test instead of
    // wrapping to a small allocation.
    const uint64_t size = static_cast<uint64_t>(stride) * 3u * 1u * static_cast<uint64_t>(height);
    if (stride < static_cast<HI_U32>(width) || size > UINT32_MAX) {
        return false;
    }
    blob->enType = SVP_BLOB_TYPE_U8;
    blob->u32Num = 1;
    blob->u32Chn = 3;
    blob->u32Width = static_cast<HI_U32>(width);
    blob->u32Height = static_cast<HI_U32>(height);
    blob->u32Stride = stride;
    HI_U64 phy = 0;
    HI_VOID* vir = nullptr;
    // The geometry fields are already set when this fails, while the addresses are not; callers
    // therefore zero the whole blob after a false return.
    if (SvpSampleMalloc(nullptr, nullptr, &phy, &vir, static_cast<HI_U32>(size)) != HI_SUCCESS) {
        return false;
    }
    blob->u64PhyAddr = phy;
    blob->u64VirAddr = static_cast<HI_U64>(reinterpret_cast<uintptr_t>(vir));
    return true;
}

/* Per-output logit integer part, sigmoid percentage and certainty. */
struct OutputScore {
    int32_t v;
    int32_t p;
    int32_t k;
};

// x is a fixed-point number with 12 fraction bits. For x = 8192, v is 2, the sigmoid gives 88.08,
// so p is 88 and k is 2 x 38.08 cut to 76. For x = 0 the result is v 0, p 50, k 0.
OutputScore Score(int32_t x)
{
    OutputScore o;
    // The cast cuts toward zero, so an x from -4095 to 4095 gives v = 0 and counts as non-negative
    // in the decisions below.
    o.v = static_cast<int32_t>(static_cast<double>(x) * (1.0 / 4096.0));
    const double s = 100.0 / (1.0 + exp(-static_cast<double>(o.v)));
    o.p = static_cast<int32_t>(s);
    // Certainty is the distance from 50 percent stretched to 0..100, on whichever side the output
    // lies: v = -1 gives 26.89 percent and k = 46, the same k as v = 1.
    o.k = o.v >= 0 ? static_cast<int32_t>(2.0 * (s - 50.0)) : static_cast<int32_t>(2.0 * (50.0 - s));
    return o;
}

/* The attribute decision over the scores of outputs 0 .. 24. */
class AttributeDecision {
public:
    // Keeps only the pointer, so the score array has to outlive this object; GetResult holds both
    // on its stack.
    AttributeDecision(const OutputScore* scores, int32_t threshold) : m_s(scores), m_t(threshold) {}

    // A negative output gives the negative value without any threshold test; only the positive
    // side can end undecided. With threshold 60, v = 1 has p = 73 and is decided, while v = 0 has
    // p = 50 and gives (0, 100).
    RecogPair Single(int o, int32_t positive, int32_t negative) const
    {
        const OutputScore& s = m_s[o];
        if (s.v < 0) {
            return {negative, s.k};
        }
        if (s.p >= m_t) {
            return {positive, s.k};
        }
        return {0, Undecided(s)};
    }

    /* The first non-negative output of the chain decides; all negative: (0, 100). */
    RecogPair Chain(std::initializer_list<std::pair<int, int32_t>> chain) const
    {
        for (const auto& link : chain) {
            const OutputScore& s = m_s[link.first];
            if (s.v < 0) {
                continue;
            }
            if (s.p >= m_t) {
                return {link.second, s.k};
            }
            // The chain stops here even though the output is below the threshold; later links are
            // not tried. For the chain 4, 5, 6 with v = -1, 0 and 3, output 5 ends it as undecided
            // and output 6 has no say.
            return {0, Undecided(s)};
        }
        return {0, 100};
    }

private:
    // Tells how far p falls short of the threshold, as a share of the span from 50 to the
    // threshold: threshold 60 and p = 50 give 10 x 100 / 10 = 100. Callers come here only with p
    // below the threshold. A threshold of 50 would divide by zero and gives 100 instead.
    int32_t Undecided(const OutputScore& s) const
    {
        const int32_t den = m_t - 50;
        return den != 0 ? (m_t - s.p) * 100 / den : 100;
    }

    const OutputScore* m_s;
    int32_t m_t;
};

/* Colour of one band: the lowest code with the largest count, share of all votes. */
void BandResult(const int32_t* counts, int32_t* code, int32_t* share)
{
    int32_t best = 0;
    int64_t total = 0;
    // Code 0, a pixel that matched no colour, takes part both as a candidate and in the total.
    // Counts of 10 for code 0, 30 for code 1 and 20 for code 8 give code 1 with a share of 30 / 60
    // = 50.
    for (int32_t c = 0; c < 13; ++c) {
        total += counts[c];
        if (counts[c] > counts[best]) {
            best = c;
        }
    }
    // An empty band has no votes to divide by; its share of 0 then falls under the colour
    // threshold in WriteColours.
    if (total == 0) {
        *code = 0;
        *share = 0;
        return;
    }
    *code = best;
    *share = static_cast<int32_t>(static_cast<float>(counts[best]) / static_cast<float>(total) * 100.0f);
}

// A row holds the lower and upper limit of hue, then of saturation, then of value; both ends
// belong to the range.
bool InRow(const HSV& p, const int32_t* row)
{
    return static_cast<float>(row[0]) <= p.h && p.h <= static_cast<float>(row[1]) &&
           static_cast<float>(row[2]) <= p.s && p.s <= static_cast<float>(row[3]) &&
           static_cast<float>(row[4]) <= p.v && p.v <= static_cast<float>(row[5]);
}

/* Index of the red row in colour_hsv_table (code 4). */
const int kRedRow = 3;

} // namespace

// The position of a row plus one is its ObjRecogColor code, so rows can't be reordered without
// changing the codes given out. Order also settles overlaps: value 46 lies in the black row and in
// the coloured ones, and black, being first, wins.
const ColourHsvTable colour_hsv_table = {
    {0, 180, 0, 255, 0, 46},      /* 1 black */
    {0, 180, 0, 30, 46, 220},     /* 2 grey */
    {0, 180, 0, 30, 221, 255},    /* 3 white */
    {0, 10, 43, 255, 46, 255},    /* 4 red */
    {11, 25, 43, 255, 46, 255},   /* 5 orange */
    {26, 34, 43, 255, 46, 255},   /* 6 yellow */
    {35, 77, 43, 255, 46, 255},   /* 7 green */
    {100, 124, 43, 255, 46, 255}, /* 8 blue */
    {78, 99, 43, 255, 46, 255},   /* 9 cyan */
    {125, 155, 43, 255, 46, 255}, /* 10 purple */
};

char NNIE_ObjRecognition::path_recog[256] = {0};
// The process-wide model, null while none is loaded. It is created, replaced and deleted under
// getClass_mutex0, and Release deletes it when s_modelUsers falls to 0.
NNIE_MODEL* NNIE_ObjRecognition::pNNIE_MODEL_RECOG = nullptr;
int NNIE_ObjRecognition::s_modelUsers = 0;

/* ------------------------------------------------------------------ colour vote */

int32_t judge_color_son(HSV pixel, const ColourHsvTable& table)
{
    for (int i = 0; i < OBJRECOG_COLOR_ROWS; ++i) {
        if (InRow(pixel, table[i])) {
            return i + 1;
        }
    }
    // Red lies at both ends of the hue circle, and the table row covers only 0..10. The upper end,
    // 156..180, is tested here with the saturation and value limits of that row.
    const int32_t* red = table[kRedRow];
    if (156.0f <= pixel.h && pixel.h <= 180.0f && static_cast<float>(red[2]) <= pixel.s &&
        pixel.s <= static_cast<float>(red[3]) && static_cast<float>(red[4]) <= pixel.v &&
        pixel.v <= static_cast<float>(red[5])) {
        return kRedRow + 1;
    }
    return 0;
}

// Counts colour codes on every fourth pixel of every fourth row, separately above and below the
// middle of the blob. A 224 x 224 blob with both margins 56 samples columns 56..164 and rows
// 56..108 for the upper band and 112..164 for the lower, 28 x 14 = 392 votes each.
ColourVote VoteColor(const hiSVP_BLOB_S* blob, const ColourHsvTable& table, int32_t xMargin, int32_t yStart)
{
    int32_t upper[13] = {0};
    int32_t lower[13] = {0};
    ColourVote out = {0, 0, 0, 0};
    if (blob == nullptr || blob->u64VirAddr == 0) {
        return out;
    }
    const uint32_t w = blob->u32Width;
    const uint32_t h = blob->u32Height;
    const uint32_t stride = blob->u32Stride;
    const uint32_t xm = static_cast<uint32_t>(xMargin);
    const uint32_t ys = static_cast<uint32_t>(yStart);
    const uint8_t* data = static_cast<const uint8_t*>(SvpAddrToPtr(blob->u64VirAddr));
    const uint64_t plane = static_cast<uint64_t>(h) * stride;

    /* Band ends taken unsigned would wrap past the blob for margins beyond it. */
    const bool fits = xm <= w && ys <= h;
    auto vote = [&](uint32_t yBegin, uint32_t yEnd, int32_t* counts) {
        for (uint32_t y = yBegin; y < yEnd; y += 4) {
            for (uint32_t x = xm; x < w - xm; x += 4) {
                const uint64_t at = static_cast<uint64_t>(y) * stride + x;
                // The planes lie in the order blue, green, red, so the red byte comes from the
                // third plane.
                const RGB rgb = {data[2 * plane + at], data[plane + at], data[at]};
                // The table's ten rows give codes 0 to 10, which stay inside the 13 counters.
                ++counts[judge_color_son(RGB2HSV(rgb), table)];
            }
        }
    };
    if (fits) {
        vote(ys, h / 2, upper);
        vote(h / 2, h - ys, lower);
    }
    BandResult(upper, &out.upper_code, &out.upper_share);
    BandResult(lower, &out.lower_code, &out.lower_share);
    return out;
}

/* ------------------------------------------------------------------ network run */

int32_t SvpSampleCnnClassificationForword(SVP_NNIE_ONE_SEG_DET_S* net, SVP_NNIE_ID_E core)
{
    if (net == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    net->stForwardCtrl.enNnieId = core;
    SVP_NNIE_HANDLE handle = 0;
    HI_S32 ret = HI_MPI_SVP_NNIE_Forward(&handle, net->astSrc, &net->stModel, net->astDst, &net->stForwardCtrl,
                                         HI_TRUE);
    if (ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, kLineForward, true, "Error(%#x): CNN_Forward failed!", ret);
        return ret;
    }
    HI_BOOL finished = HI_FALSE;
    // A busy status means the task is still running and is asked for again after a short sleep;
    // any other status ends the wait and becomes the result.
    while ((ret = HI_MPI_SVP_NNIE_Query(core, handle, &finished, HI_TRUE)) == ERR_NNIE_BUSY) {
        usleep(1);
    }
    if (ret != HI_SUCCESS) {
        SvpSampleLogError(kSrcFile, kLineQuery, true, "Error(%#x): query failed!", ret);
    }
    return ret;
}

// The file holds the planes one after the other, with u32Width bytes per row and no stride
// padding. Failures are only printed: after a short read the loop goes on, and the bytes not read
// keep their former contents.
void readImage2Blob(const char* path, hiSVP_BLOB_S* blob)
{
    FILE* fp = SvpSampleOpenFile(path, "rb");
    if (fp == nullptr) {
        printf("open file(%s) failed!\n", path != nullptr ? path : "(null)");
        return;
    }
    if (blob != nullptr && blob->u64VirAddr != 0) {
        uint8_t* data = static_cast<uint8_t*>(SvpAddrToPtr(blob->u64VirAddr));
        const uint64_t plane = static_cast<uint64_t>(blob->u32Stride) * blob->u32Height;
        for (uint32_t c = 0; c < blob->u32Chn; ++c) {
            for (uint32_t y = 0; y < blob->u32Height; ++y) {
                uint8_t* row = data + c * plane + static_cast<uint64_t>(y) * blob->u32Stride;
                if (fread(row, 1, blob->u32Width, fp) != blob->u32Width) {
                    printf("fread failed, (n,c,h)=(%d,%d,%d)!\n", 0, c, y);
                }
            }
        }
    }
    SvpSampleCloseFile(fp);
}

/* ------------------------------------------------------------------ life cycle */

NNIE_ObjRecognition::NNIE_ObjRecognition(RecogMode mode)
    : m_modelName(OBJRECOG_MODEL_NAME),
      m_lastError(0),
      m_mode(mode),
      m_frameBlob(),
      m_cropBlob(),
      m_attrThreshold(60),
      m_colorThreshold(40),
      m_hallwayMode(0),
      m_coreId(0),
      m_net(),
      m_netCfg(),
      m_ageLimit(5),
      m_initialised(false),
      m_holdsModel(false),
      m_initCalled(false),
      m_frameWidth(0),
      m_frameHeight(0)
{
    // Zeroed blobs and net let the destructor run Release on an object that was never initialised.
    memset(&m_frameBlob, 0, sizeof(m_frameBlob));
    memset(&m_cropBlob, 0, sizeof(m_cropBlob));
    memset(&m_net, 0, sizeof(m_net));
    memset(&m_netCfg, 0, sizeof(m_netCfg));
}

NNIE_ObjRecognition::~NNIE_ObjRecognition()
{
    Release();
}

void NNIE_ObjRecognition::Release()
{
    /* The count and the unload are one step under the lock Init holds while it
     * publishes and counts the model: a Destroy racing an Init in another
     * thread neither unloads a model just handed out nor leaves one behind. */
    ClassLock lock;
    /* The net's copies of the shared model unload it and free its image in the
     * tear-down: only the last recogniser holding the model lets them. */
    const bool lastUser = m_holdsModel && s_modelUsers == 1;
    if (lastUser || !m_holdsModel) {
        SvpSampleOneSegDetCnnDeinit(&m_net);
    } else {
        // Other recognisers still use the model, so only this net's own buffers go. Zeroing the
        // net afterwards drops its copies of the model, which a later tear-down would otherwise
        // unload under the others.
        SvpSampleOneSegDetCnnFreeBuffers(&m_net);
        memset(&m_net, 0, sizeof(m_net));
    }
    if (m_holdsModel) {
        --s_modelUsers;
        m_holdsModel = false;
        // The holder goes only after the net tear-down above, and the null pointer makes the next
        // Init load the model afresh.
        if (s_modelUsers == 0 && pNNIE_MODEL_RECOG != nullptr) {
            delete pNNIE_MODEL_RECOG;
            pNNIE_MODEL_RECOG = nullptr;
        }
    }
    SvpSampleFreeBlob(&m_frameBlob);
    SvpSampleFreeBlob(&m_cropBlob);
    m_initialised = false;
}

// Takes the frame blob, the model, the net and the crop blob in that order. A failure leaves what
// was already taken in the members, where Release gives it back on the next Init or in the
// destructor; until an Init succeeds, DoRecog refuses to run.
int32_t NNIE_ObjRecognition::Init(const char* a, const char* b, const char* modelDir, int32_t width, int32_t height)
{
    (void)a;
    (void)b;
    /* A repeated Init starts from nothing: what an earlier one took is given back. */
    if (m_initCalled) {
        Release();
    }
    m_initCalled = true;

    /* The model path is "%s/%s" of the directory and the file name in a buffer
     * that keeps 249 characters: a longer one would be cut and another file
     * opened, so it is refused before anything is taken. */
    const char* dir = modelDir != nullptr ? modelDir : "";
    char path[256];
    memset(path, 0, sizeof(path));
    const int pathLen = snprintf(path, kModelPathLimit, "%s/%s", dir, m_modelName);
    // snprintf returns the length the whole path would have had, so 249 characters pass and 250
    // are refused.
    if (pathLen < 0 || pathLen >= kModelPathLimit) {
        printf("[wk model]loading %s\n", path);
        printf("---model path too long (%d characters, at most %d), not loaded: %s/%s\n", pathLen,
               kModelPathLimit - 1, dir, m_modelName);
        m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
        return OBJRECOG_ERR_ALLOC_FAILED;
    }

    if (!AllocImageBlob(&m_frameBlob, width, height)) {
        // AllocImageBlob may have filled in the geometry before the memory request failed; zeroing
        // leaves Release an empty blob.
        memset(&m_frameBlob, 0, sizeof(m_frameBlob));
        printf("---malloc RawBlob mmz faild...\n");
        m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
        return OBJRECOG_ERR_ALLOC_FAILED;
    }
    m_frameWidth = width;
    m_frameHeight = height;

    m_netCfg.u32MaxInputNum = 10;
    m_netCfg.u32MaxRoiNum = 0;
    printf("[wk model]loading %s\n", path);

    {
        ClassLock lock;
        /* Filled under the lock: another thread's Init would otherwise change
         * the path while this one loads from it. */
        memcpy(path_recog, path, strlen(path) + 1);
        // A model that is already loaded is reused, whatever directory this call names; the path
        // counts only for the Init that loads.
        if (pNNIE_MODEL_RECOG == nullptr) {
            NNIE_MODEL* holder = new (std::nothrow) NNIE_MODEL();
            if (holder == nullptr) {
                m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
                return OBJRECOG_ERR_ALLOC_FAILED;
            }
            pNNIE_MODEL_RECOG = holder;
            holder->init(path_recog, m_hallwayMode);
            if (!holder->loaded()) {
                /* Not kept: no net is set up on it, and the next Init loads again. */
                delete holder;
                pNNIE_MODEL_RECOG = nullptr;
                m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
                return OBJRECOG_ERR_ALLOC_FAILED;
            }
        }
        m_net.stModel = pNNIE_MODEL_RECOG->model.stModel;
        m_net.stModelImage = pNNIE_MODEL_RECOG->model.stModelImage;
        // Marks that this object owes one decrement. It is set together with the count, so the
        // failures below still have their share of the model returned by Release.
        m_holdsModel = true;
        ++s_modelUsers;
    }

    if (SvpSampleOneSegDetCnnInit_step2(&m_netCfg, &m_net, static_cast<SVP_NNIE_ID_E>(m_coreId),
                                        SVP_SAMPLE_DET_UNKNOWN) != HI_SUCCESS) {
        printf("SvpSampleOneSegDetCnnInitMem_step2 failed\n");
        m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
        return OBJRECOG_ERR_ALLOC_FAILED;
    }
    /* The road scales a three-plane 8-bit crop into input 0, the only input
     * it fills, and reads 25 values from output 0, the only output it reads:
     * a model with other node counts or without them cannot serve it. */
    const hiSVP_NNIE_SEG_S& seg = m_net.stModel.astSeg[0];
    const hiSVP_BLOB_S& in = m_net.astSrc[0];
    const hiSVP_BLOB_S& out = m_net.astDst[0];
    if (seg.u16SrcNum != 1 || seg.u16DstNum != 1) {
        printf("model file(%s) cannot serve the person network: it needs 1 source node and 1 destination node; "
               "found %u source node(s) and %u destination node(s)\n",
               path_recog, static_cast<unsigned>(seg.u16SrcNum), static_cast<unsigned>(seg.u16DstNum));
        m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
        return OBJRECOG_ERR_ALLOC_FAILED;
    }
    if (in.enType != SVP_BLOB_TYPE_U8 || in.u32Chn != 3 ||
        (out.enType != SVP_BLOB_TYPE_S32 && out.enType != SVP_BLOB_TYPE_VEC_S32) ||
        out.u32Width < OBJRECOG_MIN_OUTPUTS) {
        m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
        return OBJRECOG_ERR_ALLOC_FAILED;
    }

    // The crop blob gets the memory of a whole frame, so each box that passes BoxFits fits into
    // it; ForwardBox changes only its width, height and stride and does not allocate.
    if (!AllocImageBlob(&m_cropBlob, width, height)) {
        memset(&m_cropBlob, 0, sizeof(m_cropBlob));
        printf("---malloc subBlob mmz faild...\n");
        m_lastError = OBJRECOG_ERR_ALLOC_FAILED;
        return OBJRECOG_ERR_ALLOC_FAILED;
    }
    // Set last, so that a DoRecog that finds it true has all blobs and a checked net.
    m_initialised = true;
    return 0;
}

/* ------------------------------------------------------------------ trivial operations */

IObjRecognition::RecogMode NNIE_ObjRecognition::Mode() const
{
    return m_mode;
}

const char* NNIE_ObjRecognition::AlgVersion() const
{
    return OBJRECOG_VERSION;
}

const char* NNIE_ObjRecognition::SDKVersion() const
{
    return OBJRECOG_VERSION;
}

int32_t NNIE_ObjRecognition::LastError() const
{
    // Holds the code of the latest failed Init, or 0 if none failed. The recognition calls return
    // their status without storing it here.
    return m_lastError;
}

int32_t NNIE_ObjRecognition::SetNNIECoreID(int32_t id)
{
    (void)id;
    // The id passed in is ignored: core 0 is kept and success reported.
    m_coreId = 0;
    return 0;
}

int32_t NNIE_ObjRecognition::GetNNIECoreID()
{
    return m_coreId;
}

int32_t NNIE_ObjRecognition::GetNNIECoreNumber() const
{
    return 1;
}

/* ------------------------------------------------------------------ per-box recognition */

bool NNIE_ObjRecognition::BoxFits(const DetResult& det) const
{
    const int64_t x = det.x;
    const int64_t y = det.y;
    // Crops use even sizes, so a side of 1 rounds down to 0 and is refused, while 101 becomes 100.
    // The sums below are in 64 bits because x + w can exceed 32 bits for wild host values.
    const int64_t evenW = det.w & ~1;
    const int64_t evenH = det.h & ~1;
    return x >= 0 && y >= 0 && evenW > 0 && evenH > 0 && x + det.w <= m_frameWidth && y + det.h <= m_frameHeight;
}

int32_t NNIE_ObjRecognition::Forward(int line)
{
    const int32_t status = SvpSampleCnnClassificationForword(&m_net, static_cast<SVP_NNIE_ID_E>(m_coreId));
    if (status != 0) {
        SvpSampleLogError(kSrcFile, line, true, "Error(%#x): Total Forward failed!", status);
    }
    return status;
}

// Leaves the scaled box in astSrc[0] and the raw outputs in astDst[0], where GetResult and the
// colour vote pick them up. The first failing step returns its status and the later ones don't
// run.
int32_t NNIE_ObjRecognition::ForwardBox(const Img_Frame& frame, const DetResult& det, RecogResult& out, int line)
{
    // Written before any check, so the caller can tell which box a failed result belongs to.
    out.track_id = det.track_id;
    out.box[0] = det.x;
    out.box[1] = det.y;
    out.box[2] = det.w;
    out.box[3] = det.h;
    out.box[4] = det.host_word;

    /* The box must lie inside the frame: the crop reads nothing outside it. */
    if (!BoxFits(det)) {
        return OBJRECOG_ERR_BAD_BOX;
    }
    int32_t status = yuv2rgb3(&frame, &m_frameBlob);
    if (status != 0) {
        return status;
    }
    const HI_U32 cropW = static_cast<HI_U32>(det.w) & ~1u;
    const HI_U32 cropH = static_cast<HI_U32>(det.h) & ~1u;
    m_cropBlob.u32Width = cropW;
    m_cropBlob.u32Height = cropH;
    m_cropBlob.u32Stride = SvpSampleAlign(SvpSampleGetInputTypeSize(m_cropBlob.enType) * cropW, SVP_SAMPLE_ALIGN16);
    // Rounding x and y down keeps the crop inside the frame: x = 5 with w = 101 becomes columns 4
    // to 103 of a box that reached 105.
    const uint32_t rect[4] = {static_cast<uint32_t>(det.x) & ~1u, static_cast<uint32_t>(det.y) & ~1u, cropW, cropH};
    status = crop_from_blob(&m_frameBlob, &m_cropBlob, rect);
    if (status != 0) {
        return status;
    }
    status = resize_blob(&m_cropBlob, &m_net.astSrc[0]);
    if (status != 0) {
        return status;
    }
    return Forward(line);
}

void NNIE_ObjRecognition::WriteColours(hiSVP_BLOB_S* blob, int32_t xMargin, int32_t yStart, RecogResult& result)
{
    // A share under the threshold turns into code 0 with the remainder as confidence. With the
    // threshold of 40, a share of 35 gives (0, 65) and a share of 40 keeps its code; an empty band
    // gives (0, 100).
    const ColourVote vote = VoteColor(blob, colour_hsv_table, xMargin, yStart);
    if (vote.upper_share < m_colorThreshold) {
        result.upper_color = {0, 100 - vote.upper_share};
    } else {
        result.upper_color = {vote.upper_code, vote.upper_share};
    }
    if (vote.lower_share < m_colorThreshold) {
        result.lower_color = {0, 100 - vote.lower_share};
    } else {
        result.lower_color = {vote.lower_code, vote.lower_share};
    }
}

void NNIE_ObjRecognition::judge_color(hiSVP_BLOB_S* blob, int32_t xMargin, int32_t yStart, RecogResult& result)
{
    WriteColours(blob, xMargin, yStart, result);
}

void NNIE_ObjRecognition::judge_color(hiSVP_BLOB_S* blob, int32_t xMargin, int32_t yStart, PersonAttRecog& record)
{
    WriteColours(blob, xMargin, yStart, record);
}

namespace {

/* The colour vote on the net's input: margin a quarter of its width, from a
 * quarter of its height down. */
template <class Rec>
void JudgeInputColour(NNIE_ObjRecognition& recog, hiSVP_BLOB_S* in, Rec& rec)
{
    recog.judge_color(in, static_cast<int32_t>(in->u32Width / 4), static_cast<int32_t>(in->u32Height / 4), rec);
}

} // namespace

int32_t NNIE_ObjRecognition::GetResult(RecogResult& result)
{
    const hiSVP_BLOB_S& out = m_net.astDst[0];
    OutputScore scores[OBJRECOG_MIN_OUTPUTS];
    for (int i = 0; i < OBJRECOG_MIN_OUTPUTS; ++i) {
        // Outputs that are not read below count as x = 0, which leaves the attributes built on
        // them undecided.
        scores[i] = Score(0);
    }
    /* Only outputs the model has are read; Init refuses a model with fewer than 25. */
    if (out.u64VirAddr != 0) {
        const int32_t* x = static_cast<const int32_t*>(SvpAddrToPtr(out.u64VirAddr));
        const uint32_t n = out.u32Width < OBJRECOG_MIN_OUTPUTS ? out.u32Width : OBJRECOG_MIN_OUTPUTS;
        for (uint32_t i = 0; i < n; ++i) {
            scores[i] = Score(x[i]);
        }
    }
    const AttributeDecision d(scores, m_attrThreshold);
    // The first number is the output index and the others are the values reported. In a chain the
    // order of the links is their priority: for attr2, output 22 is asked before output 23, so 23
    // counts only when 22 is negative.
    result.attr1 = d.Single(24, 2, 4);
    result.attr2 = d.Chain({{22, 2}, {23, 1}});
    result.attr3 = d.Chain({{13, 1}, {14, 2}});
    result.attr4 = d.Chain({{4, 1}, {5, 3}, {6, 2}});
    result.attr5 = d.Single(0, 2, 1);
    result.attr6 = d.Chain({{1, 6}, {2, 4}, {3, 2}});
    result.attr7 = d.Single(7, 1, 3);
    result.attr8 = d.Single(8, 1, 2);
    result.attr9 = d.Single(11, 1, 2);
    return 0;
}

int32_t NNIE_ObjRecognition::GetPersonResult(PersonAttRecog& record)
{
    // A PersonAttRecog is also a RecogResult, so the same decision fills its attribute fields.
    return GetResult(record);
}

int32_t NNIE_ObjRecognition::DoRecog(const Img_Frame& frame, DetResult& det, RecogResult& result)
{
    if (!m_initialised) {
        return OBJRECOG_ERR_NOT_INITIALISED;
    }
    // On failure the caller's result has only its track id and box updated. Attributes and colours
    // are written after a successful run, and the other bytes stay as the caller left them.
    const int32_t status = ForwardBox(frame, det, result, kLineBoxRecog);
    if (status != 0) {
        return status;
    }
    const int32_t ret = GetResult(result);
    // Votes on the scaled box still in the net's input, so it has to follow ForwardBox and come
    // before another box is loaded.
    JudgeInputColour(*this, &m_net.astSrc[0], result);
    return ret;
}

int32_t NNIE_ObjRecognition::DoRecog(const Img_Frame& frame, ImageResult& image, VideoRecogResult& video)
{
    if (!m_initialised) {
        return OBJRECOG_ERR_NOT_INITIALISED;
    }
    // Old results go first, so a failed run or a frame without items leaves the list empty instead
    // of showing the previous person.
    video.results.clear();
    video.copy0 = video.host_word0;
    video.copy1 = video.host_word1;
    if (image.items.empty()) {
        return 0;
    }
    RecogResult result;
    // The whole record is pushed to the host, so the fields not filled below are zero rather than
    // stack contents.
    memset(&result, 0, sizeof(result));
    const int32_t status = ForwardBox(frame, image.items[0].det, result, kLineImageRecog);
    if (status != 0) {
        return status;
    }
    (void)GetResult(result);
    JudgeInputColour(*this, &m_net.astSrc[0], result);
    video.results.push_back(result);
    return 0;
}

int32_t NNIE_ObjRecognition::DoRecog(char* path, RecogResult& result)
{
    if (!m_initialised) {
        return OBJRECOG_ERR_NOT_INITIALISED;
    }
    FILE* fp = SvpSampleOpenFile(path, "rb");
    if (fp == nullptr) {
        printf("open file(%s) failed!\n", path != nullptr ? path : "(null)");
        return -1;
    }
    /* A file shorter than the crop's geometry is a failure: the network would
     * otherwise run on what the crop blob held from the previous box. */
    uint8_t* data = static_cast<uint8_t*>(SvpAddrToPtr(m_cropBlob.u64VirAddr));
    // The expected size is the crop blob's present geometry: the frame size after Init, later the
    // even size of the last box cropped. Rows in the file are u32Width bytes without padding.
    const uint64_t plane = static_cast<uint64_t>(m_cropBlob.u32Stride) * m_cropBlob.u32Height;
    for (uint32_t c = 0; c < m_cropBlob.u32Chn; ++c) {
        for (uint32_t y = 0; y < m_cropBlob.u32Height; ++y) {
            uint8_t* row = data + c * plane + static_cast<uint64_t>(y) * m_cropBlob.u32Stride;
            if (fread(row, 1, m_cropBlob.u32Width, fp) != m_cropBlob.u32Width) {
                printf("fread failed, (n,c,h)=(%d,%d,%d)!\n", 0, c, y);
                SvpSampleCloseFile(fp);
                return -1;
            }
        }
    }
    SvpSampleCloseFile(fp);

    int32_t status = resize_blob(&m_cropBlob, &m_net.astSrc[0]);
    if (status != 0) {
        return status;
    }
    status = Forward(kLineFileRecog);
    if (status != 0) {
        return status;
    }
    // Only attributes and colours are written for a test image; track_id and box keep the caller's
    // values.
    const int32_t ret = GetResult(result);
    JudgeInputColour(*this, &m_net.astSrc[0], result);
    return ret;
}

int32_t NNIE_ObjRecognition::DoRecog(const Img_Frame& frame, ImageResult& image, RecogResult& result)
{
    // Tested before the set-up check, so a frame without items returns 0 even before Init and
    // leaves result untouched.
    if (image.items.empty()) {
        return 0;
    }
    if (!m_initialised) {
        return OBJRECOG_ERR_NOT_INITIALISED;
    }
    const int32_t status = ForwardBox(frame, image.items[0].det, result, kLineFirstItemRecog);
    if (status != 0) {
        return status;
    }
    const int32_t ret = GetResult(result);
    JudgeInputColour(*this, &m_net.astSrc[0], result);
    return ret;
}

/* ------------------------------------------------------------------ per-track person path */

void NNIE_ObjRecognition::VoteAtrribute(PersonInfo info, PersonResult& out)
{
    (void)out;
    std::vector<PersonAttRecog> copy = info.records;
    (void)copy;
}

int32_t NNIE_ObjRecognition::DoPersonRecog(const Img_Frame& frame, ImageResult& image, VideoRecogResult& video)
{
    (void)video;
    const std::vector<ImageResultItem>& items = image.items;
    if (items.empty()) {
        return 0;
    }
    if (!m_initialised) {
        return OBJRECOG_ERR_NOT_INITIALISED;
    }
    auto inList = [this](uint32_t id) {
        for (const IdInfo& e : m_idList) {
            if (e.track_id == id) {
                return true;
            }
        }
        return false;
    };

    // An age of -1 means seen in the current frame. With no one waiting, the items are queued in
    // the host's order.
    if (m_idList.empty()) {
        for (const ImageResultItem& item : items) {
            m_idList.push_back({item.det.track_id, -1});
        }
    } else {
        std::vector<IdInfo> fresh;
        for (const ImageResultItem& item : items) {
            const uint32_t id = item.det.track_id;
            if (inList(id)) {
                continue;
            }
            const auto found = m_personMap.find(id);
            if (found == m_personMap.end()) {
                // Tracks without any record go to the front and known ones to the back, so new
                // people are served sooner. Items 7 (known), 8 and 9 (both new) give the order 9,
                // 8, 7.
                fresh.insert(fresh.begin(), IdInfo{id, -1});
            } else if (found->second.records.size() < kMaxPersonRecords) {
                fresh.push_back({id, -1});
            }
        }
        m_idList.insert(m_idList.end(), fresh.begin(), fresh.end());
    }

    const ImageResultItem* chosen = nullptr;
    for (size_t i = 0; i < m_idList.size();) {
        IdInfo& entry = m_idList[i];
        // A shown track is set back to -1 below, so age counts missed frames in a row. With the
        // limit of 5, the first miss gives 0 and the seventh gives 6, which drops the track.
        entry.age += 1;
        const ImageResultItem* shown = nullptr;
        for (const ImageResultItem& item : items) {
            if (item.det.track_id == entry.track_id) {
                shown = &item;
                break;
            }
        }
        if (shown != nullptr) {
            entry.age = -1;
            if (chosen == nullptr) {
                chosen = shown;
                // The chosen track leaves the list and, if shown again with room for records, is
                // queued anew behind the others, so tracks take turns. The index is not advanced
                // because the next entry has moved into this place.
                m_idList.erase(m_idList.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        } else if (entry.age > m_ageLimit) {
            // The map entry goes first: entry refers into m_idList and can't be used after the
            // erase on the next line.
            m_personMap.erase(entry.track_id);
            m_idList.erase(m_idList.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    if (chosen == nullptr || m_idList.empty()) {
        return 0;
    }

    PersonAttRecog record;
    memset(&record, 0, sizeof(record));
    const int32_t status = ForwardBox(frame, chosen->det, record, kLinePersonRecog);
    if (status != 0) {
        return status;
    }
    (void)GetPersonResult(record);
    JudgeInputColour(*this, &m_net.astSrc[0], record);

    const uint32_t id = chosen->det.track_id;
    auto found = m_personMap.find(id);
    if (found == m_personMap.end()) {
        PersonInfo info;
        info.records.push_back(record);
        info.count = 1;
        found = m_personMap.emplace(id, std::move(info)).first;
    } else {
        // Records stop at 11 per track, while count goes on rising with each successful run.
        if (found->second.records.size() < kMaxPersonRecords) {
            found->second.records.push_back(record);
        }
        found->second.count += 1;
    }
    if (found->second.count >= 3 && found->second.count <= 10) {
        PersonResult result;
        VoteAtrribute(found->second, result);
    }
    return 0;
}
