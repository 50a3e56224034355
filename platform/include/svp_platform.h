/*
 * Records, status codes and entry points of the camera chip's MPP services
 * (SYS MMZ memory, SVP NNIE accelerator, IVE image engine) as the two
 * plug-in libraries use them. On this machine they are served by the
 * emulated platform (libmpi_emul); on the camera by the vendor's MPP.
 * Only the fields the libraries read or write are declared.
 */
#ifndef SVP_PLATFORM_H
#define SVP_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t HI_U8;
typedef uint16_t HI_U16;
typedef uint32_t HI_U32;
typedef uint64_t HI_U64;
typedef int8_t HI_S8;
typedef int16_t HI_S16;
typedef int32_t HI_S32;
typedef int64_t HI_S64;
typedef char HI_CHAR;
typedef float HI_FLOAT;
typedef double HI_DOUBLE;
typedef void HI_VOID;

typedef enum { HI_FALSE = 0, HI_TRUE = 1 } HI_BOOL;

#define HI_SUCCESS 0
#define HI_FAILURE (-1)

/* Status codes answered by the platform. */
#define HI_ERR_SVP_NNIE_ILLEGAL_PARAM ((HI_S32)0xA0338003)
#define HI_ERR_SVP_NNIE_NULL_PTR ((HI_S32)0xA0338006)
#define HI_ERR_SVP_NNIE_OPEN_FILE ((HI_S32)0xA0338043)
#define HI_ERR_SVP_NNIE_QUERY_TIMEOUT ((HI_S32)0xA0338041)
#define HI_ERR_IVE_SYS_TIMEOUT ((HI_S32)0xA01D8041)
/* Further codes the emulated platform answers for refusals the libraries never rely on. */
#define HI_ERR_SYS_NOMEM ((HI_S32)0xA002800C)
#define HI_ERR_SYS_ILLEGAL_PARAM ((HI_S32)0xA0028003)
#define HI_ERR_SVP_NNIE_NOMEM ((HI_S32)0xA033800C)
#define HI_ERR_SVP_NNIE_BAD_MODEL ((HI_S32)0xA0338040)
#define HI_ERR_IVE_ILLEGAL_PARAM ((HI_S32)0xA01D8003)
#define HI_ERR_IVE_NULL_PTR ((HI_S32)0xA01D8006)

/* The sample layer's names for the same codes. */
#define ERR_SVP_BAD_ARG HI_ERR_SVP_NNIE_ILLEGAL_PARAM
#define ERR_SVP_NULL_PTR HI_ERR_SVP_NNIE_NULL_PTR
#define ERR_SVP_OPEN_FILE HI_ERR_SVP_NNIE_OPEN_FILE
#define ERR_NNIE_BUSY HI_ERR_SVP_NNIE_QUERY_TIMEOUT
#define ERR_IVE_BUSY HI_ERR_IVE_SYS_TIMEOUT

/* ---------------------------------------------------------------- SVP */

typedef enum hiSVP_BLOB_TYPE_E {
    SVP_BLOB_TYPE_S32 = 0,
    SVP_BLOB_TYPE_U8 = 1,
    SVP_BLOB_TYPE_YVU420SP = 2,
    SVP_BLOB_TYPE_YVU422SP = 3,
    SVP_BLOB_TYPE_VEC_S32 = 4,
    SVP_BLOB_TYPE_SEQ_S32 = 5,
    SVP_BLOB_TYPE_BUTT
} SVP_BLOB_TYPE_E;

/* One image, tensor or sequence set in MMZ. Image-like types use
 * width/height/channels; the sequence type uses a dimension and the
 * address of a step-count array instead. */
typedef struct hiSVP_BLOB_S {
    SVP_BLOB_TYPE_E enType;
    HI_U32 u32Stride;
    HI_U64 u64VirAddr;
    HI_U64 u64PhyAddr;
    HI_U32 u32Num;
    union {
        struct {
            HI_U32 u32Width;
            HI_U32 u32Height;
            HI_U32 u32Chn;
        };
        struct {
            HI_U32 u32Dim;
            HI_U64 u64VirAddrStep;
        };
    };
} hiSVP_BLOB_S;

typedef hiSVP_BLOB_S SVP_BLOB_S;
typedef hiSVP_BLOB_S SVP_SRC_BLOB_S;
typedef hiSVP_BLOB_S SVP_DST_BLOB_S;

