/*
 * Factory of the person library: the two exported functions and the body
 * of the interface's destructor.
 */
#include <cstdio>
#include <new>

#include "IObjRecognition.h"
#include "nnie_objrecognition.h"

namespace {

/* The four accepted codes: 0x80020001 with or without bit 18, and
 * 0x80050001 with or without bit 17. */
bool Accepted(uint32_t mode)
{
    return (mode & ~0x40000u) == 0x80020001u || (mode & ~0x20000u) == 0x80050001u;
}

} // namespace

IObjRecognition::~IObjRecognition()
{
    printf("~~IObjRecognition\n");
}

IObjRecognition* Create(IObjRecognition::RecogMode mode)
{
    printf("---will create Class IObjRecognition...\n");
    if (!Accepted(static_cast<uint32_t>(mode))) {
        return nullptr;
    }
    return new (std::nothrow) NNIE_ObjRecognition(mode);
}

void Destroy(IObjRecognition*& recogniser)
{
    if (recogniser != nullptr) {
        delete recogniser;
        recogniser = nullptr;
    }
}
