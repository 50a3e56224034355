// A camera application's start-up and shut-down of both recognisers:
//   camera_app PLATE_MODEL_DIR PERSON_MODEL_DIR
// Exit 0 when both were created, initialised and destroyed.
#include <cstdio>

#include "ILicensePlateRecognition.h"
#include "IObjRecognition.h"

// Creates the plate and person recognisers, initialises each from a model directory on the command
// line, prints both results and destroys them, so one exit code covers the whole start-up and
// shut-down. Both Init calls run even when the first one fails.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: camera_app PLATE_MODEL_DIR PERSON_MODEL_DIR\n");
        return 2;
    }
    ILicensePlateRecognition* plate = Create(ILicensePlateRecognition::LPR_MODE_80010001);
    IObjRecognition* person = Create(IObjRecognition::RECOG_MODE_80020001);
    if (plate == nullptr || person == nullptr) {
        std::fprintf(stderr, "camera_app: Create failed\n");
        return 1;
    }
    LPRInitParam param{};
    param.area = 0;
    const int32_t plateInit = plate->Init(nullptr, 0, argv[1], param);
    const int32_t personInit = person->Init(nullptr, nullptr, argv[2], 1920, 1080);
    std::printf("camera_app: plate library %s Init %d, person library %s Init %d\n", plate->AlgVersion(), plateInit,
                person->SDKVersion(), personInit);
    Destroy(person);
    Destroy(plate);
    // Both pointers were non-null after Create, so these null checks pass only because Destroy
    // clears the caller's pointer.
    return (plateInit == 0 && personInit == 0 && plate == nullptr && person == nullptr) ? 0 : 1;
}
