// libFuzzer target: a fuzzed lesson played by a fuzzed run of play and "Notify" calls.
#include <cstddef>
#include <cstdint>

#include "play_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    play_input::RunPlayInput(data, size);
    return 0;
}
