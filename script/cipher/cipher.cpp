// The protected lesson-file format in memory: key derivation, the key stream, the header
// and whole-buffer encrypt and decrypt.
#include "cipher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <random>

namespace {

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteLe32(std::uint8_t* p, std::uint32_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
    p[3] = static_cast<std::uint8_t>(value >> 24);
}

// A masked length field read back as the signed 32-bit number it holds.
std::int32_t ReadLength(const std::uint8_t* p, const CCipherKey& key) {
    return static_cast<std::int32_t>(ReadLe32(p) ^ key.m_nLengthMask);
}

}  // namespace

void CFileCipher::DeriveKeyBlock(const std::uint8_t* seed) {
    const std::size_t offset = seed[seed[255]];
    for (std::size_t i = 0; i < 256; ++i) {
        m_keyBlock[i] = static_cast<std::uint8_t>(m_key.m_cipherTable[offset + i] ^ seed[i]);
    }
    m_nChunkCounter = seed[255];
}

void CFileCipher::ApplyKeyStream(std::uint8_t* buffer, std::size_t length) {
    // A local copy of the key cannot alias the buffer, which lets the compiler keep it in
    // registers and vectors.
    std::uint8_t key[256];
    std::memcpy(key, m_keyBlock, sizeof key);
    const std::uint8_t step = m_key.m_nKeyStep;
    std::uint32_t counter = m_nChunkCounter;
    const std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
    const std::uint64_t step8 = step * 0x0101010101010101ull, step7 = step8 & kLow7;
    std::size_t pos = 0;
    while (pos < length) {
        const std::size_t chunk = m_key.m_chunkLengths[counter % 8];
        const std::size_t n = std::min(chunk, length - pos);
        std::uint8_t* data = buffer + pos;
        // Eight bytes at a time, each key byte stepped in its own lane without carries
        // into its neighbour; the same bytes as one at a time.
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t d, k;
            std::memcpy(&d, data + i, 8);
            std::memcpy(&k, key + i, 8);
            d ^= k;
            k = ((k & kLow7) + step7) ^ ((k ^ step8) & kHigh);
            std::memcpy(data + i, &d, 8);
            std::memcpy(key + i, &k, 8);
        }
        for (; i < n; ++i) {
            data[i] ^= key[i];
            key[i] = static_cast<std::uint8_t>(key[i] + step);
        }
        ++counter;
        pos += n;
    }
    std::memcpy(m_keyBlock, key, sizeof key);
    m_nChunkCounter = counter;
}

std::size_t CipherSliceLength(const CCipherKey& key, std::size_t near) {
    std::size_t round = 0;
    for (std::uint32_t length : key.m_chunkLengths) round += length;
    return std::max<std::size_t>(1, near / round) * round;
}

namespace {

void WriteCipherHeader(std::uint8_t* header, std::int32_t payloadLength, std::time_t seedTime,
                       CFileCipher* cipher) {
    // The seed block only has to differ between files (it is stored in the clear); seeded
    // from the clock, two encryptions in one second share it.
    std::srand(static_cast<unsigned>(seedTime));
    for (std::size_t i = 4; i < kCipherHeaderSize1; ++i) {
        header[i] = static_cast<std::uint8_t>(std::rand() & 0xFF);
    }
    cipher->DeriveKeyBlock(header + 4);
    const std::uint32_t mask = cipher->Key().m_nLengthMask;
    WriteLe32(header + 260, static_cast<std::uint32_t>(payloadLength) ^ mask);
    WriteLe32(header + 264, static_cast<std::uint32_t>(kCipherTrailerSize) ^ mask);
    header[0] = 'H';
    header[1] = 'S';
    header[2] = 1;
    header[3] = 2;
}

}  // namespace

bool CipherSourceFits(std::int64_t size) {
    return size >= 1 && size <= kCipherMaxSourceSize;
}

bool CipherFileFits(std::int64_t size) {
    return size > static_cast<std::int64_t>(kCipherSeedSize) && size <= kCipherMaxFileSize;
}

std::size_t CipherHeaderSize(const std::uint8_t* first4) {
    if (first4[0] != 'H' || first4[1] != 'S' || first4[2] != 1)
        return 0;
    switch (first4[3]) {
        case 0:
            return kCipherHeaderSize0;
        case 1:
            return kCipherHeaderSize1;
        case 2:
            return kCipherHeaderSize2;
        default:
            return 0;
    }
}

