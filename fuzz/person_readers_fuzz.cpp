// The person library's raw-image readers on arbitrary files and blob shapes:
// readImage2Blob and its revision of the list reader,
// SvpSampleImgReadFromImglist, every blob's memory a heap block of exactly the
// size its record needs. Input: raw_reader_input.h.
#include <cstdio>

#include "SvpSampleNetCom.h"
#include "nnie_objrecognition.h"
#include "raw_reader_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::RawReaderCase c;
    fuzz::MakeRawReaderCase(data, size, &c);

    // readImage2Blob reports nothing: it reads what the file holds, row by row.
    readImage2Blob(c.files[0].c_str(), &c.frame_blob);
    const std::vector<uint8_t> file = fuzz::ReadAll(c.files[0]);
    const hiSVP_BLOB_S& b = c.frame_blob;
    if (file.size() >= static_cast<size_t>(b.u32Chn) * b.u32Height * b.u32Width) fuzz::CheckFrameRead(c, true);

    fuzz::RunListRead(c, SvpSampleImgReadFromImglist);
    return 0;
}
