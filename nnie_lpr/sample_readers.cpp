/*
 * Test-input readers of the sample NNIE layer. A file that cannot be decoded
 * is reported and refused here, where the float-image loader would end the
 * process.
 */
#include "sample_readers.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "svp_sample_shared.h"
#include "svp_convert.h"

namespace {

/* Path this layer's error lines name. */
const char* const kSrcPath = "nnie_lpr/concat_SvpSampleCom";
/* Lines the list reader's error lines name. */
const HI_S32 kLineOpenFailed = 758;
const HI_S32 kLineReadFailed = 765;

/* Longest image name the list reader takes in one piece. */
const int kMaxListName = 4095;

/* Planes the decoded and letterboxed pictures have. */
const HI_U32 kPicturePlanes = 3;

/*
 * Where an 8-bit reader starts writing u32Height rows of u32Width bytes for
 * each of the blob's planes: *ppu8Pos, or the blob's start when that is null
 * (or ppu8Pos itself is). Null when the blob is not an image-like record of
 * at most three planes whose rows fit the stride, or when the rows would not
 * lie inside the blob's memory from that position.
 */
HI_U8* StartOfWrite(const SVP_BLOB_S* pstBlob, HI_U8* const* ppu8Pos)
{
    if (pstBlob->u32Chn == 0 || pstBlob->u32Chn > kPicturePlanes || pstBlob->u32Width == 0 ||
        pstBlob->u32Height == 0 || pstBlob->u32Width > pstBlob->u32Stride ||
        pstBlob->u32Width > static_cast<HI_U32>(std::numeric_limits<int>::max()) ||
        pstBlob->u32Height > static_cast<HI_U32>(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    const uint64_t u64Extent = SvpSampleBlobBytes(pstBlob);
    if (u64Extent == 0) {
        return nullptr;
    }
    const uintptr_t uBegin = static_cast<uintptr_t>(pstBlob->u64VirAddr);
    const uintptr_t uEnd = uBegin + static_cast<uintptr_t>(u64Extent);
    HI_U8* pu8Pos = (ppu8Pos != nullptr && *ppu8Pos != nullptr) ? *ppu8Pos : SvpAddrToPtr<HI_U8>(pstBlob->u64VirAddr);
    const uintptr_t uPos = reinterpret_cast<uintptr_t>(pu8Pos);
    const uint64_t u64Need = static_cast<uint64_t>(pstBlob->u32Chn) * pstBlob->u32Height * pstBlob->u32Stride;
    if (uPos < uBegin || uPos >= uEnd || u64Need > uEnd - uPos) {
        return nullptr;
    }
    return pu8Pos;
}

/* A float sample as a byte: truncation toward zero to an unsigned integer,
 * low 8 bits kept. Negative values and NaN give 0; values beyond the
 * unsigned range saturate (255). */
HI_U8 SampleToByte(float f32Value)
{
    if (!(f32Value > 0.0f)) {
        return 0;
    }
    if (f32Value >= 4294967296.0f) {
        return 0xFF;
    }
    return static_cast<HI_U8>(static_cast<uint32_t>(f32Value) & 0xFFu);
}

/* Three-plane picture of the file in its own channel order and size, or the
 * empty record after the decoder's reason on standard error. */
image LoadColorImage(const HI_CHAR* pchFileName)
{
    return img_try_load_file(pchFileName, static_cast<int>(kPicturePlanes), "BGR");
}

/* Hands the picture to the caller's list, or releases it when there is none. */
void KeepImage(std::vector<image>* pvecImages, image stImg)
{
    if (pvecImages != nullptr) {
        pvecImages->push_back(stImg);
    } else {
        img_release(stImg);
    }
}

/* Writes the planes of the blob's shape from the picture's samples, taken
 * in their stored order, at pu8Pos; returns the position after the last row. */
HI_U8* WritePlanes(const SVP_BLOB_S* pstBlob, HI_U8* pu8Pos, const image& stImg)
{
    const float* pf32Sample = stImg.data;
    for (HI_U32 k = 0; k < pstBlob->u32Chn; ++k) {
        for (HI_U32 y = 0; y < pstBlob->u32Height; ++y) {
            for (HI_U32 x = 0; x < pstBlob->u32Width; ++x) {
                pu8Pos[x] = SampleToByte(*pf32Sample++);
            }
            pu8Pos += pstBlob->u32Stride;
        }
    }
    return pu8Pos;
}

/* The type check both blob readers share. */
bool IsU8Blob(const SVP_BLOB_S* pstBlob)
{
    if (SvpSampleBlobTypeCode(pstBlob->enType) == SVP_BLOB_TYPE_U8) {
        return true;
    }
    printf("enType(%d) out of range {U8(%d), YVU420SP(%d), YVU422SP(%d)}",
           static_cast<int>(SvpSampleBlobTypeCode(pstBlob->enType)), SVP_BLOB_TYPE_U8,
           SVP_BLOB_TYPE_YVU420SP, SVP_BLOB_TYPE_YVU422SP);
    return false;
}

} // namespace

uint64_t SvpSampleBlobBytes(const SVP_BLOB_S* pstBlob)
{
    if (pstBlob == nullptr) {
        return 0;
    }
    const uint64_t u64Rows = static_cast<uint64_t>(pstBlob->u32Num) * pstBlob->u32Chn * pstBlob->u32Height;
    if (pstBlob->u32Stride != 0 && u64Rows > std::numeric_limits<uint64_t>::max() / pstBlob->u32Stride) {
        return 0;
    }
    const uint64_t u64Bytes = u64Rows * pstBlob->u32Stride;
    const uint64_t u64Max = std::numeric_limits<uintptr_t>::max();
    if (pstBlob->u64VirAddr == 0 || pstBlob->u64VirAddr > u64Max || u64Bytes > u64Max - pstBlob->u64VirAddr) {
        return 0;
    }
    return u64Bytes;
}

std::pair<std::string, std::string> SvpSampleSplitPath(const std::string& strPath)
{
    const size_t uSlash = strPath.rfind('/');
    const std::string strName = (uSlash == std::string::npos) ? strPath : strPath.substr(uSlash + 1);
    const size_t uDot = strName.rfind('.');
    if (uDot == std::string::npos) {
        return std::make_pair(strName, std::string());
    }
    return std::make_pair(strName.substr(0, uDot), strName.substr(uDot + 1));
}

HI_S32 SvpSampleReadImgFile(const HI_CHAR* pchFileName, SVP_SRC_BLOB_S* pstBlob, std::vector<image>* pvecImages)
{
    if (pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    printf("--------------------------enType(%d)---------------------------",
           static_cast<int>(SvpSampleBlobTypeCode(pstBlob->enType)));
    if (!IsU8Blob(pstBlob)) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U8* pu8Pos = SvpAddrToPtr<HI_U8>(pstBlob->u64VirAddr);
    return SvpSampleReadImgFileU8(pchFileName, pstBlob, &pu8Pos, pvecImages);
}

HI_S32 SvpSampleReadImgFileU8(const HI_CHAR* pchFileName, SVP_SRC_BLOB_S* pstBlob, HI_U8** ppu8Pos,
                              std::vector<image>* pvecImages)
{
    if (pchFileName == nullptr || pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U8* pu8Pos = StartOfWrite(pstBlob, ppu8Pos);
    if (pu8Pos == nullptr) {
        return ERR_SVP_BAD_ARG;
    }

    image stLoaded = LoadColorImage(pchFileName);
    if (stLoaded.data == nullptr) {
        return HI_FAILURE;
    }
    image stResized = img_resize_bilinear(stLoaded, static_cast<int>(pstBlob->u32Width),
                                          static_cast<int>(pstBlob->u32Height));
    if (stResized.data == nullptr) {
        img_release(stLoaded);
        return HI_FAILURE;
    }
    KeepImage(pvecImages, stLoaded);

    pu8Pos = WritePlanes(pstBlob, pu8Pos, stResized);
    if (ppu8Pos != nullptr) {
        *ppu8Pos = pu8Pos;
    }
    img_release(stResized);
    return HI_SUCCESS;
}

image img_from_bgr_buffer(const HI_U8* pu8Pixels, int w, int h, int c)
{
    if (pu8Pixels == nullptr) {
        return img_empty(0, 0, 0);
    }
    image stImg = img_alloc(w, h, c);
    if (stImg.data == nullptr) {
        return stImg;
    }
    /* Only a pixel with a third byte can have it exchanged with the first. */
    const bool bSwap = c >= 3;
    const size_t uW = static_cast<size_t>(w);
    const size_t uC = static_cast<size_t>(c);
    for (int k = 0; k < c; ++k) {
        size_t uSrcK = static_cast<size_t>(k);
        if (bSwap && k == 0) {
            uSrcK = 2;
        } else if (bSwap && k == 2) {
            uSrcK = 0;
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const size_t uIdx = uSrcK + uC * static_cast<size_t>(x) + uW * uC * static_cast<size_t>(y);
                stImg.data[static_cast<size_t>(x) + uW * (static_cast<size_t>(y) + static_cast<size_t>(h) *
                                                           static_cast<size_t>(k))] =
                    static_cast<float>(pu8Pixels[uIdx]);
            }
        }
    }
    return stImg;
}

HI_S32 SvpSampleReadOcrBuf(SVP_SRC_BLOB_S* pstBlob, const HI_U8* pu8Buf, std::vector<image>* pvecImages)
{
    if (pstBlob == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    if (!IsU8Blob(pstBlob)) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U8* pu8Pos = SvpAddrToPtr<HI_U8>(pstBlob->u64VirAddr);
    return SvpSampleReadOcrBufU8(pstBlob, &pu8Pos, pu8Buf, pvecImages);
}

HI_S32 SvpSampleReadOcrBufU8(SVP_SRC_BLOB_S* pstBlob, HI_U8** ppu8Pos, const HI_U8* pu8Buf,
                             std::vector<image>* pvecImages)
{
    if (pstBlob == nullptr || pu8Buf == nullptr) {
        return ERR_SVP_BAD_ARG;
    }
    HI_U8* pu8Pos = StartOfWrite(pstBlob, ppu8Pos);
    if (pu8Pos == nullptr) {
        return ERR_SVP_BAD_ARG;
    }

    image stPicture = img_from_bgr_buffer(pu8Buf, SVP_SAMPLE_OCR_BUF_WIDTH, SVP_SAMPLE_OCR_BUF_HEIGHT,
                                          static_cast<int>(kPicturePlanes));
    if (stPicture.data == nullptr) {
        return HI_FAILURE;
    }
    image stBoxed = img_letterbox(stPicture, static_cast<int>(pstBlob->u32Width),
                                  static_cast<int>(pstBlob->u32Height));
    if (stBoxed.data == nullptr) {
        img_release(stPicture);
        return HI_FAILURE;
    }
    KeepImage(pvecImages, stPicture);

    pu8Pos = WritePlanes(pstBlob, pu8Pos, stBoxed);
    printf("----------------------OCR:readimg success\n");
    if (ppu8Pos != nullptr) {
        *ppu8Pos = pu8Pos;
    }
    img_release(stBoxed);
    return HI_SUCCESS;
}

HI_S32 SvpSampleImgReadFromImglist(FILE* fpImgList, SVP_SRC_BLOB_S* pstBlob)
{
    if (fpImgList == nullptr || pstBlob == nullptr) {
        return HI_FAILURE;
    }
    /* A sequence blob's record holds a dimension and a step-array address
     * where the others hold width, height and planes. */
    if (SvpSampleBlobTypeCode(pstBlob->enType) == SVP_BLOB_TYPE_SEQ_S32) {
        return HI_FAILURE;
    }
    const uint64_t u64RowBytes =
        static_cast<uint64_t>(pstBlob->u32Width) * SvpSampleGetInputTypeSize(pstBlob->enType);
    if (u64RowBytes > pstBlob->u32Stride) {
        return HI_FAILURE;
    }
    const size_t uRowBytes = static_cast<size_t>(u64RowBytes);
    HI_U8* pu8Pos = SvpAddrToPtr<HI_U8>(pstBlob->u64VirAddr);
    rewind(fpImgList);
    if (pstBlob->u32Num == 0 || pstBlob->u32Chn == 0 || pstBlob->u32Height == 0) {
        return HI_SUCCESS;
    }
    if (SvpSampleBlobBytes(pstBlob) == 0) {
        return HI_FAILURE;
    }

    char achName[kMaxListName + 1];
    for (HI_U32 n = 0; n < pstBlob->u32Num; ++n) {
        /* A missing name leaves the buffer empty, so no earlier file is read again. */
        achName[0] = '\0';
        FILE* fpImg = nullptr;
        if (fscanf(fpImgList, "%4095s", achName) == 1) {
            fpImg = SvpSampleOpenFile(achName, "rb");
        }
        if (fpImg == nullptr) {
            SvpSampleLogError(kSrcPath, kLineOpenFailed, true, "open file(%s) failed!", achName);
            return HI_FAILURE;
        }
        for (HI_U32 c = 0; c < pstBlob->u32Chn; ++c) {
            for (HI_U32 h = 0; h < pstBlob->u32Height; ++h) {
                if (uRowBytes != 0 && fread(pu8Pos, uRowBytes, 1, fpImg) != 1) {
                    SvpSampleLogError(kSrcPath, kLineReadFailed, true, "fread failed, (n,c,h)=(%d,%d,%d)!",
                                      static_cast<int>(n), static_cast<int>(c), static_cast<int>(h));
                    SvpSampleCloseFile(fpImg);
                    return HI_FAILURE;
                }
                pu8Pos += pstBlob->u32Stride;
            }
        }
        SvpSampleCloseFile(fpImg);
    }
    return HI_SUCCESS;
}
