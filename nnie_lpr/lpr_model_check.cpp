/*
 * Stage checks of the plate networks' models (see lpr_model_check.h).
 */
#include "lpr_model_check.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "concat_SvpSampleCom.h"
#include "ssd_software.h"

namespace {

const HI_U32 kPlateWidth = 168;
const HI_U32 kPlateHeight = 56;
const HI_U32 kImagePlanes = 3;

/* Values the corner-point stage reads from its three outputs. */
const HI_U32 kOnetMinWidth[3] = {2, 4, 8};

/* Region layer of the character reader: anchors, box entries, objectness. */
const HI_U32 kOcrAnchors = 2;
const HI_U32 kOcrCoords = 4;
const HI_U32 kOcrOutputs = 4;

/* The node's type code, read as the bytes the loader wrote. */
HI_U32 TypeCode(const hiSVP_NNIE_NODE_S& node)
{
    HI_U32 v;
    std::memcpy(&v, &node.enType, sizeof v);
    return v;
}

const char* TypeName(HI_U32 code)
{
    static const char* const kNames[] = {"s32", "u8", "yvu420sp", "yvu422sp", "vec_s32", "seq_s32"};
    return code < sizeof(kNames) / sizeof(kNames[0]) ? kNames[code] : "type?";
}

HI_U64 Values(const hiSVP_NNIE_NODE_S& node)
{
    return static_cast<HI_U64>(node.u32Width) * node.u32Height * node.u32Chn;
}

void AppendNodes(std::string* out, const hiSVP_NNIE_NODE_S* nodes, HI_U32 count, HI_U32 room)
{
    for (HI_U32 i = 0; i < count && i < room; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%s %ux%ux%u", i == 0 ? "" : ", ", TypeName(TypeCode(nodes[i])),
                      nodes[i].u32Width, nodes[i].u32Height, nodes[i].u32Chn);
        *out += buf;
    }
}

/* The model's shape as the log line shows it: segments, then the nodes of
 * segment 0. */
std::string ShapeText(const SVP_NNIE_MODEL_S& model)
{
    char head[96];
    const hiSVP_NNIE_SEG_S& seg = model.astSeg[0];
    std::snprintf(head, sizeof head, "%u segment(s), segment 0 with %u source node(s) (", model.u32NetSegNum,
                  seg.u16SrcNum);
    std::string text = head;
    AppendNodes(&text, seg.astSrcNode, seg.u16SrcNum, SVP_NNIE_MAX_INPUT_NUM);
    std::snprintf(head, sizeof head, ") and %u destination node(s) (", seg.u16DstNum);
    text += head;
    AppendNodes(&text, seg.astDstNode, seg.u16DstNum, SVP_NNIE_MAX_OUTPUT_NUM);
    return text + ")";
}

bool Refuse(const SVP_NNIE_MODEL_S& model, const char* path, const char* stage, const std::string& need)
{
    std::printf("model file(%s) cannot serve the %s: it needs %s; found %s\n", path != nullptr ? path : "(null)",
                stage, need.c_str(), ShapeText(model).c_str());
    return false;
}

/* One segment with exactly the node counts the stage's run passes and
 * decodes: the forward reads as many blob records as the model declares. */
bool CountsFit(const SVP_NNIE_MODEL_S& model, HI_U32 u32Src, HI_U32 u32Dst)
{
    return model.u32NetSegNum == 1 && model.astSeg[0].u16SrcNum == u32Src && model.astSeg[0].u16DstNum == u32Dst;
}

std::string CountsNeed(HI_U32 u32Src, HI_U32 u32Dst)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "one segment with %u source node(s) and %u destination node(s)", u32Src, u32Dst);
    return buf;
}

/* The stage scales a three-plane 8-bit image into input 0. */
bool ImageInput(const hiSVP_NNIE_NODE_S& node)
{
    return TypeCode(node) == SVP_BLOB_TYPE_U8 && node.u32Chn == kImagePlanes;
}

/* An S32 output of exactly u64Values values that the decoder can read as
 * one run: its rows, as the set-up aligns them to 16 bytes, carry no padding
 * (or it has a single row). */
bool DenseS32(const hiSVP_NNIE_NODE_S& node, HI_U64 u64Values)
{
    const HI_U64 u64Row = 4ull * node.u32Width;
    const bool bUnpadded = u64Row % SVP_SAMPLE_ALIGN16 == 0 || static_cast<HI_U64>(node.u32Height) * node.u32Chn == 1;
    return TypeCode(node) == SVP_BLOB_TYPE_S32 && Values(node) == u64Values && bUnpadded;
}

/* Priors of the plate detector for an input of this size, as its decoder
 * computes them (the SSD parameters read only the input's width and height). */
