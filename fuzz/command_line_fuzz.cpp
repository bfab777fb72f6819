// Fuzzes the Windows command-line rules: a list of arguments quoted the way a Windows
// program quotes its child's command line must split back into the same list.
#include <cstdint>
#include <cstdlib>

#include "command_line_input.h"
#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto args = command_line_input::ArgumentsFromBytes(data, size);
    if (platform::SplitCommandLine(command_line_input::QuoteCommandLine(args)) != args)
        std::abort();
    return 0;
}
