// Runs arbitrary bytes through "EncryptFile" and "DecryptFile" on real files in a scratch
// folder: shared by the cipher file fuzzer and the test that replays its corpus.
//
// Layout: one flag byte, then the source file's bytes. Flags: bit 0 decrypts (else
// encrypts); bit 1 puts an old file at the destination first; bit 2 makes the destination
// the source itself; bit 3 makes the destination a symbolic link to another file; the four
// high bits together make the source large and sparse: the bytes, then a hole to a little
// past 8 MB (two output slices). The checks: the file operation succeeds exactly when the
// same operation in memory does (a symbolic link destination is always refused); a failure
// leaves the destination, the link's target and the folder exactly as they were; what was
// written equals the memory result (an encryption's random trailer aside) and decrypts
// back to the source.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cipher.h"
#include "file_cipher.h"

namespace cipher_file_input {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kDecrypt = 1;
constexpr std::uint8_t kOldDestination = 2;
constexpr std::uint8_t kInPlace = 4;
constexpr std::uint8_t kLinkDestination = 8;
constexpr std::uint8_t kLarge = 0xF0;  // all four bits: a large file costs a second
constexpr std::size_t kLargeSize = std::size_t{8} << 20;
constexpr std::time_t kSeedTime = 1234567;

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline bool WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A scratch folder of its own, on a memory file system where there is one (the replaced
// file is flushed to disk each time).
class CScratch {
public:
    CScratch() {
        std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                              "/cipher-file-XXXXXX";
        if (mkdtemp(&pattern[0]) != nullptr)
            m_strDir = pattern;
    }
    ~CScratch() {
        Clear();
        rmdir(m_strDir.c_str());
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    bool Ready() const { return !m_strDir.empty(); }
    std::string Path(const char* name) const { return m_strDir + "/" + name; }
    std::vector<std::string> Names() const { return Entries(m_strDir); }
    void Clear() const {
        for (const std::string& name : Entries(m_strDir)) unlink((m_strDir + "/" + name).c_str());
    }

private:
    std::string m_strDir;
};

// The state of a path as a failure must leave it: its kind, bytes and mode.
struct PathState {
    bool exists = false;
    bool link = false;
    unsigned mode = 0;
    Bytes bytes;
    bool operator==(const PathState& o) const {
        return exists == o.exists && link == o.link && mode == o.mode && bytes == o.bytes;
    }
};

inline PathState StateOf(const std::string& path) {
    PathState state;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return state;
    state.exists = true;
    state.link = S_ISLNK(st.st_mode);
    state.mode = st.st_mode & 07777;
    if (!state.link)
        state.bytes = ReadAll(path);
    return state;
}

// Runs one input; "" when every check held, else what failed.
inline std::string RunCipherFileInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return "";
    static const CScratch scratch;
    if (!scratch.Ready())
        return "";
    scratch.Clear();
    const std::uint8_t flags = data[0];
    const bool decrypt = (flags & kDecrypt) != 0;
    const bool inPlace = (flags & kInPlace) != 0;
    const bool link = (flags & kLinkDestination) != 0 && !inPlace;
    Bytes source(data + 1, data + size);
    const std::string sourcePath = scratch.Path("source");
    const std::string destination = inPlace ? sourcePath : scratch.Path("destination");
    const std::string target = scratch.Path("target");
    if (!WriteAll(sourcePath, source))
        return "";
    if ((flags & kLarge) == kLarge) {
        // A hole after the bytes, past two output slices, to a length the input chooses.
        source.resize(std::max(source.size(), kLargeSize + (size > 2 ? data[1] * 4099u : 0)), 0);
        if (truncate(sourcePath.c_str(), static_cast<off_t>(source.size())) != 0)
            return "";
    }
    if (link) {
        WriteAll(target, Bytes{'o', 'l', 'd'});
        if (symlink(target.c_str(), destination.c_str()) != 0)
            return "";
    } else if (!inPlace && (flags & kOldDestination) != 0) {
        WriteAll(destination, Bytes{'o', 'l', 'd'});
        chmod(destination.c_str(), 0640);
    }
    const PathState destinationBefore = StateOf(destination);
    const PathState targetBefore = StateOf(target);
    const std::vector<std::string> namesBefore = scratch.Names();

    const CCipherKey& key = ModuleCipherKey();
    CCipherOutput memory;
    const bool inMemory =
        decrypt ? CipherDecryptBytes(source.data(), source.size(), key, &memory)
                : CipherEncryptBytes(source.data(), source.size(), key, kSeedTime, &memory);
    CCipherOutput read;
    const bool readFile = CipherReadFile(sourcePath, !decrypt, key, kSeedTime, &read);
    if (readFile != inMemory)
        return "the file reader and the memory form disagree on success";
    // An encryption's last 256 bytes are its random trailer.
    const std::size_t compared = decrypt ? memory.m_nLength : memory.m_nLength - kCipherTrailerSize;
    if (inMemory && (read.m_nLength != memory.m_nLength ||
                     std::memcmp(read.m_pBytes.get(), memory.m_pBytes.get(), compared) != 0))
        return "the file reader and the memory form give different bytes";

    const int result = decrypt ? DecryptScriptFile(sourcePath, destination, key)
                               : EncryptScriptFile(sourcePath, destination, key, kSeedTime);
    const bool expected = inMemory && !link;
    if (result != (expected ? 1 : 0))
        return "answered " + std::to_string(result) + " where the memory form " +
               (inMemory ? "succeeded" : "failed");
    if (!(StateOf(target) == targetBefore))
        return "the link's target changed";
    if (result != 1) {
        if (!(StateOf(destination) == destinationBefore))
            return "a failure changed the destination";
        if (scratch.Names() != namesBefore)
            return "a failure left a file behind";
        return "";
    }

    const PathState after = StateOf(destination);
    if (after.link || after.bytes.size() != memory.m_nLength ||
        std::memcmp(after.bytes.data(), memory.m_pBytes.get(), compared) != 0)
        return "the destination does not hold the memory result";
    if (destinationBefore.exists && after.mode != destinationBefore.mode)
        return "the destination lost its mode";
    // Round trip: what was written turns back into what it came from.
    CCipherOutput back;
    const bool turned =
        decrypt ? CipherEncryptBytes(after.bytes.data(), after.bytes.size(), key, kSeedTime, &back)
                : CipherDecryptBytes(after.bytes.data(), after.bytes.size(), key, &back);
    if (!turned)
        return "the result does not turn back";
    if (decrypt) {
        CCipherOutput again;
        if (!CipherDecryptBytes(back.m_pBytes.get(), back.m_nLength, key, &again) ||
            Bytes(again.m_pBytes.get(), again.m_pBytes.get() + again.m_nLength) != after.bytes)
            return "the decrypted result does not encrypt and decrypt back to itself";
    } else if (Bytes(back.m_pBytes.get(), back.m_pBytes.get() + back.m_nLength) != source) {
        return "the encrypted result does not decrypt to the source";
    }
    std::vector<std::string> expectedNames = namesBefore;
    if (!destinationBefore.exists)
        expectedNames.push_back("destination");
    std::sort(expectedNames.begin(), expectedNames.end());
    if (scratch.Names() != expectedNames)
        return "the folder holds other files than before";
    return "";
}

}  // namespace cipher_file_input
