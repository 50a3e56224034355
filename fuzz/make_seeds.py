#!/usr/bin/env python3
"""Writes the hand-made seeds of the plate_ocr, ssd, polygon, edit_distance,
plate_init and plate_frame fuzz targets into fuzz/corpus/ (the wk_model seeds come from wkgen, see
fuzz/README.md). The byte layouts are the ones the harnesses' headers give."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


# ---------------------------------------------------------------- plate_ocr
BIG = 0xC1    # value mode 3: +7 x 65536 (logistic 1.0, class score 112)
ZERO = 0x00   # value mode 3: 0


def ocr_seed(area_sel, grid_w, grid_h, classes, chars, split, images=1, plate=(168, 56)):
    """chars: (col, row, anchor, cls). split: channels per blob, in blob index order."""
    per_anchor = classes + 5
    planes = [[[ZERO] * grid_w for _ in range(grid_h)] for _ in range(2 * per_anchor)]
    for col, row, anchor, cls in chars:
        base = anchor * per_anchor
        planes[base + 4][row][col] = BIG          # objectness
        planes[base + 5 + cls][row][col] = BIG    # class score
    # Planes go to the blobs in the order 0, 2, 1, 3.
    order = [0, 2, 1, 3][:len(split)]
    first = {}
    nxt = 0
    for b in order:
        first[b] = nxt
        nxt += split[b]
    assert nxt == 2 * per_anchor
    stride_words = (grid_w * 4 + 15) // 16 * 4
    head = bytes([area_sel, len(split), 3]) + struct.pack('<HH', *plate)
    body = b''
    for b in range(len(split)):
        head += bytes([grid_w, grid_h]) + struct.pack('<H', split[b]) + bytes([0, images])
    for b in range(len(split)):
        for img in range(images):
            for c in range(split[b]):
                for r in range(grid_h):
                    row = planes[first[b] + c][r] + [ZERO] * (stride_words - grid_w)
                    body += bytes(row)
    return head + body


def plate_ocr_seeds():
    # Area 4 (12 classes), one blob of all 34 planes, one row of six digits.
    put('plate_ocr', 'area4_one_row', ocr_seed(1, 6, 2, 12, [(c, 0, 0, c + 1) for c in range(6)], [34]))
    # Two rows: three characters above, five below.
    put('plate_ocr', 'area4_two_rows',
        ocr_seed(1, 6, 2, 12, [(c, 0, 0, 10 + c % 2) for c in range(3)] + [(c, 1, 1, c) for c in range(5)], [34]))
    # Area 0 (72 classes) over four blobs split unevenly, province then letters and digits.
    china = [(0, 0, 0, 40), (1, 0, 0, 10), (2, 0, 0, 3), (3, 0, 1, 4), (4, 0, 0, 5), (5, 0, 0, 6), (6, 0, 0, 7)]
    put('plate_ocr', 'area0_four_blobs', ocr_seed(0, 7, 2, 72, china, [40, 40, 38, 36]))
    put('plate_ocr', 'area3_four_blobs', ocr_seed(2, 7, 2, 72, china, [40, 40, 38, 36]))
    # Every cell a character: more candidates than a plate holds.
    crowd = [(c, r, a, (c + r) % 12) for c in range(8) for r in range(3) for a in range(2)]
    put('plate_ocr', 'area4_crowded', ocr_seed(1, 8, 3, 12, crowd, [10, 10, 7, 7]))
    # Shapes the layer refuses: no blob, five blobs, short rows, no image.
    put('plate_ocr', 'no_blobs', bytes([0, 0, 0]) + struct.pack('<HH', 168, 56))
    five = bytes([1, 5, 0]) + struct.pack('<HH', 168, 56) + (bytes([6, 2]) + struct.pack('<H', 7) + bytes([0, 1])) * 5
    put('plate_ocr', 'five_blobs', five + bytes(range(256)))
    short = bytes([1, 1, 2]) + struct.pack('<HH', 168, 56) + bytes([6, 2]) + struct.pack('<H', 34) + bytes([0x81, 1])
    put('plate_ocr', 'short_rows', short + bytes(range(64)))
    noimg = bytes([0, 2, 0]) + struct.pack('<HH', 0, 0) + (bytes([21, 7]) + struct.pack('<H', 77) + bytes([0, 0])) * 2
    put('plate_ocr', 'no_images', noimg + b'\x7f' * 16)
    # An arbitrary area code and an empty plate.
    odd = bytes([4, 1, 1]) + struct.pack('<i', -7) + struct.pack('<HH', 0, 0)
    put('plate_ocr', 'odd_area', odd + bytes([6, 2]) + struct.pack('<H', 34) + bytes([0x20, 2]) + bytes(range(200)))


# ---------------------------------------------------------------- ssd
def ssd_seed(size_sel, dims, src, loc, conf, form, value_mode, score_mode, values):
    """size_sel 0: small (a byte a side), 1: any (32 bits a side)."""
    head = bytes([size_sel])
    if size_sel == 0:
        head += bytes([dims[0] - 1, dims[1] - 1])
    else:
        head += struct.pack('<II', *dims)
    return head + bytes([src, loc, conf, form, value_mode, score_mode]) + values


def ssd_seeds():
    exact = 4 | (4 << 3)  # both blobs exactly the size the decoder needs
    # Low scores with rare peaks over s16 location deltas: boxes survive the NMS.
    vals = bytes([0x10, 0x00, 0xF8, 0xFF, 0x00, 0x01, 0x80, 0xFF] * 8) + bytes([0xFF, 0x01, 0xFA, 0x20] * 4)
    put('ssd', 'in30_peaks', ssd_seed(1, (30, 24), 1, 1, 1, exact, 1, 1, vals))
    put('ssd', 'small_peaks', ssd_seed(0, (36, 20), 1, 1, 1, exact, 1, 1, vals))
    put('ssd', 'small_two_images', ssd_seed(0, (33, 17), 2, 2, 2, exact, 2, 1, vals))
    # Every score a candidate: raw s32 values.
    put('ssd', 'small_raw', ssd_seed(0, (28, 28), 1, 1, 1, exact, 0, 0, bytes(range(1, 255, 3))))
    # Blobs a word short of the need, no assist buffer, no box array.
    put('ssd', 'short_loc', ssd_seed(0, (20, 20), 1, 1, 1, 3 | (4 << 3), 1, 1, vals))
    put('ssd', 'short_conf', ssd_seed(0, (20, 20), 1, 1, 1, 4 | (3 << 3), 1, 1, vals))
    put('ssd', 'no_assist', ssd_seed(0, (20, 20), 1, 1, 1, exact | 0x40, 1, 1, vals))
    put('ssd', 'no_box_array', ssd_seed(0, (20, 20), 1, 1, 1, exact | 0x80, 1, 1, vals))
    # More destination images than source images, and the other way round.
    put('ssd', 'more_dst_images', ssd_seed(0, (16, 16), 1, 2, 2, exact, 1, 1, vals))
    put('ssd', 'no_dst_images', ssd_seed(0, (16, 16), 2, 0, 0, exact, 1, 1, vals))
    # Sizes whose assist buffer would not fit 31 bits: empty maps.
    put('ssd', 'huge_input', ssd_seed(1, (0xFFFFFFFF, 0xFFFFFFFF), 1, 1, 1, exact, 1, 1, vals))
    put('ssd', 'zero_input', ssd_seed(1, (0, 350), 1, 1, 1, exact, 1, 1, vals))


# ---------------------------------------------------------------- polygon
def region(count, pts, wide=False, any_count=False):
    form = (count % 10) | (0x40 if wide else 0) | (0x80 if any_count else 0)
    out = bytes([form])
    if any_count:
        out += struct.pack('<i', count)
    fmt = '<ii' if wide else '<hh'
    pts = list(pts) + [(0, 0)] * (8 - len(pts))
    for x, y in pts:
        out += struct.pack(fmt, x, y)
    return out


def polygon_seeds():
    square = [(100, 100), (900, 100), (900, 700), (100, 700)]
    tri = [(0, 0), (1000, 0), (500, 800)]
    box = struct.pack('<hhhh', 200, 200, 300, 100) + b'\x00'
    tail = struct.pack('<8i', 0, 0, 10, 10, 5, -5, 5, 15) + struct.pack('<4H', 0, 10, 0, 10)
    floats = bytes([0x43]) + struct.pack('<6h', 0, 0, 10, 0, 0, 10) + struct.pack('<8h', 0, 0, 10, 0, 10, 10, 0, 10)
    put('polygon', 'square_triangle', region(4, square) + region(3, tri) + struct.pack('<i', 2) + box + tail + floats)
    cw = list(reversed(square))
    put('polygon', 'clockwise', region(4, cw) + region(4, square) + struct.pack('<i', 4) + box + tail + floats)
    star = [(0, 300), (1000, 300), (200, 1000), (500, 0), (800, 1000)]
    put('polygon', 'self_crossing', region(5, star) + region(8, [(i * 50, (i % 2) * 400) for i in range(8)]) +
        struct.pack('<i', 1) + box + tail + floats)
    # Host units and extreme values.
    big = [(10000, 10000), (-2147483648, 0), (2147483647, 2147483647), (0, -1)]
    put('polygon', 'extremes', region(4, big, wide=True, any_count=True) + region(9, big, any_count=True, wide=True) +
        struct.pack('<i', -1) + struct.pack('<hhhh', -32768, 32767, 32767, -32768) + b'\x01' +
        struct.pack('<ii', 2147483647, 2147483647) + struct.pack('<8i', -2**31, 2**31 - 1, 2**31 - 1, -2**31,
                                                                  -2**31, -2**31, 2**31 - 1, 2**31 - 1))
    put('polygon', 'counts_out_of_range', region(-3, square, any_count=True) + region(100, tri, any_count=True) +
        struct.pack('<i', 5) + box + tail + bytes([0x8C, 23, 23, 12]))


# ---------------------------------------------------------------- plate_init, plate_frame
S32, U8, VEC_S32 = 0, 1, 4


def wk_image(behaviour, src, dst, tmp=1024, name=b'fuzz'):
    """A one-segment emulator model image (docs/emulator.md, version 1)."""
    def string(b):
        return struct.pack('<H', len(b)) + b
    body = struct.pack('<I', 1) + string(behaviour) + string(name)
    body += struct.pack('<IHHHH', 0, len(src), len(dst), 0, 0)
    for n in src + dst:
        body += struct.pack('<IIII', *n)
    total = 12 + len(body)
    return b'EMWK' + struct.pack('<HHII', 1, 0, total + 4, tmp) + body


def det_priors(w, h):
    cells = 0
    for step in (4, 8, 16, 32, 64, 128):
        cells += ((w + step - 1) // step) * ((h + step - 1) // step)
    return cells * 2


def stage_nodes(k):
    """Nodes of the fuzz targets' stage models (fuzz/plate_fuzz_models.h)."""
    if k == 0:
        p = det_priors(92, 70)
        return [(U8, 92, 70, 3)], [(S32, 4, p, 1), (S32, 2 * p, 1, 1)]
    if k == 1:
        return [(U8, 24, 12, 3)], [(VEC_S32, 2, 1, 1), (VEC_S32, 4, 1, 1), (VEC_S32, 8, 1, 1)]
    planes = 2 * ((72 if k == 2 else 12) + 5)
    return [(U8, 168, 56, 3)], [(S32, 6, 2, planes // 4 + (1 if b < planes % 4 else 0)) for b in range(4)]


BEHAVIOURS = [b'fz_sfd', b'fz_onet', b'fz_ocr', b'fz_ocr4']


def init_seed(ctl, image, tail=b''):
    return bytes([ctl]) + struct.pack('<H', len(image)) + image + tail


def plate_init_seeds():
    values = struct.pack('<8i', 0, 3686, 4096, -4096, 7 * 65536, 0, 1, -1)
    names = ['detector', 'corners', 'reader', 'reader_area4']
    for k in range(4):
        src, dst = stage_nodes(k)
        put('plate_init', names[k], init_seed(k | 4, wk_image(BEHAVIOURS[k], src, dst), values))
        # One input node more, one output node more.
        put('plate_init', names[k] + '_extra_input', init_seed(k, wk_image(BEHAVIOURS[k], src + src[:1], dst)))
        put('plate_init', names[k] + '_extra_output', init_seed(k, wk_image(BEHAVIOURS[k], src, dst + dst[-1:])))
    # The reader with its node lists exchanged (four inputs), another stage's
    # file in each place, the other alphabet's reader, a detector of another input.
    src, dst = stage_nodes(2)
    put('plate_init', 'reader_swapped', init_seed(2, wk_image(BEHAVIOURS[2], dst, src)))
    for k, other in ((0, 1), (1, 0), (2, 3), (3, 2)):
        s2, d2 = stage_nodes(other)
        put('plate_init', names[k] + '_holds_' + names[other], init_seed(k, wk_image(BEHAVIOURS[other], s2, d2)))
    src, dst = stage_nodes(0)
    put('plate_init', 'detector_other_input', init_seed(0, wk_image(BEHAVIOURS[0], [(U8, 100, 70, 3)], dst)))
    put('plate_init', 'not_a_model', init_seed(1, b'EMWK' + bytes(30)))


def frame_seed(ctl, w, h, change, fmt, stamp, pixels=b''):
    return bytes([ctl]) + struct.pack('<HHhIQ', w, h, change, fmt, stamp) + pixels


def plate_frame_seeds():
    put('plate_frame', 'full_hd', frame_seed(0, 0, 0, 0, 0, 0x0123456789ABCDEF, bytes([16, 128, 235, 128])))
    put('plate_frame', 'full_hd_wide_stride', frame_seed(0, 0, 0, 64, 0, 7, bytes([90, 120])))
    put('plate_frame', 'full_hd_short_stride', frame_seed(0, 0, 0, -2, 0, 8))
    put('plate_frame', 'portrait', frame_seed(1, 0, 0, 0, 0, 9))
    put('plate_frame', 'small', frame_seed(2, 1280 % 1024, 720, 0, 0, 10))
    put('plate_frame', 'empty', frame_seed(2, 0, 0, 0, 0, 11))
    put('plate_frame', 'null_planes', frame_seed(0x0c, 0, 0, 0, 0, 12))
    put('plate_frame', 'null_vu', frame_seed(0x08, 0, 0, 0, 0, 13))
    put('plate_frame', 'other_format', frame_seed(0x20, 0, 0, 0, 7, 14))
    put('plate_frame', 'odd_size', frame_seed(3, 641, 479, 1, 0, 15, bytes(range(7))))


# ---------------------------------------------------------------- edit_distance
def edit_distance_seeds():
    put('edit_distance', 'plates', 'ABC123\0ABD123'.encode())
    put('edit_distance', 'provinces', '京A12345\0沪A12345'.encode())
    put('edit_distance', 'area4', 'מ12צ\x0034צ'.encode())
    put('edit_distance', 'broken_utf8', b'\xe4\xb8\0\xe4\xb8\xad\x80\x80\xff')
    put('edit_distance', 'null_first', b'\xff\xfeAB\xc3')
    put('edit_distance', 'long', ('京' * 30 + 'A' * 10).encode() + b'\0' + ('A' * 25 + '沪' * 3).encode())
    put('edit_distance', 'empty', b'')


# ---------------------------------------------------------------- image
def image_seeds():
    """Malformed and oversized files behind their control byte (channels
    asked for in bits 0-2, "RGB" in bit 3); the decodable seeds (jpeg_rgb,
    jpeg_grey, png_rgba, png_grey) were written by stb_image_write."""
    tga = lambda kind, w, h: struct.pack('<BBBHHBHHHHBB', 0, 0, kind, 0, 0, 0, 0, 0, w, h, 8, 0)
    # A Huffman table of 510 codes: stb writes its sizes and symbols past their arrays.
    put('image', 'jpeg_dht_overflow', bytes([3, 0xFF, 0xD8, 0xFF, 0xC4, 0xFF, 0xFF, 0x00, 0xFF, 0xFF]))
    # A PIC whose first packet is not 8 bits: the failed load went on to convert null pixels.
    pic = b'S\x80\xf64' + bytes(84) + b'PICT' + struct.pack('>HHfHH', 1, 1, 1.0, 3, 0)
    put('image', 'pic_failed_load', bytes([3]) + pic + bytes([0, 7, 0, 0x80]))
    # TGA headers of 65535 x 32767 pixels: gigabytes allocated for 30 and 163 bytes.
    put('image', 'tga_huge', bytes([0]) + tga(3, 0xFFFF, 0x7FFF) + bytes(11))
    put('image', 'tga_rle_huge', bytes([0]) + tga(11, 0xFFFF, 0x7FFF) + bytes([0xFF, 0x11]) * 72)
    # A 32-bit BMP with bit-field masks.
    masks = struct.pack('<III', 0xFFFFFFFF, 0xFF00, 0xFF)
    info = struct.pack('<IiiHHIIiiII', 40, 1, 1, 1, 32, 3, 4, 0, 0, 0, 0)
    put('image', 'bmp_bitfields', bytes([3]) + b'BM' + struct.pack('<IHHI', 70, 0, 0, 66) + info + masks +
        bytes([1, 2, 3, 0xFF]))
    # Pictures over the bound: a side over 8192, more than 2^24 pixels.
    put('image', 'pnm_too_wide', bytes([0]) + b'P5\n8193 1\n255\n' + bytes(16))
    put('image', 'pnm_too_many_pixels', bytes([3]) + b'P6\n4097 4096\n255\n' + bytes(16))
    ihdr = b'IHDR' + struct.pack('>IIBBBBB', 8192, 8192, 8, 6, 0, 0, 0)
    put('image', 'png_too_large', bytes([4]) + b'\x89PNG\r\n\x1a\n' + struct.pack('>I', 13) + ihdr + bytes(4))
    # PNM numbers that overflow int, 16-bit samples, a short picture.
    put('image', 'pnm_long_number', bytes([0]) + b'P5\n99999999999 1\n255\n' + bytes(8))
    put('image', 'pnm_16bit', bytes([9]) + b'P6\n2 2\n65535\n' + bytes(range(24)))
    put('image', 'pnm_short', bytes([1]) + b'P5\n4 4\n255\n' + bytes(5))


# ---------------------------------------------------------------- raw_readers, person_readers
def raw_reader_seeds():
    """Blob type, width, height, planes, images, stride form, list form, then
    three files (u16 length and bytes); the same seeds serve both targets."""
    def case(t, w, h, c, num, sf, lf, files):
        out = bytes([t, w, h, c, num, sf, lf])
        for f in files:
            out += struct.pack('<H', len(f)) + f
        return out
    img = bytes(range(8 * 4 * 3))
    for target in ('raw_readers', 'person_readers'):
        put(target, 'u8_two_images', case(1, 8, 4, 3, 2, 0, 2, [img, img[::-1], b'']))
        put(target, 'second_file_short', case(1, 8, 4, 3, 2, 1, 2, [img, img[:50], b'']))
        put(target, 's32_rows', case(0, 5, 2, 1, 1, 0, 1, [bytes(range(40)), b'', b'']))
        put(target, 'stride_short', case(1, 8, 4, 3, 1, 0x80, 1, [img, b'', b'']))
        put(target, 'missing_file_first', case(1, 8, 4, 3, 1, 0, 0x05, [img, b'', b'']))
        put(target, 'empty_list', case(1, 8, 4, 3, 2, 0, 0x08, [img, img, b'']))
        put(target, 'no_rows', case(1, 0, 0, 0, 3, 2, 3, [b'', b'', b'']))


if __name__ == '__main__':
    plate_ocr_seeds()
    ssd_seeds()
    polygon_seeds()
    edit_distance_seeds()
    plate_init_seeds()
    plate_frame_seeds()
    image_seeds()
    raw_reader_seeds()
