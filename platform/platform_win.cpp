// Windows implementation of the platform layer: the code-page conversions, ShellExecuteA
// and OutputDebugStringA.
#include "platform.h"

#include <shellapi.h>
#include <windows.h>

namespace platform {

std::string Utf8ToAnsi(const std::string& utf8) {
    int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (wideLength <= 0)
        return std::string();
    std::wstring wide(static_cast<size_t>(wideLength) + 1, L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], wideLength) <= 0)
        return std::string();
    int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (ansiLength <= 0)
        return std::string();
    std::string ansi(static_cast<size_t>(ansiLength) + 1, '\0');
    if (WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], ansiLength, nullptr, nullptr) <=
        0)
        return std::string();
    ansi.resize(std::char_traits<char>::length(ansi.c_str()));
    return ansi;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    // The shell splits the parameters itself; this is only for callers that need the list.
    std::vector<std::string> args;
    int count = 0;
    std::wstring wide(commandLine.begin(), commandLine.end());
    std::wstring line = L"x " + wide;
    LPWSTR* list = CommandLineToArgvW(line.c_str(), &count);
    if (list == nullptr)
        return args;
    for (int i = 1; i < count; ++i) {
        int n = WideCharToMultiByte(CP_ACP, 0, list[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? n : 1, '\0');
        WideCharToMultiByte(CP_ACP, 0, list[i], -1, &a[0], n, nullptr, nullptr);
        a.resize(std::char_traits<char>::length(a.c_str()));
        args.push_back(a);
    }
    LocalFree(list);
    return args;
}

bool ShellOpen(const std::string& file, const std::string& parameters) {
    HINSTANCE result =
        ShellExecuteA(nullptr, "Open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

DWORD WINAPI RunStackTask(LPVOID data) {
    (*static_cast<const std::function<void()>*>(data))();
    return 0;
}

}  // namespace

bool RunWithStack(size_t stackBytes, const std::function<void()>& task) {
    HANDLE thread =
        CreateThread(nullptr, stackBytes, &RunStackTask, const_cast<std::function<void()>*>(&task),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

void DebugOutput(const char* text) {
    if (text != nullptr)
        OutputDebugStringA(text);
}

}  // namespace platform
