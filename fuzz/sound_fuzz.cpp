// libFuzzer target: a fuzzed sound file played on the null output through a fuzzed run of
// seek, range, speed, mask, play and close calls, the decoders running at full speed.
#include <cstddef>
#include <cstdint>

#include "sound_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sound_input::RunSoundInput(data, size);
    return 0;
}
