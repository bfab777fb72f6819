// Fuzzes "EncryptFile" and "DecryptFile" on real files in a scratch folder
// (fuzz/cipher_file_input.h): old, in-place, linked and large sparse destinations and
// sources, checked against the memory form, for round trips and for untouched destinations
// after every failure.
#include <cstdio>
#include <cstdlib>

#include "cipher_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = cipher_file_input::RunCipherFileInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
