// The list of nodes with play state, the fields of a state line and the state text's
// hashes.
#include "play_state.h"

#include <cstring>

// Values of a state line come back through range checks and leave as decimal text. A list entry
// and its slot refer to each other, the slot holding the entry's index, so removal needs no
// search. The two hashes depend only on the bytes given, in their order.
bool CStateFields::Get(size_t i, int64_t low, int64_t high, int* out) const {
    // On failure `out` keeps its value; the bounds must fit an int for the cast below.
    if (i >= m_nCount || m_pValues[i] < low || m_pValues[i] > high)
        return false;
    *out = static_cast<int>(m_pValues[i]);
    return true;
}

CScriptNode* CStateFields::Node(int64_t number) const {
    if (m_pNodes == nullptr || number < 0 || static_cast<uint64_t>(number) >= m_pNodes->size())
        return nullptr;
    return (*m_pNodes)[static_cast<size_t>(number)];
}

void CStateList::Add(CScriptNode& node, CStateSlot& slot) {
    slot.m_nListed = static_cast<uint32_t>(m_entries.size());
    m_entries.emplace_back(&node, &slot);
}

void CStateList::Remove(CStateSlot& slot) {
    const uint32_t at = slot.m_nListed;
    slot.m_nListed = CStateSlot::kUnlisted;
    if (at >= m_entries.size())
        return;
    // The last entry fills the gap, so order is not kept: removing index 1 of 4 moves entry 3 to
    // index 1.
    const auto moved = m_entries.back();
    m_entries.pop_back();
    if (at < m_entries.size()) {
        m_entries[at] = moved;
        moved.second->m_nListed = at;
    }
}

void AppendStateField(std::string& out, int64_t value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = value < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Runs at least once, so zero gives "0".
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    out += ' ';
    out.append(p, static_cast<size_t>(end - p));
}

uint64_t LessonFingerprint(std::string_view bytes) {
    constexpr uint64_t kPrime = 0x100000001b3ULL;
    uint64_t hash = 0xcbf29ce484222325ULL;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    for (; left >= 8; left -= 8, p += 8) {
        uint64_t word = 0;
        // Byte 0 ends up lowest on any host, whatever its byte order.
        for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
        hash = (hash ^ word) * kPrime;
    }
    for (; left > 0; --left, ++p) hash = (hash ^ *p) * kPrime;
    return (hash ^ static_cast<uint64_t>(bytes.size())) * kPrime;
}

uint32_t StateCheck(std::string_view bytes) {
    uint32_t hash = 0x811c9dc5u;
    // The cast keeps bytes above 127 from sign-extending where char is signed.
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x01000193u;
    return hash;
}
