// Fuzzes the loader with arbitrary bytes as a lesson (fuzz/loader_input.h): as a text and,
// for some inputs, through a file, with inputs repeated past 64 KB; checks the depth scan
// element by element against the tree TinyXML builds, and bounds the time a load takes.
#include <cstdio>
#include <cstdlib>

#include "loader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = loader_input::RunLoaderInput(data, size, true);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
