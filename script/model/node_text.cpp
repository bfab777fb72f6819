// Node texts and the tree's text store.
#include "node_text.h"

#include <cstddef>
#include <cstring>
#include <ostream>

namespace {

// Length, bytes, zero byte.
void Fill(char* at, std::string_view text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::memcpy(at, &length, 4);
    std::memcpy(at + 4, text.data(), text.size());
    at[4 + text.size()] = '\0';
}

}  // namespace

void CText::Own(std::string_view text) {
    if (text.empty()) {
        m_bits = 0;
        return;
    }
    char* block = new char[4 + text.size() + 1];
    Fill(block, text);
    m_bits = reinterpret_cast<uintptr_t>(block + 4) | kOwned;
}

std::ostream& operator<<(std::ostream& out, const CText& text) {
    return out << text.View();
}

char* CTreeStore::Take(size_t bytes, size_t alignment) {
    if (bytes > kBlockSize / 4) {
        // Something large gets a block of its own.
        m_large.emplace_back(new char[bytes]);
        return m_large.back().get();
    }
    const size_t skip = reinterpret_cast<uintptr_t>(m_pFree) % alignment == 0
                            ? 0
                            : alignment - reinterpret_cast<uintptr_t>(m_pFree) % alignment;
    if (m_pFree == nullptr || m_nFree < skip + bytes) {
        m_blocks.emplace_back(new char[kBlockSize]);
        m_pFree = m_blocks.back().get();
        m_nFree = kBlockSize;
    } else {
        m_pFree += skip;
        m_nFree -= skip;
    }
    char* const at = m_pFree;
    m_pFree += bytes;
    m_nFree -= bytes;
    return at;
}

void* CTreeStore::Allocate(size_t bytes, size_t alignment) {
    return Take((bytes + 3) & ~size_t{3}, alignment < 4 ? 4 : alignment);
}

CText CTreeStore::Keep(std::string_view text) {
    CText kept;
    if (text.empty())
        return kept;
    // Each text starts on a 4-byte boundary, so its address never has the owned bit set.
    char* const at = Take((4 + text.size() + 1 + 3) & ~size_t{3}, 4);
    Fill(at, text);
    kept.m_bits = reinterpret_cast<uintptr_t>(at + 4);
    return kept;
}
