// The module's cipher key: the values the build generated from its key file.
#include "cipher_key.h"

#include <algorithm>
#include <iterator>

#include "cipher_key_values.h"

namespace {

// Gathers the generated values into one shared key, and tests the chunk lengths of whatever key a
// caller brings.
CCipherKey MakeModuleKey() {
    CCipherKey key{};
    std::copy(std::begin(kCipherTable), std::end(kCipherTable), key.m_cipherTable);
    std::copy(std::begin(kChunkLengths), std::end(kChunkLengths), key.m_chunkLengths);
    key.m_nKeyStep = kKeyStep;
    key.m_nLengthMask = kLengthMask;
    return key;
}

}  // namespace

const CCipherKey& ModuleCipherKey() {
    // Built on the first call and kept until exit, so the reference a CFileCipher holds stays
    // valid.
    static const CCipherKey key = MakeModuleKey();
    return key;
}

bool IsValidCipherKey(const CCipherKey& key) {
    const std::uint32_t* lengths = key.m_chunkLengths;
    for (int i = 0; i < 8; ++i) {
        // A longer chunk would run ApplyKeyStream past its 256-byte key.
        if (lengths[i] < 1 || lengths[i] > 256)
            return false;
        // Searches only earlier entries: in 5, 9, 5 the third matches index 0 and fails.
        if (std::find(lengths, lengths + i, lengths[i]) != lengths + i)
            return false;
    }
    return true;
}
