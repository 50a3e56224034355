/*
 * Model holder of the person library: one loaded model, the platform's
 * model record followed by the MMZ record of its image. The recogniser keeps
 * one per process (NNIE_ObjRecognition::pNNIE_MODEL_RECOG).
 */
#ifndef NNIE_MODEL_H
#define NNIE_MODEL_H

#include "SvpSampleNetCom.h"

class NNIE_MODEL {
public:
    /* Prints its creation line; the holder starts zeroed and not loaded. */
    NNIE_MODEL();
    ~NNIE_MODEL();

    NNIE_MODEL(const NNIE_MODEL&) = delete;
    NNIE_MODEL& operator=(const NNIE_MODEL&) = delete;

    /* Reads and loads the model file (hallway_mode 0: plainly, otherwise with
     * its patch file); the outcome is printed and kept (loaded()). After a
     * failed load the holder is zeroed again. */
    void init(const char* path, int hallway_mode);

    bool loaded() const { return m_loaded; }

    VEXO_NNIE_MODEL_S model;

private:
    bool m_loaded;
};

#endif
