/*
 * Test-input readers of the sample NNIE layer: an image file decoded and
 * scaled into an 8-bit input blob, a packed 240 x 80 pixel buffer letterboxed
 * into one, and a list file naming raw planar images read into a blob as they
 * are; and the split of a path into its file stem and extension.
 *
 * Blobs are filled plane after plane, row after row at the blob's row stride.
 * Every reader checks the blob record before it writes: rows must fit the
 * stride and every row written must lie inside the memory the record
 * describes (u32Num images of u32Chn planes of u32Height rows of u32Stride
 * bytes). A refused blob is left untouched.
 */
#ifndef SAMPLE_READERS_H
#define SAMPLE_READERS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "concat_SvpSampleCom.h"
#include "image_float.h"

/* Width and height of the packed buffers the character reader is tested on. */
#define SVP_SAMPLE_OCR_BUF_WIDTH 240
#define SVP_SAMPLE_OCR_BUF_HEIGHT 80

/* Bytes of memory an image-like blob record describes: u32Num images of
 * u32Chn planes of u32Height rows of u32Stride bytes from its virtual
 * address. 0 for a null record, no address, or memory beyond the address
 * space. */
uint64_t SvpSampleBlobBytes(const SVP_BLOB_S* pstBlob);

/* (file stem, extension) of the path's last component; the extension is the
 * text after the name's last "." and empty when the name has none. */
std::pair<std::string, std::string> SvpSampleSplitPath(const std::string& strPath);

/* Prints the blob type, then reads the image file into the blob from its
 * start when the blob is U8. ERR_SVP_BAD_ARG (after a message) for any other
 * type; otherwise the 8-bit reader's status. */
HI_S32 SvpSampleReadImgFile(const HI_CHAR* pchFileName, SVP_SRC_BLOB_S* pstBlob, std::vector<image>* pvecImages);

/*
 * Decodes the image file (three planes in the file's channel order), appends
 * the picture at its own size to pvecImages (whose owner releases it) and
 * writes it, scaled to the blob's width and height, to *ppu8Pos (the blob's
 * start when that is null), advancing *ppu8Pos past the rows written.
 * 0; ERR_SVP_BAD_ARG for a blob that cannot take the picture at that
 * position (more than three planes among them); HI_FAILURE, after
 * "Cannot load image ..." on standard error, for a file that cannot be
 * opened or decoded. A failure writes nothing and appends nothing.
 */
HI_S32 SvpSampleReadImgFileU8(const HI_CHAR* pchFileName, SVP_SRC_BLOB_S* pstBlob, HI_U8** ppu8Pos,
                              std::vector<image>* pvecImages);

/* Planar float image of w x h with c planes from packed 8-bit pixels
 * (c bytes a pixel, rows without padding); with three or more planes the
 * first and third byte of each pixel change places. Null pixels or
 * non-positive sizes give the empty record. */
image img_from_bgr_buffer(const HI_U8* pu8Pixels, int w, int h, int c);

/* Reads the packed 240 x 80 buffer into the blob from its start when the
 * blob is U8; ERR_SVP_BAD_ARG (after a message) for any other type;
 * otherwise the 8-bit reader's status. */
HI_S32 SvpSampleReadOcrBuf(SVP_SRC_BLOB_S* pstBlob, const HI_U8* pu8Buf, std::vector<image>* pvecImages);

/*
 * Letterboxes the packed buffer of 240 x 80 three-byte pixels (which the
 * caller guarantees) into the blob's width and height at *ppu8Pos (the
 * blob's start when null), advancing *ppu8Pos; the planar picture goes to
 * pvecImages. 0; ERR_SVP_BAD_ARG for a null buffer or a blob that cannot
 * take the picture at that position; HI_FAILURE when the picture cannot be
 * allocated. A failure writes nothing and appends nothing.
 */
HI_S32 SvpSampleReadOcrBufU8(SVP_SRC_BLOB_S* pstBlob, HI_U8** ppu8Pos, const HI_U8* pu8Buf,
                             std::vector<image>* pvecImages);

/*
 * Reads u32Num raw planar images into the blob, one per whitespace-separated
 * name of the open list file, read from its start. 0, or -1 at the first
 * name that is missing or cannot be opened or whose file is too short (the
 * images read before it stay in the blob), and for a null list, a null
 * blob, a sequence blob or rows wider than the stride.
 */
HI_S32 SvpSampleImgReadFromImglist(FILE* fpImgList, SVP_SRC_BLOB_S* pstBlob);

#endif /* SAMPLE_READERS_H */
