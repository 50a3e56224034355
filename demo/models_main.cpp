// lpr-demo-models DIR: writes the simulated networks' model files (the plate
// library's file names, the emulator's model format) into DIR.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "sim_networks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lpr-demo-models DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "lpr-demo-models: cannot create %s\n", dir.c_str());
        return 1;
    }
    std::string error;
    if (!lprdemo::sim::write_models(dir, &error)) {
        std::fprintf(stderr, "lpr-demo-models: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
