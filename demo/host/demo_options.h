// Command line of the lpr-demo program.
#ifndef LPR_DEMO_OPTIONS_H
#define LPR_DEMO_OPTIONS_H

#include <string>

#include "lpr_host.h"

namespace lprdemo {

struct DemoArgs {
    RunOptions run;
    bool help = false;
    bool list_scenes = false;
    bool library_log = false;   // let the library's own log lines through
};

// Parses the options into args (defaults: street scene, its own length and
// area, the build's library and models). false with a message on a bad option.
bool parse_demo_args(int argc, const char* const* argv, DemoArgs* args, std::string* error);
std::string demo_usage();

} // namespace lprdemo

#endif
