// The protected lesson-file format's file operations: reading and transforming a whole
// file (CipherReadFile) and replacing the destination with the result in one step.
#include "file_cipher.h"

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

// The key stream over bytes read from a file, each finished slice handed to the sink as
// soon as it is final. The output is built in `buffer`: `before` bytes already there (a
// header) go out with the first slice; then the read bytes, then the tail (a trailer),
// transformed with the last slice as the continuation of the same stream. Without `out`
// the output only goes to the sink, and the buffer need hold only the bytes before, one
// slice and the tail: every slice is read into the same place once the last is handed on.
class CSlicedPass {
public:
    CSlicedPass(std::FILE* file, CFileCipher& cipher, const CCipherSink& sink, bool keepAll)
        : m_file(file), m_cipher(cipher), m_sink(sink), m_bKeepAll(keepAll) {}

    // What the buffer must hold for a pass of `length` bytes after `before` and `tail`.
    std::size_t Capacity(std::size_t before, std::size_t length, std::size_t tail) const {
        return before + (m_bKeepAll ? length : std::min(length, SliceLength())) + tail;
    }

    bool Run(std::uint8_t* buffer, std::size_t before, std::size_t length, const std::uint8_t* tail,
             std::size_t tailLength) {
        const std::size_t slice = SliceLength();
        std::uint8_t* const data = buffer + before;
        std::uint8_t* handed = buffer;
        std::size_t done = 0;
        for (;;) {
            const bool last = length - done <= slice;
            const std::size_t n = last ? length - done : slice;
            std::uint8_t* at = m_bKeepAll ? data + done : data;
            if (!ReadExactly(m_file, at, n))
                return false;
            const std::size_t extra = last ? tailLength : 0;
            if (extra > 0)
                std::memcpy(at + n, tail, extra);
            m_cipher.ApplyKeyStream(at, n + extra);
            done += n;
            std::uint8_t* end = at + n + extra;
            if (m_sink && !m_sink(handed, static_cast<std::size_t>(end - handed)))
                return false;
            handed = m_bKeepAll ? end : data;
            if (last)
                return true;
        }
    }

private:
    std::size_t SliceLength() const { return CipherSliceLength(m_cipher.Key(), kSliceNear); }

    std::FILE* m_file;
    CFileCipher& m_cipher;
    const CCipherSink& m_sink;
    bool m_bKeepAll;
};

// The steps of CipherEncryptBytes, with the source read from `file` slice by slice.
bool EncryptFromFile(std::FILE* file, std::int64_t size, const CCipherKey& key,
                     std::time_t seedTime, CCipherOutput* out, const CCipherSink& sink) {
    if (!CipherSourceFits(size))
        return false;
    const std::size_t payloadLength = static_cast<std::size_t>(size);
    CFileCipher cipher(key);
    CSlicedPass pass(file, cipher, sink, out != nullptr);
    // The source is read straight into place after the header.
    const std::size_t capacity =
        pass.Capacity(kCipherHeaderSize2, payloadLength, kCipherTrailerSize);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes)
        return false;
    std::uint8_t trailer[kCipherTrailerSize];
    if (!BeginCipherEncrypt(size, seedTime, bytes.get(), trailer, &cipher) ||
        !pass.Run(bytes.get(), kCipherHeaderSize2, payloadLength, trailer, kCipherTrailerSize)) {
        return false;
    }
    if (out != nullptr) {
        out->m_pBytes = std::move(bytes);
        out->m_nLength = capacity;
    }
    return true;
}

// The steps of CipherDecryptBytes, with the header and the payload read from `file`; any
// trailer is not read.
bool DecryptFromFile(std::FILE* file, std::int64_t size, const CCipherKey& key, CCipherOutput* out,
                     const CCipherSink& sink) {
    if (!CipherFileFits(size))
        return false;
    std::uint8_t header[kCipherHeaderSize2];
    if (!ReadExactly(file, header, 4))
        return false;
    const std::size_t headerSize = CipherHeaderSize(header);
    if (headerSize == 0 || !ReadExactly(file, header + 4, headerSize - 4))
        return false;
    CFileCipher cipher(key);
    std::int32_t payloadLength = 0;
    if (!BeginCipherDecrypt(header, headerSize, size, &cipher, &payloadLength))
        return false;
    const std::size_t length = static_cast<std::size_t>(payloadLength);
    CSlicedPass pass(file, cipher, sink, out != nullptr);
    const std::size_t capacity = pass.Capacity(0, length, 0);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[capacity]);
    if (!bytes || !pass.Run(bytes.get(), 0, length, nullptr, 0))
        return false;
    if (out != nullptr) {
        out->m_pBytes = std::move(bytes);
        out->m_nLength = capacity;
    }
    return true;
}

// Reads the file at `path` and encrypts or decrypts it; without `out`, the output goes
// only to `sink`.
bool TransformFromFile(const std::string& path, bool encrypt, const CCipherKey& key,
                       std::time_t seedTime, CCipherOutput* out, const CCipherSink& sink) {
    if (path.empty() || !IsValidCipherKey(key))
        return false;
    // Only a regular file is read: a FIFO or a device would hold the caller up.
    CFilePtr file(platform::OpenRegularFile(path));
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
