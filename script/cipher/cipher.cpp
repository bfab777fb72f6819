// The protected lesson-file format's file operations: reading and transforming a whole
// file (CipherReadFile) and replacing the destination with the result in one step.
#include "cipher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "file_ptr.h"
#include "platform.h"

namespace {

// Output is handed on in slices of about this size as soon as each is final.
constexpr std::size_t kSliceNear = std::size_t{4} << 20;

bool ReadExactly(std::FILE* file, std::uint8_t* buffer, std::size_t length) {
    return std::fread(buffer, 1, length, file) == length;
}

// Reads `length` bytes and runs the key stream over them slice by slice, handing each
// finished slice, with the bytes before `data` not yet handed on, to `sink`. `extra` bytes
// of `tail` (the trailer) follow the read ones and are transformed with the last slice, as
// the continuation of the same stream. With `reuse`, every slice is read into `data` again
// once it has been handed on, so `data` need only hold one slice and the tail; otherwise
// the whole output ends up in place from `start`.
bool ReadAndTransform(std::FILE* file, std::uint8_t* start, std::uint8_t* data, std::size_t length,
                      const std::uint8_t* tail, std::size_t extra, bool reuse, CFileCipher* cipher,
                      const CCipherSink& sink) {
    const std::size_t slice = CipherSliceLength(cipher->Key(), kSliceNear);
    std::uint8_t* handed = start;
    std::size_t done = 0;
    for (;;) {
        const bool last = length - done <= slice;
        const std::size_t n = last ? length - done : slice;
        std::uint8_t* at = reuse ? data : data + done;
        if (!ReadExactly(file, at, n))
            return false;
        if (last && extra > 0)
            std::memcpy(at + n, tail, extra);
        cipher->ApplyKeyStream(at, last ? n + extra : n);
        done += n;
        std::uint8_t* end = at + n + (last ? extra : 0);
        if (sink && !sink(handed, static_cast<std::size_t>(end - handed)))
            return false;
        handed = reuse ? data : end;
        if (last)
            return true;
    }
}

// Without `out`, the output only goes to `sink`, through a buffer of one slice.
bool EncryptFromFile(std::FILE* file, std::int64_t size, const CCipherKey& key,
                     std::time_t seedTime, CCipherOutput* out, const CCipherSink& sink) {
    if (size < 1 || size > kCipherMaxSourceSize)
        return false;
    const std::size_t payloadLength = static_cast<std::size_t>(size);
    const std::size_t length = payloadLength + kCipherOverhead;
    const bool reuse = out == nullptr;
    const std::size_t capacity =
        reuse ? kCipherOverhead + std::min(payloadLength, CipherSliceLength(key, kSliceNear))
              : length;
    // The source is read straight into place: the whole file, or one slice at a time.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes)
        return false;
    CFileCipher cipher(key);
    WriteCipherHeader(bytes.get(), static_cast<std::int32_t>(size), seedTime, &cipher);
    std::uint8_t trailer[kCipherTrailerSize];
    if (!MakeCipherTrailer(trailer))
        return false;
    if (!ReadAndTransform(file, bytes.get(), bytes.get() + kCipherHeaderSize2, payloadLength,
                          trailer, kCipherTrailerSize, reuse, &cipher, sink)) {
        return false;
    }
    if (out != nullptr) {
        out->m_pBytes = std::move(bytes);
        out->m_nLength = length;
    }
    return true;
}

bool DecryptFromFile(std::FILE* file, std::int64_t size, const CCipherKey& key, CCipherOutput* out,
                     const CCipherSink& sink) {
    if (size <= static_cast<std::int64_t>(kCipherSeedSize) || size > kCipherMaxFileSize) {
        return false;
    }
    std::uint8_t header[kCipherHeaderSize2];
    if (!ReadExactly(file, header, 4))
        return false;
    const std::size_t headerSize = CipherHeaderSize(header);
    if (headerSize == 0 || !ReadExactly(file, header + 4, headerSize - 4))
        return false;
    std::int32_t payloadLength = 0;
    if (!CheckCipherHeader(header, headerSize, size, key, &payloadLength))
        return false;
    const std::size_t length = static_cast<std::size_t>(payloadLength);
    const bool reuse = out == nullptr;
    const std::size_t capacity =
        reuse ? std::min(length, CipherSliceLength(key, kSliceNear)) : length;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes)
        return false;
    CFileCipher cipher(key);
    cipher.DeriveKeyBlock(header + 4);
    // The payload follows the header; any trailer is not read.
    if (!ReadAndTransform(file, bytes.get(), bytes.get(), length, nullptr, 0, reuse, &cipher,
                          sink)) {
        return false;
    }
    if (out != nullptr) {
        out->m_pBytes = std::move(bytes);
        out->m_nLength = length;
    }
    return true;
}

// Reads the file at `path` and encrypts or decrypts it; without `out`, the output goes
// only to `sink`.
bool TransformFromFile(const std::string& path, bool encrypt, const CCipherKey& key,
                       std::time_t seedTime, CCipherOutput* out, const CCipherSink& sink) {
    if (path.empty() || !IsValidCipherKey(key))
        return false;
    CFilePtr file(platform::OpenFile(path, "rb"));
    if (!file)
        return false;
    // A size that cannot be taken (-1) is refused with the rest.
    const std::int64_t size = platform::FileSize(file.get());
    return encrypt ? EncryptFromFile(file.get(), size, key, seedTime, out, sink)
                   : DecryptFromFile(file.get(), size, key, out, sink);
}

// Transforms `source` into a new file that then takes the destination's place: a full
// disk or any other failure leaves the destination as it was, even when it is the source.
int TransformFile(const std::string& source, const std::string& destination, bool encrypt,
                  const CCipherKey& key, std::time_t seedTime) {
    if (source.empty() || destination.empty())
        return -1;
    platform::CFileReplacer replacer;
    bool opened = false;
    // The new file is made once the first output is ready, so a source that is refused
    // leaves no trace; it is written while the rest is still being read.
    const CCipherSink sink = [&](const std::uint8_t* data, std::size_t length) {
        if (!opened && !replacer.Open(destination))
            return false;
        opened = true;
        return replacer.Write(data, length);
    };
    // The output only passes through on its way to the disk: no whole copy in memory.
    if (!TransformFromFile(source, encrypt, key, seedTime, nullptr, sink))
        return 0;
    return replacer.Commit() ? 1 : 0;
}

}  // namespace

bool CipherReadFile(const std::string& path, bool encrypt, const CCipherKey& key,
                    std::time_t seedTime, CCipherOutput* out, const CCipherSink& sink) {
    CCipherOutput result;
    if (!TransformFromFile(path, encrypt, key, seedTime, &result, sink))
        return false;
    *out = std::move(result);
    return true;
}

int EncryptScriptFile(const std::string& source, const std::string& destination) {
    return EncryptScriptFile(source, destination, ModuleCipherKey(), std::time(nullptr));
}

int DecryptScriptFile(const std::string& source, const std::string& destination) {
    return DecryptScriptFile(source, destination, ModuleCipherKey());
}

int EncryptScriptFile(const std::string& source, const std::string& destination,
                      const CCipherKey& key, std::time_t seedTime) {
    return TransformFile(source, destination, true, key, seedTime);
}

int DecryptScriptFile(const std::string& source, const std::string& destination,
                      const CCipherKey& key) {
    return TransformFile(source, destination, false, key, 0);
}
