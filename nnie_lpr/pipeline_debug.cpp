/*
 * Developer aids beside the plate pipeline: box drawing, blob dumps, packed
 * and planar pixel conversions, and the character reader's test run.
 */
#include "pipeline_debug.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "concat_SvpSampleDetectionOneSeg.h"
#include "sample_readers.h"
#include "svp_sample_shared.h"
#include "svp_convert.h"

namespace {

/* The detector's boxes are in its 460 x 350 input space. */
const float kDetectorWidth = 460.0f;
const float kDetectorHeight = 350.0f;
const int kBoxValue = 255;
const int kBoxThickness = 3;

// Doubles as the plane count of the blobs handled here, and kPackedBytes - 1 - c turns a plane
// index into the opposite one: 0, 1, 2 become 2, 1, 0.
const HI_U32 kPackedBytes = 3;

/* A U8 blob of three planes whose rows fit its stride and whose first
 * image lies inside the memory its record describes. */
bool IsPlanarBgrBlob(const hiSVP_BLOB_S* pstBlob)
{
    // The null test must stay first, since the other tests read the record. Width may equal the
    // stride but not exceed it, or a row's pixels would run into the next row.
    if (pstBlob == nullptr || SvpSampleBlobTypeCode(pstBlob->enType) != SVP_BLOB_TYPE_U8 ||
        pstBlob->u32Chn != kPackedBytes || pstBlob->u32Width > pstBlob->u32Stride) {
        return false;
    }
    // Sized by stride, not width, because PlaneRow steps by whole strides. u32Num is left out: the
    // conversions touch the first image only.
    const uint64_t u64Image = static_cast<uint64_t>(kPackedBytes) * pstBlob->u32Height * pstBlob->u32Stride;
    const uint64_t u64Bytes = SvpSampleBlobBytes(pstBlob);
    // A blob of zero height needs 0 bytes and would pass the comparison alone; the extra test
    // refuses a record that describes no memory.
    return u64Bytes != 0 && u64Bytes >= u64Image;
}

/* Row y of plane c of the blob's first image. */
HI_U8* PlaneRow(const hiSVP_BLOB_S* pstBlob, HI_U32 c, HI_U32 y)
{
    // Planes lie one after another, each height * stride bytes long. For a 168 x 56 blob of stride
    // 176, row 2 of plane 1 starts at (1 * 56 + 2) * 176 = 10208. Neither c nor y is checked, so
    // callers keep them inside the blob's shape.
    return SvpAddrToPtr<HI_U8>(pstBlob->u64VirAddr) +
           (static_cast<size_t>(c) * pstBlob->u32Height + y) * static_cast<size_t>(pstBlob->u32Stride);
}

// Size and name are both settled before the file is opened, so a refused blob or name neither
// creates nor truncates a file. Nothing is reported to the caller.
void SaveBlob(BLOB_DUMP_KIND_E enKind, const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob, HI_S32 s32Index)
{
    HI_U32 u32Size = 0;
    if (blob_dump_size(enKind, pstBlob, &u32Size) != HI_SUCCESS) {
        return;
    }
    printf("---save file num:%d,size=%d\n", 1, static_cast<int>(u32Size));
    HI_CHAR achName[BLOB_DUMP_NAME_SIZE];
    if (blob_dump_name(enKind, pchPrefix, pstBlob, s32Index, achName) != HI_SUCCESS) {
        return;
    }
    // Printed before the open, so this line alone does not show that the file exists.
    printf("---write file:%s\n", achName);
    FILE* fp = fopen(achName, "wb+");
    if (fp == nullptr) {
        return;
    }
    (void)fwrite(SvpAddrToPtr<HI_U8>(pstBlob->u64VirAddr), 1, u32Size, fp);
    fclose(fp);
}

} // namespace

// Scales each box from detector space to the image's pixels for drawing only; the list keeps its
// detector coordinates. On a 1920 x 1080 image, x = 230 becomes 230 / 460 * 1920 = 960 and y = 175
// becomes 175 / 350 * 1080 = 540.
void draw_detect_boxes(IMAGE_* pstImage, std::vector<FaceInfo>* pvecBoxes)
{
    if (pstImage == nullptr || pvecBoxes == nullptr) {
        return;
    }
    const float f32Width = static_cast<float>(pstImage->width);
    const float f32Height = static_cast<float>(pstImage->height);
    for (const FaceInfo& stBox : *pvecBoxes) {
        const int x1 = SvpTruncToS32(stBox.x1 / kDetectorWidth * f32Width);
        const int x2 = SvpTruncToS32(stBox.x2 / kDetectorWidth * f32Width);
        const int y1 = SvpTruncToS32(stBox.y1 / kDetectorHeight * f32Height);
        const int y2 = SvpTruncToS32(stBox.y2 / kDetectorHeight * f32Height);
        printf("---draw img.w,h=(%d,%d),x1,y1,x2,y2=%d,%d,%d,%d\n", static_cast<int>(pstImage->width),
               static_cast<int>(pstImage->height), x1, y1, x2, y2);
        img_draw_box(pstImage, x1, y1, x2, y2, kBoxValue, kBoxThickness);
    }
}

