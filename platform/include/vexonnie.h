/*
 * Frame services of the outside support library libvexonnie: the host's
 * frame record and the conversion, crop and scaling of planar 8-bit
 * three-plane blobs. On this machine the emulated platform provides it.
 */
#ifndef VEXONNIE_H
#define VEXONNIE_H

#include <pthread.h>
#include <stdint.h>

#include "svp_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats of Img_Frame.pixel_format. */
#define IMG_FRAME_FMT_YVU420SP 0u

/*
 * The host's frame: a YVU420SP picture (a Y plane of height rows, then
 * height/2 rows of interleaved V,U pairs), both planes with one row stride.
 * Addresses are 64-bit on every architecture, so the layout is the same
 * on the camera and here; frame_stamp sits at bytes 80-87.
 */
typedef struct Img_Frame {
    uint32_t width;          /* 0 */
    uint32_t height;         /* 4 */
    uint32_t stride;         /* 8: bytes per row of both planes */
    uint32_t pixel_format;   /* 12: IMG_FRAME_FMT_YVU420SP */
    uint64_t phy_addr[2];    /* 16: Y plane, VU plane */
    uint64_t vir_addr[2];    /* 32: Y plane, VU plane (host pointers) */
    uint8_t reserved0[32];   /* 48 */
    uint64_t frame_stamp;    /* 80 */
    uint8_t reserved1[8];    /* 88 */
} Img_Frame;

#ifdef __cplusplus
static_assert(offsetof(Img_Frame, frame_stamp) == 80, "frame_stamp at bytes 80-87");
static_assert(sizeof(Img_Frame) == 96, "Img_Frame size");
#endif

/* Converts frame into dst (U8, three planes, frame's size): planes blue, green, red (BT.601). */
int yuv2rgb3(const Img_Frame* frame, hiSVP_BLOB_S* dst);
/* Copies the rectangle rect = {x, y, width, height} (all even) of every plane
 * of src to the top left of the same plane of dst; dst's width, height and
 * stride are set by the caller beforehand. */
int crop_from_blob(const hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst, const uint32_t rect[4]);
/* Scales every plane of src (U8, three planes) bilinearly to dst's size. */
int resize_blob(const hiSVP_BLOB_S* src, hiSVP_BLOB_S* dst);
/* Allocates size bytes of MMZ into mem. */
int IveMallocMem(hiIVE_MEM_INFO_S* mem, uint32_t size);

/* The process-wide mutex the person library holds around creating its shared model. */
extern pthread_mutex_t getClass_mutex0;

#ifdef __cplusplus
}
#endif

/* Drawing target of img_draw_box: word 1 is the height, word 2 the width. */
typedef struct IMAGE_ {
    uint32_t channels;
    uint32_t height;
    uint32_t width;
    uint32_t stride;
    uint8_t* data; /* planar, channels planes of height rows of stride bytes */
} IMAGE_;

#ifdef __cplusplus
/* Draws a rectangle outline of the given value and line thickness into every plane. */
void img_draw_box(IMAGE_* image, int x1, int y1, int x2, int y2, int value, int thickness);
#endif

#endif
