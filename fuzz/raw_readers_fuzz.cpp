// The plate library's raw-image readers on arbitrary files and blob shapes:
// read_raw_image_to_blob (the test image of Init) and the list reader
// SvpSampleImgReadFromImglist, every blob's memory a heap block of exactly
// the size its record needs. Input: raw_reader_input.h.
#include <cstdio>

#include "nnie_sfd_lpr.h"
#include "raw_reader_checks.h"
#include "sample_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RawReaderCase c;
    fuzz::MakeRawReaderCase(data, size, &c);

    fuzz::CheckFrameRead(c, read_raw_image_to_blob(c.files[0].c_str(), &c.frame_blob) == 0);

    fuzz::RunListRead(c, SvpSampleImgReadFromImglist);
    return 0;
}
