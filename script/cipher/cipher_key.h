// The values that key the protected lesson-file format, and the module's own key.
#pragma once

#include <cstdint>

// Files decrypt only with the key that encrypted them.
struct CCipherKey {
    std::uint8_t m_cipherTable[511];  // a 256-byte window of it is the raw working key
    std::uint32_t m_chunkLengths[8];  // all different, each from 1 to 256
    std::uint8_t m_nKeyStep;          // added to a key byte each time it is used
    std::uint32_t m_nLengthMask;      // XORed onto the header's length fields
};

// The key the build compiled in from its key file (the MIRELO_CIPHER_KEY_FILE setting).
const CCipherKey& ModuleCipherKey();

// Whether `key` has the form the format needs: eight different chunk lengths, each from
// 1 to 256 (the module's key is checked when it is built).
bool IsValidCipherKey(const CCipherKey& key);
