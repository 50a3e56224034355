// The planar float images' file decoder on arbitrary bytes: img_decode_image
// (the JPEG structure checks, the picture bound, stb's JPEG, PNG and PNM
// decoders and the conversion to planes), the file in a heap block of exactly
// its size.
//
// Input:
//   u8   bits 0-2 channels asked for (value % 5: 0 = the file's own, 1..4),
//        bit 3 channel order "RGB" (else "BGR")
//   rest: the image file
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "image_decode.h"
#include "image_float.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t control = in.u8();
    const int channels = (control & 7) % 5;
    const char* order = (control & 8) != 0 ? "RGB" : "BGR";
    const size_t n = in.remaining();
    std::unique_ptr<uint8_t[]> file(new uint8_t[n]);
    if (n > 0) std::memcpy(file.get(), in.rest(), n);

    const char* reason = nullptr;
    image m = img_decode_image(file.get(), n, channels, order, &reason);
    if (m.data == nullptr) {
        // Every refusal says why.
        FUZZ_CHECK(reason != nullptr);
        return 0;
    }
    // A decoded picture lies within the bounds, with the planes asked for.
    FUZZ_CHECK(m.w >= 1 && m.w <= kImgDecodeMaxSide && m.h >= 1 && m.h <= kImgDecodeMaxSide);
    FUZZ_CHECK(static_cast<long long>(m.w) * m.h <= kImgDecodeMaxPixels);
    FUZZ_CHECK(channels == 0 ? m.c >= 1 && m.c <= 4 : m.c == channels);
    // Samples are bytes.
    const size_t count = static_cast<size_t>(m.w) * m.h * m.c;
    for (size_t i = 0; i < count; i += 97) FUZZ_CHECK(m.data[i] >= 0.0f && m.data[i] <= 255.0f);
    img_release(m);
    return 0;
}
