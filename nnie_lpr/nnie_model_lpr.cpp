/*
 * Model holder of the plate library: one loaded .wk model and whether its
 * load succeeded.
 */
#include "nnie_model_lpr.h"

#include <cstdio>
#include <cstring>

#include "concat_SvpSampleNetCom.h"
#include "svp_platform.h"

namespace {
const char kSrcFile[] = "nnie_lpr/nnie_model_lpr";
}

/* The model starts zeroed so that a failed read frees nothing it did not
 * allocate and a holder that never loaded hands out no stale addresses. */
NNIE_MODEL_LPR::NNIE_MODEL_LPR() : model(), m_loaded(false)
{
    printf("---%s,at %d\n", kSrcFile, __LINE__);
}

NNIE_MODEL_LPR::NNIE_MODEL_LPR(Refused) : model(), m_loaded(false)
{
}

NNIE_MODEL_LPR::~NNIE_MODEL_LPR()
{
}

void NNIE_MODEL_LPR::init(const char* path)
{
    printf("---read wk file:%s\n,at line:%d\n", path != nullptr ? path : "(null)", __LINE__);
    HI_S32 s32Ret = vexo_load_NNIE_MODEL_LPR(path, &model, 0);
    m_loaded = (s32Ret == HI_SUCCESS);
    if (s32Ret != HI_SUCCESS) {
        printf("vexo_load_NNIE_MODEL_LPR failed,s32Ret:0x%x\n", s32Ret);
        /* The loader gave the image back; keep none of its addresses. */
        memset(&model, 0, sizeof(model));
    } else {
        printf("---load nnie_model ok!\n");
    }
}

void NNIE_MODEL_LPR::unload()
{
    if (m_loaded) {
        (void)HI_MPI_SVP_NNIE_UnloadModel(&model.stModel);
        SvpSampleMemFree(&model.stModelImage);
    }
    memset(&model, 0, sizeof(model));
    m_loaded = false;
}
