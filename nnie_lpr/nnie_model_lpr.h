/*
 * Model holder of the plate library and the process-wide model registry
 * that hands holders out, one per model file, loaded once per process.
 *
 * How a pipeline asks for a model:
 *
 *     memcpy(path_sfd, modelDir, strlen(modelDir));    // kind 0: path_sfd, 1: path_onet, other: path_ocr
 *     NNIE_MODEL_LPR* holder = get_lpr_model(0, area);  // never null
 *     if (!lpr_model_loaded(holder)) {
 *         return HI_FAILURE;                           // set no net up on it
 *     }
 *     net.stModel = holder->model.stModel;
 *     net.stModelImage = holder->model.stModelImage;
 *
 * The directory may be copied with or without its terminator; it must fit the
 * buffer (the caller checks its length before copying).
 * Registry and holders are unlocked process-wide state: requests must not
 * overlap.
 */
#ifndef NNIE_MODEL_LPR_H
#define NNIE_MODEL_LPR_H

#include "concat_SvpSampleCom.h"

/* Bytes of each registry path buffer, terminator included. */
#define LPR_MODEL_PATH_LEN 128

/* Model kinds a pipeline asks for; every kind other than 0 and 1 is the character reader. */
#define LPR_MODEL_KIND_SFD 0
#define LPR_MODEL_KIND_ONET 1
#define LPR_MODEL_KIND_OCR 2

/* The plate area whose character reader is the second character model. */
#define LPR_AREA_SECOND_OCR 4

class NNIE_MODEL_LPR {
public:
    /* Prints its creation line; the holder starts zeroed and not loaded. */
    NNIE_MODEL_LPR();
    ~NNIE_MODEL_LPR();

    NNIE_MODEL_LPR(const NNIE_MODEL_LPR&) = delete;
    NNIE_MODEL_LPR& operator=(const NNIE_MODEL_LPR&) = delete;

    /* Reads and loads the model file; the outcome is printed and kept (loaded()). */
    void init(const char* path);

    /* True once init loaded the model. A holder that is not loaded holds a zeroed
     * model: no net may be set up on it. */
    bool loaded() const { return m_loaded; }

    /* Unloads the model and frees its image, leaving the holder as a failed
     * load leaves it (zeroed, not loaded), so the registry's next request of
     * its file loads it again. No net may still use the model. */
    void unload();

    /* The loaded model: the platform's model record and the MMZ of the .wk image.
     * Both stay the holder's for the life of the process; nets take copies. */
    VEXO_NNIE_MODEL_S model;

private:
    struct Refused {};
    /* A holder for a request the registry refused; prints nothing. */
    explicit NNIE_MODEL_LPR(Refused);
    /* The registry's work for one slot (nnie_sfd_lpr). */
    static NNIE_MODEL_LPR* Serve(NNIE_MODEL_LPR** ppSlot, char* pathBuf, const char* fileName);
    friend NNIE_MODEL_LPR* get_lpr_model(HI_S32 s32Kind, HI_S32 s32Area);

    bool m_loaded;
};

/* Whether a holder the registry returned carries a loaded model. */
inline bool lpr_model_loaded(const NNIE_MODEL_LPR* holder)
{
    return holder != nullptr && holder->loaded();
}

/* Registry path buffers, all zero when the library is loaded: the pipeline
 * copies its model directory to the start of the kind's buffer before each
 * request. */
extern char path_sfd[LPR_MODEL_PATH_LEN];
extern char path_onet[LPR_MODEL_PATH_LEN];
extern char path_ocr[LPR_MODEL_PATH_LEN];

/* The file name (with its leading separator) the registry appends to the
 * directory for model kind s32Kind of plate area s32Area. */
const char* lpr_model_file(HI_S32 s32Kind, HI_S32 s32Area);

/*
 * The holder of model kind s32Kind (0 plate detector, 1 corner points, any
 * other the character reader, whose file the plate area chooses: area 4 the
 * second character model, every other area the first). Never null.
 *
 * The first request of a model file appends the file name to the directory in
 * the kind's path buffer, creates the holder, publishes it and loads the file;
 * every later request of that file returns the same holder and reads nothing
 * once it is loaded. A holder that is not loaded (its load failed, or it was
 * unloaded) is loaded again by the next request, from that request's
 * directory. The two character models have a holder each.
 *
 * When the directory in the buffer, with the file name and terminator, does not
 * fit the buffer, the request is refused: nothing is appended or published,
 * and a holder that is not loaded is returned; a later request with a
 * directory that fits loads the file.
 *
 * Every request clears the kind's buffer before it returns, so the next
 * directory copied in stands alone whether or not it was copied with its
 * terminator.
 */
NNIE_MODEL_LPR* get_lpr_model(HI_S32 s32Kind, HI_S32 s32Area);

#endif