HI_U32 SsdPriorCount(HI_U32 u32Width, HI_U32 u32Height)
{
    SVP_NNIE_ONE_SEG_DET_S stNet;
    std::memset(&stNet, 0, sizeof stNet);
    stNet.astSrc[0].u32Width = u32Width;
    stNet.astSrc[0].u32Height = u32Height;
    SsdSoftwareParam stParam;
    ssd_set_sfd_param(&stParam, &stNet);
    return stParam.prior_count;
}

} // namespace

bool lpr_sfd_model_fits(const SVP_NNIE_MODEL_S& model, const char* path)
{
    const char* const kStage = "plate detector";
    if (!CountsFit(model, 1, 2)) {
        return Refuse(model, path, kStage, CountsNeed(1, 2));
    }
    const hiSVP_NNIE_SEG_S& seg = model.astSeg[0];
    if (!ImageInput(seg.astSrcNode[0])) {
        return Refuse(model, path, kStage, "a three-plane u8 input");
    }
    const HI_U32 u32Priors = SsdPriorCount(seg.astSrcNode[0].u32Width, seg.astSrcNode[0].u32Height);
    const HI_U64 u64Loc = 4ull * u32Priors;
    const HI_U64 u64Conf = 2ull * u32Priors;
    if (u32Priors == 0 || !DenseS32(seg.astDstNode[0], u64Loc) || !DenseS32(seg.astDstNode[1], u64Conf)) {
        char buf[192];
        std::snprintf(buf, sizeof buf,
                      "s32 outputs of %llu location and %llu score values in unpadded rows for the %u priors of "
                      "its %ux%u input",
                      static_cast<unsigned long long>(u64Loc), static_cast<unsigned long long>(u64Conf), u32Priors,
                      seg.astSrcNode[0].u32Width, seg.astSrcNode[0].u32Height);
        return Refuse(model, path, kStage, buf);
    }
    return true;
}

bool lpr_onet_model_fits(const SVP_NNIE_MODEL_S& model, const char* path)
{
    const char* const kStage = "corner-point network";
    if (!CountsFit(model, 1, 3)) {
        return Refuse(model, path, kStage, CountsNeed(1, 3));
    }
    const hiSVP_NNIE_SEG_S& seg = model.astSeg[0];
    if (!ImageInput(seg.astSrcNode[0])) {
        return Refuse(model, path, kStage, "a three-plane u8 input");
    }
    for (HI_U32 k = 0; k < 3; ++k) {
        if (TypeCode(seg.astDstNode[k]) != SVP_BLOB_TYPE_VEC_S32 || seg.astDstNode[k].u32Width < kOnetMinWidth[k]) {
            return Refuse(model, path, kStage, "vec_s32 outputs of at least 2, 4 and 8 values");
        }
    }
    return true;
}

bool lpr_ocr_model_fits(const SVP_NNIE_MODEL_S& model, const char* path, HI_U32 u32Classes)
{
    const char* const kStage = "character reader";
    if (!CountsFit(model, 1, kOcrOutputs)) {
        return Refuse(model, path, kStage, CountsNeed(1, kOcrOutputs));
    }
    const hiSVP_NNIE_SEG_S& seg = model.astSeg[0];
    const hiSVP_NNIE_NODE_S& in = seg.astSrcNode[0];
    if (!ImageInput(in) || in.u32Width != kPlateWidth || in.u32Height != kPlateHeight) {
        return Refuse(model, path, kStage, "a 168x56 three-plane u8 input");
    }
    /* The grid is output 0's; every output is read over that grid. */
    const hiSVP_NNIE_NODE_S& grid = seg.astDstNode[0];
    const HI_U64 u64Planes = static_cast<HI_U64>(kOcrAnchors) * (u32Classes + kOcrCoords + 1);
    HI_U64 u64Sum = 0;
    bool bFits = true;
    for (HI_U32 k = 0; k < kOcrOutputs; ++k) {
        const hiSVP_NNIE_NODE_S& out = seg.astDstNode[k];
        bFits = bFits && TypeCode(out) == SVP_BLOB_TYPE_S32 && out.u32Width >= grid.u32Width &&
                out.u32Height >= grid.u32Height;
        u64Sum += out.u32Chn;
    }
    if (!bFits || u64Sum != u64Planes) {
        char buf[192];
        std::snprintf(buf, sizeof buf,
                      "s32 outputs no smaller than output 0's grid holding %llu planes in all (%u anchors x (%u "
                      "classes + 5))",
                      static_cast<unsigned long long>(u64Planes), kOcrAnchors, u32Classes);
        return Refuse(model, path, kStage, buf);
    }
    return true;
}
