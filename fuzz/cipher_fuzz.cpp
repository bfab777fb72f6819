// Fuzzes reading protected lesson files (fuzz/cipher_input.h): header modes, length fields
// and payloads, in memory and through the file reader, which must agree.
#include <cstdio>
#include <cstdlib>

#include "cipher_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = cipher_input::RunCipherInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
