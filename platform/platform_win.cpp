// Windows implementation of the platform layer: the code-page conversion, files and the
// shell through UTF-16 (_wfopen, CreateFileW, ShellExecuteW), replacing files with
// MoveFileExW (or, for a file held open, a guarded copy) and OutputDebugStringA.
#include "platform.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <io.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

// UTF-8 to UTF-16. Paths are converted strictly (broken bytes name no file: empty
// result); other texts with U+FFFD for what is broken.
std::wstring Widen(const std::string& utf8, bool strict) {
    if (utf8.empty())
        return std::wstring();
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
    if (units <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, &wide[0], units) != units)
        return std::wstring();
    return wide;
}

std::wstring WidePath(const std::string& path) {
    return Widen(path, true);
}

std::string Narrow(const wchar_t* wide, UINT codePage) {
    const int length = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, 0, wide, -1, &text[0], length, nullptr, nullptr) <= 0)
        return std::string();
    text.resize(static_cast<size_t>(length) - 1);
    return text;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& utf8) {
    if (utf8.empty())
        return std::string();
    const std::wstring wide = Widen(utf8, false);
    return wide.empty() ? std::string() : Narrow(wide.c_str(), CP_ACP);
}

std::int64_t FileSize(std::FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return -1;
    const std::int64_t size = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    // The shell splits the parameters itself; this is only for callers that need the list.
    std::vector<std::string> args;
    int count = 0;
    const std::wstring line = L"x " + Widen(commandLine, false);
    LPWSTR* list = CommandLineToArgvW(line.c_str(), &count);
    if (list == nullptr)
        return args;
    for (int i = 1; i < count; ++i) args.push_back(Narrow(list[i], CP_UTF8));
    LocalFree(list);
    return args;
}

bool ShellOpen(const std::string& file, const std::string& parameters) {
    const std::wstring wideFile = WidePath(file);
    if (wideFile.empty())
        return false;
    const std::wstring wideParameters = Widen(parameters, false);
    HINSTANCE result =
        ShellExecuteW(nullptr, L"Open", wideFile.c_str(), wideParameters.c_str(), nullptr, SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

std::FILE* OpenRegularFile(const std::string& path) {
    const std::wstring wide = WidePath(path);
    std::FILE* file = wide.empty() ? nullptr : _wfopen(wide.c_str(), L"rb");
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

void ReleaseFreedMemory() {
    _heapmin();
}

namespace {

std::atomic<long long> g_nReplacerSizeLimit{-1};

// Creates a new file with a name of its own in `folder` ("" or ending in a separator);
// INVALID_HANDLE_VALUE when none can be made.
HANDLE CreateSiblingFile(const std::wstring& folder, std::wstring* name) {
    static LONG s_counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        wchar_t leaf[64];
        std::swprintf(leaf, 64, L".mirelo-%lx-%lx-%lx.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(InterlockedIncrement(&s_counter)),
                      static_cast<unsigned long>(GetTickCount()));
        *name = folder + leaf;
        HANDLE file = CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool SetSize(HANDLE file, long long size) {
    LARGE_INTEGER at;
    at.QuadPart = size;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}

long long SizeOf(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) != 0 ? size.QuadPart : -1;
}

// Copies the first `length` bytes of `from` over the start of `to`.
bool CopyBytes(HANDLE from, HANDLE to, long long length) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (SetFilePointerEx(from, start, nullptr, FILE_BEGIN) == 0 ||
        SetFilePointerEx(to, start, nullptr, FILE_BEGIN) == 0) {
        return false;
    }
    std::vector<char> buffer(1 << 16);
    while (length > 0) {
        const DWORD want = length < static_cast<long long>(buffer.size())
                               ? static_cast<DWORD>(length)
                               : static_cast<DWORD>(buffer.size());
        DWORD got = 0;
        DWORD put = 0;
        if (ReadFile(from, buffer.data(), want, &got, nullptr) == 0 || got != want ||
            WriteFile(to, buffer.data(), got, &put, nullptr) == 0 || put != got) {
            return false;
        }
        length -= got;
    }
    return true;
}

// Writes the finished new file over the bytes of `target`, which another program holds
// open and so cannot be renamed over. The old bytes go to a backup file first; room for
// the new bytes is made before any old byte changes (a full disk fails there); and should
// the copy still fail, the old bytes are put back, or their backup stays when even that
// fails.
bool CopyIntoHeldFile(const std::wstring& temp, const std::wstring& target,
                      const std::wstring& folder) {
    HANDLE into = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (into == INVALID_HANDLE_VALUE)
        return false;
    HANDLE from = CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring backupName;
    HANDLE backup = from != INVALID_HANDLE_VALUE ? CreateSiblingFile(folder, &backupName)
                                                 : INVALID_HANDLE_VALUE;
    const long long oldSize = SizeOf(into);
    const long long newSize = from != INVALID_HANDLE_VALUE ? SizeOf(from) : -1;
    bool saved = backup != INVALID_HANDLE_VALUE && oldSize >= 0 && newSize >= 0 &&
                 CopyBytes(into, backup, oldSize) && FlushFileBuffers(backup) != 0;
    bool ok = saved && (newSize <= oldSize || SetSize(into, newSize));
    ok = ok && CopyBytes(from, into, newSize) && SetSize(into, newSize) &&
         FlushFileBuffers(into) != 0;
    bool keepBackup = false;
    if (!ok && saved) {
        keepBackup = !(CopyBytes(backup, into, oldSize) && SetSize(into, oldSize) &&
                       FlushFileBuffers(into) != 0);
    }
    CloseHandle(into);
    if (from != INVALID_HANDLE_VALUE)
        CloseHandle(from);
    if (backup != INVALID_HANDLE_VALUE) {
        CloseHandle(backup);
        if (!keepBackup)
            DeleteFileW(backupName.c_str());
    }
    return ok;
}

// Puts the finished new file in the place of `target`. A file held open by a handle that
// does not share deletion refuses the rename; such a handle is often brief (a virus
// scanner, an indexer), so the rename is tried again for a moment before the copy.
bool PutInPlace(const std::wstring& temp, const std::wstring& target, const std::wstring& folder) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(temp.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
            error != ERROR_LOCK_VIOLATION) {
            return false;
        }
        if (attempt == 4)
            break;
        Sleep(25u << attempt);
    }
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;
    }
    if (!CopyIntoHeldFile(temp, target, folder))
        return false;
    DeleteFileW(temp.c_str());
    return true;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

}  // namespace

