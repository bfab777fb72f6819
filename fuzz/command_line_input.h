// Argument lists for the command-line fuzzer and its replay test: read from raw bytes, and
// quoted into one command line the way a Windows program quotes its child's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace command_line_input {

// The arguments, separated by zero bytes (texts end at their first zero byte, so no
// argument holds one); no bytes give no arguments.
inline std::vector<std::string> ArgumentsFromBytes(const std::uint8_t* data, std::size_t size) {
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
    return args;
}

// One argument as CommandLineToArgvW reads it back: bare when nothing in it needs
// quoting; otherwise in quotes, each quote escaped with a backslash and the backslashes
// before a quote, or before the closing quote, doubled.
inline std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    std::size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, '\\');
    out.push_back('"');
    return out;
}

// The quoted arguments, separated by a space, a tab or several blanks (chosen by the
// length of the argument before, so every input tries them all).
inline std::string QuoteCommandLine(const std::vector<std::string>& args) {
    static const char* const kSeparators[] = {" ", "\t", "  \t "};
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            line += kSeparators[args[i - 1].size() % 3];
        line += QuoteArgument(args[i]);
    }
    return line;
}

}  // namespace command_line_input
