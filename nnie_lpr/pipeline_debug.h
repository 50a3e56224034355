/*
 * Developer aids beside the plate pipeline that nothing on the recognition
 * road calls: drawing detector boxes into a frame picture, dumping a blob's
 * bytes to a file under /mnt/userData/, converting between packed three-byte
 * pixels and planar 8-bit blobs or float images, and a one-shot run of the
 * character reader on a packed test buffer.
 *
 * Packed pixels are 3 bytes each, rows without padding; byte 2 of a pixel
 * belongs to blob plane 0, byte 1 to plane 1 and byte 0 to plane 2. Blob
 * plane c starts c x u32Stride x u32Height bytes after the blob's start.
 * The blob functions check the record first and do nothing with a blob
 * whose rows do not fit its stride or its memory.
 */
#ifndef PIPELINE_DEBUG_H
#define PIPELINE_DEBUG_H

#include <cstddef>
#include <vector>

#include "concat_SvpSampleCom.h"
#include "image_float.h"
#include "mtcnn_box.h"
#include "vexonnie.h"

/* Directory the blob dumps go to, and the size of their name buffer. */
#define BLOB_DUMP_DIR "/mnt/userData/"
#define BLOB_DUMP_NAME_SIZE 128

/* Draws each box, given in the 460 x 350 detector space, scaled to the
 * picture's size with value 255 and thickness 3; prints each box's corners
 * on standard output. Null arguments draw nothing. */
void draw_detect_boxes(IMAGE_* pstImage, std::vector<FaceInfo>* pvecBoxes);

/* The two kinds of blob dump. */
typedef enum hiBLOB_DUMP_KIND_E {
    BLOB_DUMP_Y = 0,   /* u32Height x u32Chn x u32Stride bytes, ".y" */
    BLOB_DUMP_RGB = 1, /* (u32Height x u32Stride x 3) / 2 bytes, ".rgb" */
} BLOB_DUMP_KIND_E;

/* Bytes a dump of the blob writes. 0, or -1 for a blob without memory or
 * one whose memory (u32Num images of u32Chn planes of u32Height rows at the
 * stride) is smaller than the dump. */
HI_S32 blob_dump_size(BLOB_DUMP_KIND_E enKind, const hiSVP_BLOB_S* pstBlob, HI_U32* pu32Size);

/* The dump's file name "/mnt/userData/<prefix><index>_<stride>x<height>_0.y"
 * (or ".rgb") in achName. 0, or -1 for a null prefix or blob or a name that
 * does not fit the buffer (the buffer then holds no usable name). */
HI_S32 blob_dump_name(BLOB_DUMP_KIND_E enKind, const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob,
                      HI_S32 s32Index, HI_CHAR (&achName)[BLOB_DUMP_NAME_SIZE]);

/* Prints the dump's size and name on standard output and writes the bytes
 * from the blob's start to the file, created or truncated. Nothing is written
 * when the dump is refused above or the file cannot be created. */
void save_blob_y(const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob, HI_S32 s32Index);
void save_blob_rgb(const HI_CHAR* pchPrefix, const hiSVP_BLOB_S* pstBlob, HI_S32 s32Index);

/* Reshapes the blob to one U8 image of s32Width x s32Height with 3 planes at
 * a 16-byte aligned stride and fills it from the packed pixels. Refused
 * (record and memory left as they are) when the shape needs more memory
 * than the record described before. */
void packed_bgr_to_blob(const HI_U8* pu8Pixels, HI_S32 s32Width, HI_S32 s32Height, hiSVP_BLOB_S* pstBlob);

/* Float copy of a U8 three-plane blob with the plane order reversed:
 * sample (x, y, k) = plane 2 - k at (x, y); then the image takes the blob's
 * width, height and plane count. The image record must describe at least
 * u32Width x u32Height x 3 samples (as one from img_alloc does); otherwise
 * nothing is done. */
void blob_to_planar_copy(const hiSVP_BLOB_S* pstBlob, image* pstImg);

/* Packed pixels of a U8 three-plane blob into pu8Out, which holds
 * u32Width x u32Height x 3 bytes; the inverse of packed_bgr_to_blob. */
void blob_to_packed_bgr(const hiSVP_BLOB_S* pstBlob, HI_U8* pu8Out);
void blob_to_packed_bgr2(const hiSVP_BLOB_S* pstBlob, HI_U8* pu8Out);

/* Letterboxes the packed 240 x 80 test buffer into the record's source blob
 * 0 and runs the network on it; its outputs are not decoded. The forward's
 * status, or the reader's when the buffer could not be read (the network
 * then does not run). enNetType is not used. */
HI_S32 SvpSampleOcrTest(SVP_SAMPLE_WK_DETECT_NET_TYPE_E enNetType, const HI_U8* pu8Buf,
                        SVP_NNIE_ONE_SEG_DET_S* pstNet);
/* SvpSampleOcrTest with SVP_SAMPLE_YOLO_V2. */
HI_S32 SvpSampleOcrTestYoloV2(const HI_U8* pu8Buf, SVP_NNIE_ONE_SEG_DET_S* pstNet);

#endif /* PIPELINE_DEBUG_H */
