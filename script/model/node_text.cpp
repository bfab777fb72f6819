// Node texts and the tree's text store.
#include "node_text.h"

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

CText CTextStore::Keep(std::string_view text) {
    CText kept;
    if (text.empty())
        return kept;
    // Each text starts on a 4-byte boundary, so its address never has the owned bit set.
    const size_t need = (4 + text.size() + 1 + 3) & ~size_t{3};
    char* at;
    if (need > kBlockSize / 4) {
        // A long text gets a block of its own.
        m_large.emplace_back(new char[need]);
        at = m_large.back().get();
    } else {
        if (m_nFree < need) {
            m_blocks.emplace_back(new char[kBlockSize]);
            m_pFree = m_blocks.back().get();
            m_nFree = kBlockSize;
        }
        at = m_pFree;
        m_pFree += need;
        m_nFree -= need;
    }
    Fill(at, text);
    kept.m_bits = reinterpret_cast<uintptr_t>(at + 4);
    return kept;
}