// Writes *pu32Size only on success; SaveBlob relies on the result fitting both the blob's memory
// and an int.
HI_S32 blob_dump_size(BLOB_DUMP_KIND_E enKind, const hiSVP_BLOB_S* pstBlob, HI_U32* pu32Size)
{
    if (pstBlob == nullptr || pu32Size == nullptr) {
        return HI_FAILURE;
    }
    uint64_t u64Size = 0;
    if (enKind == BLOB_DUMP_Y) {
        // Covers every plane of one image, row padding included: 56 rows * 3 planes * stride 176 =
        // 29568 bytes.
        u64Size = static_cast<uint64_t>(pstBlob->u32Height) * pstBlob->u32Chn * pstBlob->u32Stride;
    } else {
        u64Size = (static_cast<uint64_t>(pstBlob->u32Height) * pstBlob->u32Stride * 3) / 2;
    }
    /* The size is printed as an int. */
    if (u64Size > SvpSampleBlobBytes(pstBlob) || u64Size > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        return HI_FAILURE;
    }
    *pu32Size = static_cast<HI_U32>(u64Size);
    return HI_SUCCESS;
}

// Taking the array by reference keeps its length in the type, so sizeof(achName) below is the
// whole buffer and not a pointer's size.
HI_S32 blob_dump_name(BLOB_DUMP_KIND_E enKind, const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob,
                      HI_S32 s32Index, HI_CHAR (&achName)[BLOB_DUMP_NAME_SIZE])
{
    // Emptied first so that a refused call leaves an empty string instead of the buffer's earlier
    // content.
    achName[0] = '\0';
    if (pchPrefix == nullptr || pstBlob == nullptr) {
        return HI_FAILURE;
    }
    const HI_CHAR* pchFormat =
        (enKind == BLOB_DUMP_Y) ? BLOB_DUMP_DIR "%s%d_%dx%d_%d.y" : BLOB_DUMP_DIR "%s%d_%dx%d_%d.rgb";
    // The name carries the stride, not the width, because the dumped rows are stride bytes long.
    // Prefix "p", index 7, stride 176 and height 56 give "p7_176x56_0.y" after the directory.
    const int s32Len = snprintf(achName, sizeof(achName), pchFormat, pchPrefix, s32Index,
                                static_cast<int>(pstBlob->u32Stride), static_cast<int>(pstBlob->u32Height), 0);
    /* A cut-off name would name another file. */
    if (s32Len < 0 || static_cast<size_t>(s32Len) >= sizeof(achName)) {
        achName[0] = '\0';
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

void save_blob_y(const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob, HI_S32 s32Index)
{
    SaveBlob(BLOB_DUMP_Y, pchPrefix, pstBlob, s32Index);
}

void save_blob_rgb(const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob, HI_S32 s32Index)
{
    SaveBlob(BLOB_DUMP_RGB, pchPrefix, pstBlob, s32Index);
}

// Splits packed pixels into three planes and reshapes the record to match. The source rows must
// follow each other without padding, s32Width * 3 bytes each. A refused call leaves the record as
// it was.
void packed_bgr_to_blob(const HI_U8* pu8Pixels, HI_S32 s32Width, HI_S32 s32Height, hiSVP_BLOB_S* pstBlob)
{
    if (pu8Pixels == nullptr || pstBlob == nullptr || s32Width <= 0 || s32Height <= 0) {
        return;
    }
    const HI_U32 u32Width = static_cast<HI_U32>(s32Width);
    const HI_U32 u32Height = static_cast<HI_U32>(s32Height);
    // Rows are padded to a multiple of 16: a width of 168 gives a stride of 176.
    const HI_U32 u32Stride = SvpSampleAlign(u32Width, 16);
    /* The memory is the record's as it came in; the new shape must fit it. */
    const uint64_t u64Need = static_cast<uint64_t>(kPackedBytes) * u32Height * u32Stride;
    if (u64Need > SvpSampleBlobBytes(pstBlob)) {
        return;
    }
    // The shape may change only after the capacity test, which measures the record as passed in,
    // and must change before the copy, because PlaneRow reads the new height and stride.
    pstBlob->enType = SVP_BLOB_TYPE_U8;
    pstBlob->u32Num = 1;
    pstBlob->u32Width = u32Width;
    pstBlob->u32Height = u32Height;
    pstBlob->u32Chn = kPackedBytes;
    pstBlob->u32Stride = u32Stride;
    for (HI_U32 c = 0; c < kPackedBytes; ++c) {
        // Plane order is the reverse of byte order: plane 0 takes byte 2 of each pixel, plane 2
        // takes byte 0.
        const HI_U32 u32Byte = kPackedBytes - 1 - c;
        for (HI_U32 y = 0; y < u32Height; ++y) {
            HI_U8* pu8Row = PlaneRow(pstBlob, c, y);
            const HI_U8* pu8Src = pu8Pixels + static_cast<size_t>(y) * u32Width * kPackedBytes;
            // Stops at the width, so the padding bytes up to the stride keep their old content.
            for (HI_U32 x = 0; x < u32Width; ++x) {
                pu8Row[x] = pu8Src[static_cast<size_t>(x) * kPackedBytes + u32Byte];
            }
        }
    }
}

// Copies the blob into the image's existing float buffer, reversing the planes and dropping the
// row padding. Values stay 0 to 255, unscaled. The image is untouched when the call is refused.
void blob_to_planar_copy(const hiSVP_BLOB_S* pstBlob, image* pstImg)
{
    if (!IsPlanarBgrBlob(pstBlob) || pstImg == nullptr || pstImg->data == nullptr || pstImg->w <= 0 ||
        pstImg->h <= 0 || pstImg->c <= 0) {
        return;
    }
    // The image's current shape serves as its capacity, counted in floats, so it must describe no
    // more than data really holds.
    const uint64_t u64Have = static_cast<uint64_t>(pstImg->w) * static_cast<uint64_t>(pstImg->h) *
                             static_cast<uint64_t>(pstImg->c);
    const uint64_t u64Need = static_cast<uint64_t>(pstBlob->u32Width) * pstBlob->u32Height * kPackedBytes;
    if (u64Need > u64Have || pstBlob->u32Width > static_cast<HI_U32>(std::numeric_limits<int32_t>::max()) ||
        pstBlob->u32Height > static_cast<HI_U32>(std::numeric_limits<int32_t>::max())) {
        return;
    }
    const size_t uW = pstBlob->u32Width;
    const size_t uH = pstBlob->u32Height;
    for (HI_U32 k = 0; k < kPackedBytes; ++k) {
        for (HI_U32 y = 0; y < pstBlob->u32Height; ++y) {
            // Image plane 0 comes from blob plane 2, and plane 2 from plane 0.
            const HI_U8* pu8Row = PlaneRow(pstBlob, kPackedBytes - 1 - k, y);
            // Destination rows are packed at the width: for 168 x 56, row 2 of plane 1 starts at
            // float 168 * (2 + 56) = 9744, while the source steps by its stride.
            float* pf32Dst = pstImg->data + uW * (static_cast<size_t>(y) + uH * k);
            for (HI_U32 x = 0; x < pstBlob->u32Width; ++x) {
                pf32Dst[x] = static_cast<float>(pu8Row[x]);
            }
        }
    }
    // Set last, since the old shape was needed for the capacity test above.
    pstImg->w = static_cast<int32_t>(pstBlob->u32Width);
    pstImg->h = static_cast<int32_t>(pstBlob->u32Height);
    pstImg->c = static_cast<int32_t>(pstBlob->u32Chn);
}

// The inverse of packed_bgr_to_blob. pu8Out arrives without a size, so the caller must provide
// width * height * 3 bytes, for example 28224 for 168 x 56.
void blob_to_packed_bgr(const hiSVP_BLOB_S* pstBlob, HI_U8* pu8Out)
{
    if (!IsPlanarBgrBlob(pstBlob) || pu8Out == nullptr) {
        return;
    }
    for (HI_U32 c = 0; c < kPackedBytes; ++c) {
        // Must mirror the mapping in packed_bgr_to_blob, or a round trip would swap the first and
        // third colour bytes.
        const HI_U32 u32Byte = kPackedBytes - 1 - c;
        for (HI_U32 y = 0; y < pstBlob->u32Height; ++y) {
            const HI_U8* pu8Row = PlaneRow(pstBlob, c, y);
            HI_U8* pu8Dst = pu8Out + static_cast<size_t>(y) * pstBlob->u32Width * kPackedBytes;
            for (HI_U32 x = 0; x < pstBlob->u32Width; ++x) {
                pu8Dst[static_cast<size_t>(x) * kPackedBytes + u32Byte] = pu8Row[x];
            }
        }
    }
}

void blob_to_packed_bgr2(const hiSVP_BLOB_S* pstBlob, HI_U8* pu8Out)
{
    blob_to_packed_bgr(pstBlob, pu8Out);
}

// Fills the net's first input from the buffer, runs the net and returns the first failing status.
// The net must already be set up; its type argument has no effect.
HI_S32 SvpSampleOcrTest(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, const HI_U8* pu8Buf,
                        SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    (void)enNetType;
    if (pstNet == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    std::vector<image> vecImages;
    HI_S32 s32Ret = SvpSampleReadOcrBuf(&pstNet->astSrc[0], pu8Buf, &vecImages);
    /* A network run on a blob the reader left as it was would report a
     * result for input it never had. */
    if (s32Ret == HI_SUCCESS) {
        s32Ret = SvpSampleCnnClassificationForword(pstNet);
    }
    // Reached on failure too, so images the reader had already added are released whether or not
    // the net ran.
    for (image& stImg : vecImages) {
        img_release(stImg);
    }
    return s32Ret;
}

HI_S32 SvpSampleOcrTestYoloV2(const HI_U8* pu8Buf, SVP_NNIE_ONE_SEG_DET_S* pstNet)
{
    return SvpSampleOcrTest(SVP_SAMPLE_YOLO_V2, pu8Buf, pstNet);
}