typedef struct hiSVP_MEM_INFO_S {
    HI_U64 u64PhyAddr;
    HI_U64 u64VirAddr;
    HI_U32 u32Size;
} hiSVP_MEM_INFO_S;

typedef hiSVP_MEM_INFO_S SVP_MEM_INFO_S;
typedef hiSVP_MEM_INFO_S SVP_SRC_MEM_INFO_S;

/* ---------------------------------------------------------------- NNIE */

#define SVP_NNIE_MAX_NET_SEG_NUM 8
#define SVP_NNIE_MAX_INPUT_NUM 16
#define SVP_NNIE_MAX_OUTPUT_NUM 16

typedef enum hiSVP_NNIE_ID_E {
    SVP_NNIE_ID_0 = 0,
    SVP_NNIE_ID_1 = 1,
    SVP_NNIE_ID_BUTT
} SVP_NNIE_ID_E;
typedef SVP_NNIE_ID_E hiSVP_NNIE_ID_E;

typedef enum hiSVP_NNIE_NET_TYPE_E {
    SVP_NNIE_NET_TYPE_CNN = 0,
    SVP_NNIE_NET_TYPE_ROI = 1, /* input includes regions of interest */
    SVP_NNIE_NET_TYPE_RECURRENT = 2,
    SVP_NNIE_NET_TYPE_BUTT
} SVP_NNIE_NET_TYPE_E;

typedef HI_S32 SVP_NNIE_HANDLE;

typedef struct hiSVP_NNIE_NODE_S {
    SVP_BLOB_TYPE_E enType;
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_U32 u32Chn;
} hiSVP_NNIE_NODE_S;

typedef struct hiSVP_NNIE_SEG_S {
    SVP_NNIE_NET_TYPE_E enNetType;
    HI_U16 u16SrcNum;
    HI_U16 u16DstNum;
    HI_U16 u16RoiPoolNum;
    HI_U16 u16MaxStep;
    hiSVP_NNIE_NODE_S astSrcNode[SVP_NNIE_MAX_INPUT_NUM];
    hiSVP_NNIE_NODE_S astDstNode[SVP_NNIE_MAX_OUTPUT_NUM];
} hiSVP_NNIE_SEG_S;

/* A loaded model. stBase names the model image the record was loaded
 * from; the platform finds its loaded model through it, so copies of the
 * record stay usable for forwards while the model is loaded. */
typedef struct hiSVP_NNIE_MODEL_S {
    HI_U32 u32TmpBufSize;
    HI_U32 u32NetSegNum;
    hiSVP_NNIE_SEG_S astSeg[SVP_NNIE_MAX_NET_SEG_NUM];
    hiSVP_MEM_INFO_S stBase;
} hiSVP_NNIE_MODEL_S;
typedef hiSVP_NNIE_MODEL_S SVP_NNIE_MODEL_S;

typedef struct hiSVP_NNIE_FORWARD_CTRL_S {
    HI_U32 u32SrcNum;
    HI_U32 u32DstNum;
    HI_U32 u32NetSegId;
    SVP_NNIE_ID_E enNnieId;
    hiSVP_MEM_INFO_S stTmpBuf;
    hiSVP_MEM_INFO_S stTskBuf;
} hiSVP_NNIE_FORWARD_CTRL_S;
typedef hiSVP_NNIE_FORWARD_CTRL_S SVP_NNIE_FORWARD_CTRL_S;

typedef struct hiSVP_NNIE_FORWARD_WITHBBOX_CTRL_S {
    HI_U32 u32SrcNum;
    HI_U32 u32DstNum;
    HI_U32 u32ProposalNum;
    HI_U32 u32NetSegId;
    SVP_NNIE_ID_E enNnieId;
    hiSVP_MEM_INFO_S stTmpBuf;
    hiSVP_MEM_INFO_S stTskBuf;
} hiSVP_NNIE_FORWARD_WITHBBOX_CTRL_S;
typedef hiSVP_NNIE_FORWARD_WITHBBOX_CTRL_S SVP_NNIE_FORWARD_WITHBBOX_CTRL_S;

/* ---------------------------------------------------------------- IVE */

typedef HI_S32 IVE_HANDLE;

