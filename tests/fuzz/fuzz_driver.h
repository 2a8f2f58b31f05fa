#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each fuzz target defines the libFuzzer entry point and its seed inputs.
// Under libFuzzer the seeds are unused (give a corpus folder instead); the
// driver in fuzz_driver.cpp mutates them for a fixed, repeatable count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
std::vector<std::string> fuzzSeeds();

// Stops the run (like a failed assertion, also in release builds).
[[noreturn]] void fuzzFailure(const char *what, const std::string &input);
#define FUZZ_CHECK(condition, input)                                   \
    do {                                                               \
        if (!(condition)) fuzzFailure(#condition, std::string(input)); \
    } while (0)
