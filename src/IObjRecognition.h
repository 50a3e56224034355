/*
 * Host interface of the person-attribute library libobjrecog: the records
 * the host and the library exchange, the abstract recogniser the host
 * programs against, and the two exported factory functions.
 *
 * The host owns every record here; the library only reads or fills them.
 * Their byte layout is part of the contract with the host, which is built
 * separately: on the camera (32-bit ARM, 32-bit pointers, 12-byte
 * std::vector) every offset below holds and is checked at compile time.
 * Host and library must be built against the same standard library.
 */
#ifndef I_OBJ_RECOGNITION_H
#define I_OBJ_RECOGNITION_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vexonnie.h" /* Img_Frame */

#define OBJRECOG_EXPORT __attribute__((visibility("default")))

/* One decided value with its confidence in percent (0..100). For the nine
 * attributes value 0 means undecided; colours use the codes below. */
struct RecogPair {
    int32_t value;
    int32_t confidence;
};

/* Clothing colour codes of RecogResult.upper_color and lower_color. */
enum ObjRecogColor : int32_t {
    OBJRECOG_COLOR_NONE = 0,
    OBJRECOG_COLOR_BLACK = 1,
    OBJRECOG_COLOR_GREY = 2,
    OBJRECOG_COLOR_WHITE = 3,
    OBJRECOG_COLOR_RED = 4,
    OBJRECOG_COLOR_ORANGE = 5,
    OBJRECOG_COLOR_YELLOW = 6,
    OBJRECOG_COLOR_GREEN = 7,
    OBJRECOG_COLOR_BLUE = 8,
    OBJRECOG_COLOR_CYAN = 9,
    OBJRECOG_COLOR_PURPLE = 10,
};

/* The attributes of one person box, 624 bytes. The library never writes a
 * reserved byte. */
struct RecogResult {
    uint8_t reserved0[8];
    RecogPair attr1;       /* 8: 0, 2 or 4 */
    RecogPair lower_color; /* 16 */
    RecogPair attr2;       /* 24: 0, 1 or 2 */
    uint8_t reserved1[48];
    RecogPair upper_color; /* 80 */
    RecogPair attr3;       /* 88: 0, 1 or 2 */
    uint8_t reserved2[112];
    RecogPair attr4; /* 208: 0, 1, 2 or 3 */
    RecogPair attr5; /* 216: 0, 1 or 2 */
    RecogPair attr6; /* 224: 0, 2, 4 or 6 */
    uint8_t reserved3[40];
    RecogPair attr7; /* 272: 0, 1 or 3 */
    RecogPair attr8; /* 280: 0, 1 or 2 */
    uint8_t reserved4[72];
    RecogPair attr9; /* 360: 0, 1 or 2 */
    uint8_t reserved5[16];
    uint32_t track_id; /* 384: DetResult.track_id of the box */
    uint8_t reserved6[12];
    int32_t box[5]; /* 400: x, y, w, h as given, then DetResult.host_word */
    uint8_t reserved7[204];
};

/* One detection of the host's, 68 bytes on the camera. */
struct DetResult {
    int32_t x; /* box in pixels of the frame size given to Init */
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t host_word;      /* 16: the host's; copied into RecogResult.box[4] */
    uint8_t host_data[24];  /* 20: the host's; not read */
    uint32_t track_id;      /* 44 */
    std::vector<float> features; /* 48: the host's; not used */
    int32_t host_tail[2];   /* 60: the host's; not read */
};

/* One box offered for recognition: a DetResult and 152 bytes of the host's. */
struct ImageResultItem {
    DetResult det;
    uint8_t host_data[152];
};

/* The host's detections of one frame; the library reads items only. */
struct ImageResult {
    std::vector<DetResult> host_detections0;
    std::vector<ImageResultItem> items; /* 12: DoRecog takes the first element */
    std::vector<DetResult> host_detections1;
};

/* The per-frame result container. */
struct VideoRecogResult {
    int32_t host_word0;        /* 0: copied into copy0 on every DoRecog */
    int32_t copy0;             /* 4 */
    uint8_t untouched[4];      /* 8 */
    std::vector<RecogResult> results; /* 12: emptied, then at most one result */
    int32_t host_word1;        /* 24: copied into copy1 on every DoRecog */
    int32_t copy1;             /* 28 */
};