void SetReplacerSizeLimit(long long bytes) {
    g_nReplacerSizeLimit = bytes;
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
        DeleteFileW(WidePath(m_strTemp).c_str());
        m_strTemp.clear();
    }
}

bool CFileReplacer::Open(const std::string& path) {
    Discard();
    m_bFailed = true;
    m_nWritten = 0;
    const std::wstring target = WidePath(path);
    if (target.empty())
        return false;
    // Only a file the caller may write is replaced, as writing it in place would require.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;
    }
    m_strTarget = path;
    std::wstring temp;
    HANDLE file = CreateSiblingFile(FolderOf(target), &temp);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_nHandle = reinterpret_cast<intptr_t>(file);
    m_strTemp = Narrow(temp.c_str(), CP_UTF8);
    m_bFailed = false;
    return true;
}

bool CFileReplacer::Write(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const long long limit = g_nReplacerSizeLimit;
    while (!m_bFailed && size > 0) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        const bool capped = limit >= 0 && m_nWritten + chunk > limit;
        if (capped)
            chunk = limit > m_nWritten ? static_cast<DWORD>(limit - m_nWritten) : 0;
        DWORD written = 0;
        if ((chunk > 0 && WriteFile(reinterpret_cast<HANDLE>(m_nHandle), bytes, chunk, &written,
                                    nullptr) == 0) ||
            written != chunk || capped) {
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
    const std::wstring target = WidePath(m_strTarget);
    ok = ok && PutInPlace(WidePath(m_strTemp), target, FolderOf(target));
    if (!ok) {
        m_bFailed = true;
        Discard();
        return false;
    }
    m_strTemp.clear();
    return true;
}

void DebugOutput(const char*, const char* text) {
    if (text != nullptr)
        OutputDebugStringA(text);
}

// The debugger output takes every diagnostic: NODE_DEBUG is not asked.
bool DebugSectionEnabled(const char*) {
    return true;
}

void ForgetDebugSetting() {}

}  // namespace platform
