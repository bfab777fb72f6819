// Windows implementation of the platform layer: the code-page conversions, ShellExecuteA,
// replacing files with MoveFileEx and OutputDebugStringA.
#include "platform.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <io.h>

#include <cstdio>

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

std::FILE* OpenRegularFile(const std::string& path) {
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return nullptr;
    // Pipes, consoles and devices such as NUL are not files on a disk.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        return nullptr;
    }
    return file;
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

CFileReplacer::~CFileReplacer() {
    Discard();
}

void CFileReplacer::Discard() {
    if (m_nHandle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_nHandle));
        m_nHandle = -1;
    }
    if (!m_strTemp.empty()) {
        DeleteFileA(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

bool CFileReplacer::Open(const std::string& path) {
    Discard();
    m_bFailed = true;
    m_nWritten = 0;
    if (path.empty())
        return false;
    // Only a file the caller may write is replaced, as writing it in place would require.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;
    }
    m_strTarget = path;
    const size_t cut = path.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);

    static LONG s_counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char leaf[64];
        std::snprintf(leaf, sizeof leaf, ".mirelo-%lx-%lx-%lx.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(InterlockedIncrement(&s_counter)),
                      static_cast<unsigned long>(GetTickCount()));
        const std::string temp = folder + leaf;
        HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_nHandle = reinterpret_cast<intptr_t>(file);
            m_strTemp = temp;
            m_bFailed = false;
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

bool CFileReplacer::Write(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (!m_bFailed && size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (WriteFile(reinterpret_cast<HANDLE>(m_nHandle), bytes, chunk, &written, nullptr) == 0 ||
            written != chunk) {
            m_bFailed = true;
            break;
        }
        m_nWritten += written;
        bytes += chunk;
        size -= chunk;
    }
    return !m_bFailed;
}

bool CFileReplacer::Commit() {
    if (m_bFailed || m_nHandle == -1)
        return false;
    HANDLE file = reinterpret_cast<HANDLE>(m_nHandle);
    m_nHandle = -1;
    bool ok = FlushFileBuffers(file) != 0;
    ok = CloseHandle(file) != 0 && ok;
    ok = ok && MoveFileExA(m_strTemp.c_str(), m_strTarget.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) {
        m_bFailed = true;
        Discard();
        return false;
    }
    m_strTemp.clear();
    return true;
}

void DebugOutput(const char* text) {
    if (text != nullptr)
        OutputDebugStringA(text);
}

}  // namespace platform
