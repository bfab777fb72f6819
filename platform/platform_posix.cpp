// POSIX implementation of the platform layer: iconv for the code page, posix_spawn for
// the shell open, write-fsync-rename for replacing files, standard error for debug output.
#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// The environment's codeset, read without touching the process's global locale.
std::string EnvironmentCodeset() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0))
            return "ANSI_X3.4-1968";
    }
    std::string codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    return codeset;
}

bool IsUtf8Codeset(const std::string& codeset) {
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

// Bytes of the character (or broken sequence) at `p` that become one "?": the lead byte
// and the continuation bytes that follow it, at most as many as the lead announces.
size_t BadSequenceLength(const char* p, size_t left) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    }
    size_t n = 1;
    while (n < length && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& utf8) {
    const std::string codeset = EnvironmentCodeset();
    if (IsUtf8Codeset(codeset))
        return utf8;

    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string();

    std::string out;
    out.resize(utf8.size() + 16);
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* dst = &out[used];
        size_t dstLeft = out.size() - used;
        size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2 + 16);
        } else if (errno == EILSEQ || errno == EINVAL) {
            // A character the codeset lacks, or a broken sequence: one "?" in its place.
            const size_t skip = BadSequenceLength(in, inLeft);
            in += skip;
            inLeft -= skip;
            if (used == out.size())
                out.resize(out.size() * 2 + 16);
            out[used++] = '?';
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            used = 0;
            break;
        }
    }
    // Flush any shift state the target codeset keeps.
    for (;;) {
        char* dst = &out[used];
        size_t dstLeft = out.size() - used;
        size_t rc = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (rc != static_cast<size_t>(-1) || errno != E2BIG)
            break;
        out.resize(out.size() * 2 + 16);
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    const size_t n = commandLine.size();
    for (size_t i = 0; i < n;) {
        const char c = commandLine[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) {
                args.push_back(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            size_t slashes = 0;
            while (i < n && commandLine[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < n && commandLine[i] == '"') {
                // 2n backslashes and a quote: n backslashes, the quote toggles quoting;
                // 2n+1: n backslashes and a literal quote.
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(slashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
                current.push_back('"');  // "" inside quotes is a literal quote
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    if (inArgument)
        args.push_back(current);
    return args;
}

namespace {

#if !__GLIBC_PREREQ(2, 34)
// A C library older than 2.34 (the prebuilt add-ons are built against 2.31) declares no
// closefrom action: the machine's own library may still have it, else each descriptor from
// 3 up that is open now and not close-on-exec gets a close of its own.
bool AddCloseFrom(posix_spawn_file_actions_t* actions, int lowest) {
    using CloseFrom = int (*)(posix_spawn_file_actions_t*, int);
    static const auto closeFrom = reinterpret_cast<CloseFrom>(
        dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np"));
    if (closeFrom != nullptr)
        return closeFrom(actions, lowest) == 0;
    const auto addClose = [actions](int fd) {
        const int flags = fcntl(fd, F_GETFD);
        return flags == -1 || (flags & FD_CLOEXEC) != 0 ||
               posix_spawn_file_actions_addclose(actions, fd) == 0;
    };
    if (DIR* dir = opendir("/proc/self/fd")) {
        bool ok = true;
        while (const dirent* entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (fd >= lowest && fd != dirfd(dir))
                ok = addClose(fd) && ok;
        }
        closedir(dir);
        return ok;
    }
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long fd = lowest; fd < (limit > 0 ? limit : 1024); ++fd) {
        if (!addClose(static_cast<int>(fd)))
            return false;
    }
    return true;
}
#else
bool AddCloseFrom(posix_spawn_file_actions_t* actions, int lowest) {
    return posix_spawn_file_actions_addclosefrom_np(actions, lowest) == 0;
}
#endif

// The started program gets the caller's standard input, output and error (node marks them
// close-on-exec, and a dup2 onto itself clears that), /dev/null for any of them that is not
// open, and no other descriptor: sound files, sockets and the like that lack close-on-exec
// stay with the caller.
bool AddStandardStreams(posix_spawn_file_actions_t* actions) {
    for (int fd = 0; fd <= 2; ++fd) {
        const int rc = fcntl(fd, F_GETFD) != -1
                           ? posix_spawn_file_actions_adddup2(actions, fd, fd)
                           : posix_spawn_file_actions_addopen(actions, fd, "/dev/null",
                                                              fd == 0 ? O_RDONLY : O_WRONLY, 0);
        if (rc != 0)
            return false;
    }
    return AddCloseFrom(actions, 3);
}

}  // namespace

bool ShellOpen(const std::string& file, const std::string& parameters) {
    struct stat st;
    if (file.empty() || stat(file.c_str(), &st) != 0)
        return false;

    std::vector<std::string> args;
    const bool executable = S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0;
    if (executable) {
        args.push_back(file);
        for (std::string& a : SplitCommandLine(parameters)) args.push_back(std::move(a));
    } else {
        // A relative name that starts with '-' would read as an option of xdg-open.
        args = {"xdg-open", file[0] == '-' ? "./" + file : file};
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The program starts in a session of its own, with default signal handling and nothing
    // blocked: node ignores SIGPIPE, and ignored signals would survive the exec.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return false;
    }
    if (!AddStandardStreams(&actions)) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        return false;
    }

    pid_t pid = 0;
    const int rc = executable
                       ? posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
                       : posix_spawnp(&pid, "xdg-open", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // The opened program outlives the call; reap it when it ends so no zombie stays.
    const auto reap = [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    try {
        std::thread(reap).detach();
    } catch (const std::exception&) {
        // No thread for the reaper: wait here rather than leave a zombie behind.
        reap();
    }
    return true;
}

std::FILE* OpenRegularFile(const std::string& path) {
    // Looked at before it is opened (opening a device can do something of its own), and
    // again once open, as the name may have changed hands in between; opening a FIFO
    // without O_NONBLOCK would wait for a writer.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
}

namespace {

struct StackTask {
    const std::function<void()>* task;
};

void* RunStackTask(void* data) {
    (*static_cast<StackTask*>(data)->task)();
    return nullptr;
}

}  // namespace

bool RunWithStack(size_t stackBytes, const std::function<void()>& task) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = std::max<size_t>(stackBytes, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;
    bool ok = pthread_attr_setstacksize(&attr, size) == 0;
    pthread_t thread;
    StackTask data{&task};
    ok = ok && pthread_create(&thread, &attr, &RunStackTask, &data) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

void ReleaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {

// Creates a new file with a name of its own in `folder` ("" or ending in '/'), readable
// and writable by its owner only until it is complete; -1 when none can be made.
int CreateSiblingFile(const std::string& folder, std::string* name) {
    constexpr char kSuffix[] = ".tmp";
    std::string pattern = folder + ".mirelo-XXXXXX" + kSuffix;
    // mkostemps: O_CREAT | O_EXCL with mode 0600, and here close-on-exec.
    const int fd = mkostemps(&pattern[0], static_cast<int>(sizeof kSuffix - 1), O_CLOEXEC);
    if (fd >= 0)
        *name = pattern;
    return fd;
}

// The process's file mode creation mask, read without changing it (umask() can only be
// read by setting it, which races with other threads); when it cannot be read, files are
// kept to their owner.
mode_t CurrentUmask() {
    mode_t mask = 077;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

}  // namespace

CFileReplacer::~CFileReplacer() {
    Discard();
}

void CFileReplacer::Discard() {
    if (m_nHandle >= 0) {
        close(static_cast<int>(m_nHandle));
        m_nHandle = -1;
    }
    if (!m_strTemp.empty()) {
        unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

bool CFileReplacer::Open(const std::string& path) {
    Discard();
    m_bFailed = true;
    m_nWritten = 0;
    if (path.empty())
        return false;
    // The destination's name itself is never followed: the new file is renamed over that
    // name, and rename does not follow a link, so a symbolic link (anyone's, in a shared
    // folder too) is refused like any other destination that is not a regular file.
    m_strTarget = path;
    struct stat st;
    m_bExisted = lstat(path.c_str(), &st) == 0;
    if (!m_bExisted && errno != ENOENT)
        return false;
    // Only a regular file the caller may write is replaced, as writing it in place would
    // require.
    if (m_bExisted && (!S_ISREG(st.st_mode) || access(path.c_str(), W_OK) != 0))
        return false;
    if (m_bExisted) {
        m_nMode = st.st_mode & 07777;
        m_nOwner = st.st_uid;
        m_nGroup = st.st_gid;
    }

    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const int fd = CreateSiblingFile(folder, &m_strTemp);
    if (fd < 0) {
        m_strTemp.clear();
        return false;
    }
    m_nHandle = fd;
    m_bFailed = false;
    return true;
}

bool CFileReplacer::Write(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const int fd = static_cast<int>(m_nHandle);
    while (!m_bFailed && size > 0) {
        const ssize_t n = write(fd, bytes, std::min(size, size_t{1} << 30));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write (a full disk, a file-size limit) ends in n <= 0 on the next try.
        if (n <= 0) {
            m_bFailed = true;
            break;
        }
#ifdef SYNC_FILE_RANGE_WRITE
        // Start the write-back now, so the disk works while the caller prepares the next
        // bytes and Commit's fsync has less left to wait for.
        sync_file_range(fd, m_nWritten, n, SYNC_FILE_RANGE_WRITE);
#endif
        m_nWritten += n;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return !m_bFailed;
}

bool CFileReplacer::Commit() {
    if (m_bFailed || m_nHandle < 0)
        return false;
    const int fd = static_cast<int>(m_nHandle);
    m_nHandle = -1;
    // Complete, the new file takes the permissions it will have in the destination's place:
    // the old file's (and, where allowed, its owner), or a new file's under the umask.
    bool ok = true;
    if (m_bExisted) {
        if (fchown(fd, static_cast<uid_t>(m_nOwner), static_cast<gid_t>(m_nGroup)) != 0) {
            // Only root may give a file away; the caller's ownership is kept then.
        }
        ok = fchmod(fd, static_cast<mode_t>(m_nMode)) == 0;
    } else {
        ok = fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(m_strTemp.c_str(), m_strTarget.c_str()) == 0;
    if (!ok) {
        m_bFailed = true;
        Discard();
        return false;
    }
    m_strTemp.clear();
    // Make the rename itself durable; the bytes are already in place if this fails.
    const size_t slash = m_strTarget.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : m_strTarget.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::int64_t FileSize(std::FILE* file) {
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `pattern` ('*' for any run of characters, any case) matches all of `name`.
bool GlobMatches(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;  // the last '*' seen, and where its run ended
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && Lower(pattern[p]) == Lower(name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The NODE_DEBUG text as read at the first diagnostic, guarded for a reread in tests.
std::mutex g_debugMutex;
bool g_bDebugRead = false;
std::string g_strNodeDebug;

}  // namespace

bool DebugSectionEnabled(const char* section) {
    std::string setting;
    {
        std::lock_guard<std::mutex> lock(g_debugMutex);
        if (!g_bDebugRead) {
            const char* value = std::getenv("NODE_DEBUG");
            g_strNodeDebug = value != nullptr ? value : "";
            g_bDebugRead = true;
        }
        setting = g_strNodeDebug;
    }
    const std::string_view name = section != nullptr ? section : "";
    std::string_view list = setting;
    while (true) {
        const size_t comma = list.find(',');
        if (GlobMatches(list.substr(0, comma), name))
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

void ForgetDebugSetting() {
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_bDebugRead = false;
}

void DebugOutput(const char* section, const char* text) {
    if (text == nullptr || !DebugSectionEnabled(section))
        return;
    // One write of the whole line, so that lines of two threads do not mix.
    std::string line = text;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
