// The protected lesson-file format in memory: header layout, the working key
// (CFileCipher: DeriveKeyBlock, ApplyKeyStream) and whole-buffer encrypt and decrypt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "cipher_key.h"

constexpr std::size_t kCipherSeedSize = 256;     // seed block, bytes 4 to 259
constexpr std::size_t kCipherTrailerSize = 256;  // random bytes after the payload
constexpr std::size_t kCipherHeaderSize0 = 260;  // header size of modes 0, 1 and 2
constexpr std::size_t kCipherHeaderSize1 = 264;
constexpr std::size_t kCipherHeaderSize2 = 268;
// What encryption adds to a file: the mode-2 header and the trailer.
constexpr std::size_t kCipherOverhead = kCipherHeaderSize2 + kCipherTrailerSize;
// Every length in the format is signed 32-bit, and so is every file size: files
// above this are refused, and encryption refuses sources whose result would be.
constexpr std::int64_t kCipherMaxFileSize = INT32_MAX;
constexpr std::int64_t kCipherMaxSourceSize = kCipherMaxFileSize - kCipherOverhead;

// The working state of one encryption or decryption.
class CFileCipher {
public:
    explicit CFileCipher(const CCipherKey& key) : m_key(key) {}

    // Working key and chunk counter from a 256-byte seed block.
    void DeriveKeyBlock(const std::uint8_t* seed);
    // XORs the key stream onto `buffer`. The key and the chunk counter run on into the
    // next call, but a chunk that the buffer's end cuts short still counts as a whole
    // one: the format applies the stream once over each whole stretch it protects.
    void ApplyKeyStream(std::uint8_t* buffer, std::size_t length);

    const CCipherKey& Key() const { return m_key; }

    std::uint8_t m_keyBlock[256] = {};
    std::uint32_t m_nChunkCounter = 0;

private:
    const CCipherKey& m_key;
};

// A length of whole rounds of the eight chunk lengths, about `near` bytes: ApplyKeyStream
// over consecutive pieces of this length (and a last one of any length) gives the same
// bytes as one call over them all, since every piece ends where a chunk ends.
std::size_t CipherSliceLength(const CCipherKey& key, std::size_t near);

// Bytes handed to the caller: a whole protected file, or a decrypted payload.
struct CCipherOutput {
    std::unique_ptr<std::uint8_t[]> m_pBytes;
    std::size_t m_nLength = 0;
};

// The sizes the format can take: a source to encrypt (at least one byte, and a result
// within kCipherMaxFileSize), and a protected file to decrypt (more than a seed block).
bool CipherSourceFits(std::int64_t size);
bool CipherFileFits(std::int64_t size);

// The header size of the mode that the first four bytes of a file name: 260, 264 or 268;
// 0 when they are not 'H', 'S', version 1 and a mode of 0, 1 or 2.
std::size_t CipherHeaderSize(const std::uint8_t* first4);

// The steps of an encryption before its payload, for a source of `sourceSize` bytes
// (CipherSourceFits): fills the kCipherHeaderSize2 bytes of `header` (the seed block from
// the runtime library's generator seeded with `seedTime`, whole seconds; the masked
// length fields; 'H', 'S', 1, 2), derives `cipher`'s key from it, and fills `trailer` with
// kCipherTrailerSize bytes from the system's random source, to be encrypted as the
// continuation of the payload's key stream. False when there is no random source.
bool BeginCipherEncrypt(std::int64_t sourceSize, std::time_t seedTime, std::uint8_t* header,
                        std::uint8_t* trailer, CFileCipher* cipher);

// The steps of a decryption before its payload: checks the whole header (`headerSize`
// bytes, as CipherHeaderSize gave) against the size of its file, yields the payload length
// and derives `cipher`'s key. False when the file's size does not fit the format (see
// CipherFileFits) or the lengths disagree with it or leave no payload.
bool BeginCipherDecrypt(const std::uint8_t* header, std::size_t headerSize, std::int64_t fileSize,
                        CFileCipher* cipher, std::int32_t* payloadLength);

// A whole protected file (mode 2) of `size` source bytes. False for an empty or too large
// source or when memory is exhausted.
bool CipherEncryptBytes(const std::uint8_t* data, std::size_t size, const CCipherKey& key,
                        std::time_t seedTime, CCipherOutput* out);
// The decrypted payload of a protected file held in memory. False when the bytes are not
// a file in the format (or its payload is empty) or when memory is exhausted.
bool CipherDecryptBytes(const std::uint8_t* file, std::size_t size, const CCipherKey& key,
                        CCipherOutput* out);
