/*
 * Model holder of the person library.
 */
#include "nnie_model.h"

#include <cstring>

namespace {
const char kSrcFile[] = "model/nnie_model";
}

NNIE_MODEL::NNIE_MODEL() : m_loaded(false)
{
    /* Zeroed, so that a failed load frees nothing it does not own. */
    memset(&model, 0, sizeof(model));
    printf("---%s,at %d\n", kSrcFile, __LINE__);
}

NNIE_MODEL::~NNIE_MODEL() = default;

void NNIE_MODEL::init(const char* path, int hallway_mode)
{
    const HI_S32 s32Ret = vexo_load_NNIE_MODEL(path, &model, SVP_NNIE_ID_0, SVP_SAMPLE_DET_UNKNOWN, hallway_mode);
    if (s32Ret != HI_SUCCESS) {
        printf("vexo_load_NNIE_MODEL failed,s32Ret:0x%x\n", s32Ret);
        memset(&model, 0, sizeof(model));
        m_loaded = false;
        return;
    }
    printf("---load nnie_model ok!\n");
    m_loaded = true;
}