static_assert(sizeof(RecogResult) == 624, "RecogResult is 624 bytes");
static_assert(offsetof(RecogResult, attr1) == 8, "attr1");
static_assert(offsetof(RecogResult, lower_color) == 16, "lower_color");
static_assert(offsetof(RecogResult, attr2) == 24, "attr2");
static_assert(offsetof(RecogResult, upper_color) == 80, "upper_color");
static_assert(offsetof(RecogResult, attr3) == 88, "attr3");
static_assert(offsetof(RecogResult, attr4) == 208, "attr4");
static_assert(offsetof(RecogResult, attr5) == 216, "attr5");
static_assert(offsetof(RecogResult, attr6) == 224, "attr6");
static_assert(offsetof(RecogResult, attr7) == 272, "attr7");
static_assert(offsetof(RecogResult, attr8) == 280, "attr8");
static_assert(offsetof(RecogResult, attr9) == 360, "attr9");
static_assert(offsetof(RecogResult, track_id) == 384, "track_id");
static_assert(offsetof(RecogResult, box) == 400, "box");
static_assert(offsetof(DetResult, host_word) == 16, "DetResult word 16");
static_assert(offsetof(DetResult, host_data) == 20, "DetResult bytes 20-43");
static_assert(offsetof(DetResult, track_id) == 44, "DetResult track_id");
static_assert(offsetof(DetResult, features) == 48, "DetResult vector");
static_assert(offsetof(VideoRecogResult, host_word0) == 0, "VideoRecogResult word 0");
static_assert(offsetof(VideoRecogResult, copy0) == 4, "VideoRecogResult word 4");
#if defined(__arm__) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4)
/* The camera's layout: 32-bit pointers, 12-byte vectors. */
static_assert(sizeof(std::vector<float>) == 12, "std::vector is three 32-bit pointers");
static_assert(offsetof(DetResult, host_tail) == 60, "DetResult bytes 60-67");
static_assert(sizeof(DetResult) == 68, "DetResult is 68 bytes");
static_assert(sizeof(ImageResultItem) == 220, "ImageResultItem is 220 bytes");
static_assert(offsetof(ImageResultItem, host_data) == 68, "ImageResultItem host bytes");
static_assert(offsetof(ImageResult, items) == 12, "ImageResult.items");
static_assert(offsetof(ImageResult, host_detections1) == 24, "ImageResult bytes 24-35");
static_assert(offsetof(VideoRecogResult, results) == 12, "VideoRecogResult.results");
static_assert(offsetof(VideoRecogResult, host_word1) == 24, "VideoRecogResult word 24");
static_assert(offsetof(VideoRecogResult, copy1) == 28, "VideoRecogResult word 28");
#endif

/* Status codes of the person recogniser. */
#define OBJRECOG_ERR_ALLOC_FAILED 2        /* Init: a blob or the network could not be set up */
#define OBJRECOG_ERR_NOT_INITIALISED 102   /* DoRecog before a successful Init */

class OBJRECOG_EXPORT IObjRecognition {
public:
    /* Mode codes accepted by Create. Any 32-bit value may be passed. */
    enum RecogMode : uint32_t {
        RECOG_MODE_80020001 = 0x80020001u,
        RECOG_MODE_80050001 = 0x80050001u,
        RECOG_MODE_80060001 = 0x80060001u,
        RECOG_MODE_80070001 = 0x80070001u,
    };

    virtual ~IObjRecognition() = 0;
    /* a and b are not read; modelDir holds "person_resnet-18_inst_224x224_3519a.wk";
     * width and height are the size of the frames DoRecog will be given.
     * Returns 0 or OBJRECOG_ERR_ALLOC_FAILED. */
    virtual int32_t Init(const char* a, const char* b, const char* modelDir, int32_t width, int32_t height) = 0;
    virtual RecogMode Mode() const = 0;
    virtual const char* AlgVersion() const = 0;
    virtual const char* SDKVersion() const = 0;
    virtual int32_t LastError() const = 0;
    /* Always core 0. */
    virtual int32_t SetNNIECoreID(int32_t id) = 0;
    virtual int32_t GetNNIECoreID() = 0;
    virtual int32_t GetNNIECoreNumber() const = 0;
    /* Recognises the first element of image.items into a new entry of video.results. */
    virtual int32_t DoRecog(const Img_Frame& frame, ImageResult& image, VideoRecogResult& video) = 0;
    /* Recognises the box det of frame into result. */
    virtual int32_t DoRecog(const Img_Frame& frame, DetResult& det, RecogResult& result) = 0;
    /* Recognises a raw planar test image (blue, green, red planes) read from path. */
    virtual int32_t DoRecog(char* path, RecogResult& result) = 0;
};

/* Returns a new recogniser for 0x80020001, 0x80050001, 0x80060001 or 0x80070001, else null. */
OBJRECOG_EXPORT IObjRecognition* Create(IObjRecognition::RecogMode mode);
/* Deletes a non-null recogniser and sets the pointer to null. */
OBJRECOG_EXPORT void Destroy(IObjRecognition*& recogniser);

#endif
