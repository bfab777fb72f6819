// Fuzzes the Windows command-line rules: a list of arguments quoted the way a Windows
// program quotes its child's command line must split back into the same list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform.h"

namespace {

// One argument as CommandLineToArgvW reads it back: bare when nothing in it needs
// quoting; otherwise in quotes, each quote escaped with a backslash and the backslashes
// before a quote, or before the closing quote, doubled.
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace

// The input is the argument list, its arguments separated by zero bytes (texts end at
// their first zero byte, so no argument holds one). The separators between the quoted
// arguments vary with the input: a space, a tab, or several.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    if (size > 0) {
        args.emplace_back();
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == 0) {
                args.emplace_back();
            } else {
                args.back().push_back(static_cast<char>(data[i]));
            }
        }
    }
    static const char* const kSeparators[] = {" ", "\t", "  \t "};
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            line += kSeparators[args[i - 1].size() % 3];
        line += Quote(args[i]);
    }
    if (platform::SplitCommandLine(line) != args)
        std::abort();
    return 0;
}
