// libFuzzer target: saved play states, whole, damaged or made up, restored on the lessons
// of the play fuzzer's corpus, and the play that follows.
#include <cstddef>
#include <cstdint>

#include "state_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> lessons = state_input::LessonsIn(STATE_FUZZ_LESSONS);
    state_input::CStateRun run(lessons);
    if (!run.Run(data, size).empty())
        __builtin_trap();
    return 0;
}