namespace {

// The payload length of a whole header, checked against the size of its file: false when
// the lengths disagree with the file or leave no payload.
bool CheckCipherHeader(const std::uint8_t* header, std::size_t headerSize, std::int64_t fileSize,
                       const CCipherKey& key, std::int32_t* payloadLength) {
    if (fileSize > kCipherMaxFileSize || fileSize < static_cast<std::int64_t>(headerSize)) {
        return false;
    }
    // All arithmetic in 64 bits: the fields are signed 32-bit, the file size is at most
    // INT32_MAX, so nothing here can overflow.
    const std::int64_t rest = fileSize - static_cast<std::int64_t>(headerSize);
    std::int64_t payload = 0;
    switch (headerSize) {
        case kCipherHeaderSize2: {
            payload = ReadLength(header + 260, key);
            const std::int64_t trailer = ReadLength(header + 264, key);
            if (payload <= 0 || payload >= rest || trailer <= 0 || payload + trailer != rest) {
                return false;
            }
            break;
        }
        case kCipherHeaderSize1:
            // At least one byte must follow the payload; it is not read.
            payload = ReadLength(header + 260, key);
            if (payload <= 0 || payload >= rest)
                return false;
            break;
        case kCipherHeaderSize0:
            // The payload runs to the end of the file; an empty one is refused too.
            payload = rest;
            if (payload <= 0)
                return false;
            break;
        default:
            return false;
    }
    *payloadLength = static_cast<std::int32_t>(payload);
    return true;
}

// Fills `trailer` with kCipherTrailerSize bytes from the system's random source.
bool MakeCipherTrailer(std::uint8_t* trailer) {
    // random_device reports an unusable system source by throwing; that is a failed
    // encryption, not the caller's problem.
    try {
        std::random_device source;
        for (std::size_t i = 0; i < kCipherTrailerSize; i += 4) {
            WriteLe32(trailer + i, source());
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

bool BeginCipherEncrypt(std::int64_t sourceSize, std::time_t seedTime, std::uint8_t* header,
                        std::uint8_t* trailer, CFileCipher* cipher) {
    WriteCipherHeader(header, static_cast<std::int32_t>(sourceSize), seedTime, cipher);
    return MakeCipherTrailer(trailer);
}

bool BeginCipherDecrypt(const std::uint8_t* header, std::size_t headerSize, std::int64_t fileSize,
                        CFileCipher* cipher, std::int32_t* payloadLength) {
    if (!CipherFileFits(fileSize) ||
        !CheckCipherHeader(header, headerSize, fileSize, cipher->Key(), payloadLength)) {
        return false;
    }
    cipher->DeriveKeyBlock(header + 4);
    return true;
}

bool CipherEncryptBytes(const std::uint8_t* data, std::size_t size, const CCipherKey& key,
                        std::time_t seedTime, CCipherOutput* out) {
    if (!CipherSourceFits(static_cast<std::int64_t>(size)) || !IsValidCipherKey(key))
        return false;
    const std::size_t length = size + kCipherOverhead;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
    if (!bytes)
        return false;
    CFileCipher cipher(key);
    std::uint8_t* payload = bytes.get() + kCipherHeaderSize2;
    if (!BeginCipherEncrypt(static_cast<std::int64_t>(size), seedTime, bytes.get(), payload + size,
                            &cipher)) {
        return false;
    }
    std::memcpy(payload, data, size);
    cipher.ApplyKeyStream(payload, size + kCipherTrailerSize);
    out->m_pBytes = std::move(bytes);
    out->m_nLength = length;
    return true;
}

bool CipherDecryptBytes(const std::uint8_t* file, std::size_t size, const CCipherKey& key,
                        CCipherOutput* out) {
    if (!CipherFileFits(static_cast<std::int64_t>(size)) || !IsValidCipherKey(key))
        return false;
    CFileCipher cipher(key);
    const std::size_t headerSize = CipherHeaderSize(file);
    std::int32_t payloadLength = 0;
    if (headerSize == 0 || !BeginCipherDecrypt(file, headerSize, static_cast<std::int64_t>(size),
                                               &cipher, &payloadLength)) {
        return false;
    }
    const std::size_t length = static_cast<std::size_t>(payloadLength);
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
    if (!bytes)
        return false;
    std::memcpy(bytes.get(), file + headerSize, length);
    cipher.ApplyKeyStream(bytes.get(), length);
    out->m_pBytes = std::move(bytes);
    out->m_nLength = length;
    return true;
}
