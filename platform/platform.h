// The platform layer: the few operating-system services the add-ons need, behind one
// interface with a Windows and a POSIX implementation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Converts UTF-8 text to the system's narrow code page (Windows: the ANSI code page;
// POSIX: the codeset of the environment's locale). Characters the code page lacks become
// its default character ("?" on POSIX). The text is converted whole, whatever its length;
// a conversion that fails yields the empty text.
std::string Utf8ToAnsi(const std::string& utf8);

// Opens a document or starts a program the way the desktop shell does. `file` and
// `parameters` are in the narrow code page. No shell interprets either of them on POSIX:
// `parameters` is split into arguments by the Windows command-line rules. Returns true
// when something was started.
bool ShellOpen(const std::string& file, const std::string& parameters);

// Splits a command line into arguments by the Windows rules (CommandLineToArgvW's rules
// for arguments after the program name).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Runs `task` to its end on a new thread whose stack holds at least `stackBytes`, and
// waits for it. False when no such thread could be started; `task` has then not run.
// For work whose recursion depth only the input bounds (the XML parser's).
bool RunWithStack(size_t stackBytes, const std::function<void()>& task);

// Writes one diagnostic text to the debugger output (Windows) or standard error (POSIX).
void DebugOutput(const char* text);

}  // namespace platform
