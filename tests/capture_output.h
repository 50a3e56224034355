// What a call prints: tests compare the libraries' log lines on standard
// output and standard error.
#ifndef TESTS_CAPTURE_OUTPUT_H
#define TESTS_CAPTURE_OUTPUT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace test_support {

struct Output {
    std::string out;
    std::string err;
};

template <class F>
Output capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Occurrences of needle in hay, not overlapping.
inline size_t count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// A status as the libraries print it with %#x.
inline std::string hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%#x", v);
    return buf;
}

} // namespace test_support

#endif