typedef struct hiIVE_MEM_INFO_S {
    HI_U64 u64PhyAddr;
    HI_U64 u64VirAddr;
    HI_U32 u32Size;
} hiIVE_MEM_INFO_S;
typedef hiIVE_MEM_INFO_S IVE_MEM_INFO_S;

typedef enum hiIVE_IMAGE_TYPE_E {
    IVE_IMAGE_TYPE_U8C1 = 0,
    IVE_IMAGE_TYPE_U8C3_PLANAR = 11,
} IVE_IMAGE_TYPE_E;

typedef struct hiIVE_IMAGE_S {
    HI_U64 au64PhyAddr[3];
    HI_U64 au64VirAddr[3];
    HI_U32 au32Stride[3];
    HI_U32 u32Width;
    HI_U32 u32Height;
    IVE_IMAGE_TYPE_E enType;
} hiIVE_IMAGE_S;
typedef hiIVE_IMAGE_S IVE_IMAGE_S;
typedef hiIVE_IMAGE_S IVE_SRC_IMAGE_S;
typedef hiIVE_IMAGE_S IVE_DST_IMAGE_S;

typedef enum hiIVE_RESIZE_MODE_E {
    IVE_RESIZE_MODE_LINEAR = 0,
    IVE_RESIZE_MODE_BUTT
} IVE_RESIZE_MODE_E;

typedef struct hiIVE_RESIZE_CTRL_S {
    IVE_RESIZE_MODE_E enMode;
    hiIVE_MEM_INFO_S stMem;
    HI_U16 u16Num;
} hiIVE_RESIZE_CTRL_S;
typedef hiIVE_RESIZE_CTRL_S IVE_RESIZE_CTRL_S;

/* ---------------------------------------------------------------- entry points */

HI_S32 HI_MPI_SYS_MmzAlloc(HI_U64* pu64PhyAddr, HI_VOID** ppVirAddr, const HI_CHAR* strMmb,
                           const HI_CHAR* strZone, HI_U32 u32Len);
HI_S32 HI_MPI_SYS_MmzAlloc_Cached(HI_U64* pu64PhyAddr, HI_VOID** ppVirAddr, const HI_CHAR* strMmb,
                                  const HI_CHAR* strZone, HI_U32 u32Len);
HI_S32 HI_MPI_SYS_MmzFree(HI_U64 u64PhyAddr, HI_VOID* pVirAddr);
HI_S32 HI_MPI_SYS_MmzFlushCache(HI_U64 u64PhyAddr, HI_VOID* pVirAddr, HI_U32 u32Size);

HI_S32 HI_MPI_SVP_NNIE_LoadModel(const SVP_SRC_MEM_INFO_S* pstModelBuf, SVP_NNIE_MODEL_S* pstModel);
HI_S32 HI_MPI_SVP_NNIE_UnloadModel(SVP_NNIE_MODEL_S* pstModel);
HI_S32 HI_MPI_SVP_NNIE_GetTskBufSize(HI_U32 u32MaxInputNum, HI_U32 u32MaxBboxNum,
                                     const SVP_NNIE_MODEL_S* pstModel, HI_U32 au32TskBufSize[],
                                     HI_U32 u32NetSegNum);
HI_S32 HI_MPI_SVP_NNIE_Forward(SVP_NNIE_HANDLE* phSvpNnieHandle, const SVP_SRC_BLOB_S astSrc[],
                               const SVP_NNIE_MODEL_S* pstModel, const SVP_DST_BLOB_S astDst[],
                               const SVP_NNIE_FORWARD_CTRL_S* pstForwardCtrl, HI_BOOL bInstant);
HI_S32 HI_MPI_SVP_NNIE_Query(SVP_NNIE_ID_E enNnieId, SVP_NNIE_HANDLE hSvpNnieHandle, HI_BOOL* pbFinish,
                             HI_BOOL bBlock);

HI_S32 HI_MPI_IVE_Resize(IVE_HANDLE* pIveHandle, const IVE_SRC_IMAGE_S astSrc[], const IVE_DST_IMAGE_S astDst[],
                         const IVE_RESIZE_CTRL_S* pstResizeCtrl, HI_BOOL bInstant);
HI_S32 HI_MPI_IVE_Query(IVE_HANDLE IveHandle, HI_BOOL* pbFinish, HI_BOOL bBlock);

#ifdef __cplusplus
}
#endif

#endif
