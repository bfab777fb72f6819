// The platform layer: the few operating-system services the add-ons need, behind one
// interface with a Windows and a POSIX implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Paths are UTF-8 text everywhere in the add-ons, as the script gives them. Windows opens
// them through UTF-16, so every file that exists can be named; POSIX takes their bytes as
// they are, whatever the locale (node treats paths the same way).

// Converts UTF-8 text to the system's narrow code page (Windows: the ANSI code page, one
// "?" for each UTF-16 unit it lacks; POSIX: the codeset of the environment's locale, one
// "?" for each character it lacks). The text is converted whole, whatever its length; a
// conversion that fails yields the empty text. Paths never pass through it.
std::string Utf8ToAnsi(const std::string& utf8);

// The size of an open file in 64 bits, leaving it positioned at its start; -1 when it has
// none.
std::int64_t FileSize(std::FILE* file);

// Opens a document or starts a program the way the desktop shell does (ShellExecuteW on
// Windows). `file` and `parameters` are UTF-8. No shell interprets either of them on
// POSIX: `parameters` is split into arguments by the Windows command-line rules. Returns
// true when something was started.
bool ShellOpen(const std::string& file, const std::string& parameters);

// Splits a UTF-8 command line into UTF-8 arguments by the Windows rules
// (CommandLineToArgvW's rules for arguments after the program name).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Opens an existing regular file for reading in byte mode ("rb"), without ever waiting: a
// FIFO, a device, a folder or anything else is refused (null) before a byte is read.
std::FILE* OpenRegularFile(const std::string& path);

// Runs `task` to its end on a new thread whose stack holds at least `stackBytes`, and
// waits for it. False when no such thread could be started; `task` has then not run.
// For work whose recursion depth only the input bounds.
bool RunWithStack(size_t stackBytes, const std::function<void()>& task);

// Hands back to the system the memory the C allocator keeps after it was freed, for a
// long-running caller after a large passing use: glibc keeps freed small blocks for reuse
// (malloc_trim gives them back), as the CRT's heap does on Windows (_heapmin).
void ReleaseFreedMemory();

// Replaces a file in one step: the bytes go to a new file in the same folder, which
// Commit flushes to disk and renames over the file. Until Commit succeeds the file is left
// exactly as it was; a replacer that fails or is never committed removes its new file.
// On Windows a file that another program holds open cannot be renamed over: Commit then
// copies the finished bytes into it, after saving its old bytes to put back should that
// copy fail.
class CFileReplacer {
public:
    CFileReplacer() = default;
    CFileReplacer(const CFileReplacer&) = delete;
    CFileReplacer& operator=(const CFileReplacer&) = delete;
    ~CFileReplacer();

    // Creates the new file for `path` (UTF-8), readable by its owner only until Commit.
    // False when `path` is not a regular file the caller may write (a symbolic link is not
    // followed: it is refused) or its folder takes no new file.
    bool Open(const std::string& path);
    // Appends to the new file; false after any failure, which sticks.
    bool Write(const void* data, size_t size);
    // Flushes the new file to disk and puts it in the place of `path`.
    bool Commit();

private:
    void Discard();

    intptr_t m_nHandle = -1;  // file descriptor or HANDLE of the new file
    long long m_nWritten = 0;
    bool m_bFailed = false;
    bool m_bExisted = false;  // the file to replace exists: its mode and owner follow
    unsigned m_nMode = 0;
    unsigned m_nOwner = 0;
    unsigned m_nGroup = 0;
    std::string m_strTemp;
    std::string m_strTarget;
};

#ifdef _WIN32
// For tests: no new file of a replacer may grow past `bytes` (-1: no limit); a write that
// would pass it stops at the limit and fails, as on a full disk.
void SetReplacerSizeLimit(long long bytes);
#endif

// Writes one diagnostic text of a part of the program (`section`, a name as NODE_DEBUG
// names node's modules): to the debugger output on Windows, always and as it is; on POSIX
// to standard error, with a line end, only when the NODE_DEBUG environment variable names
// the section (a comma-separated list of names, '*' matching any run of characters, in
// any case).
void DebugOutput(const char* section, const char* text);
// Whether NODE_DEBUG names `section`; read once, at the first diagnostic.
bool DebugSectionEnabled(const char* section);
// For tests: NODE_DEBUG is read again at the next diagnostic.
void ForgetDebugSetting();

// ---- Audio services (static library platform_audio) ----

// Number of wave-output devices: waveOutGetNumDevs on Windows, the ALSA playback devices
// elsewhere (0 on a machine without sound cards).
unsigned WaveOutDeviceCount();

#ifndef _WIN32
// The ALSA playback devices as "plughw:card,device", in card then device order: wave-output
// device n is entry n, for the count above and for the audio library that opens them.
std::vector<std::string> AlsaPlaybackDevices();
// Keeps ALSA from printing every failed lookup on standard error: a missing card is
// ordinary here.
void QuietAlsa();
#endif

// Converts NUL-terminated UTF-8 text to UTF-16 as MultiByteToWideChar(CP_UTF8, 0, text, -1,
// ...) does: with `capacity` 0 returns the units needed, NUL included; otherwise converts
// into `out` and returns the units written. Invalid bytes become U+FFFD. 0 on failure,
// with the system's error number in *pError.
int Utf8ToUtf16(const char* text, char16_t* out, int capacity, uint32_t* pError);

}  // namespace platform
