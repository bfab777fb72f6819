// Fuzzes the description writer (fuzz/description_input.h): any members, keys in any order
// and repeated, any text bytes and numbers, against JsonCpp's writer byte for byte.
#include <cstdio>
#include <cstdlib>

#include "description_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = description_input::RunDescriptionInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s", failure.c_str());
        std::abort();
    }
    return 0;
}
