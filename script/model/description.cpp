// The description writer: members in key order, written directly in the descriptions'
// one text form.
#include "description.h"

#include <algorithm>
#include <charconv>
#include <cstring>

// Takes over from WriteText at the first byte that needs escaping, after the opening quote, and
// adds the closing one. Nothing here checks bounds: an input byte can become six, which MemberRoom
// has already reserved.
char* CDescription::WriteEscaped(char* out, const char* p, const char* end) {
    static const char kHex[] = "0123456789abcdef";
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *out++ = static_cast<char>(c);
            continue;
        }
        *out++ = '\\';
        switch (c) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                std::memcpy(out, "u00", 3);
                out[3] = kHex[c >> 4];
                out[4] = kHex[c & 0xf];
                out += 5;
        }
    }
    *out++ = '"';
    return out;
}

// Twelve bytes hold the longest int, -2147483648, at eleven characters.
char* CDescription::WriteLongNumber(char* out, int number) {
    return std::to_chars(out, out + 12, number).ptr;
}

// The string stays longer than its content until Close trims it, so raw writes through m_pText
// land inside its size.
void CDescription::Reset() {
    // The room the buffer already has is written over, not allocated again.
    m_text.resize(std::max<size_t>(m_text.capacity(), 1024));
    m_pText = &m_text[0];
    m_nRoom = m_text.size();
    m_nUsed = 0;
}

// Resizing can move the bytes, so m_pText is fetched again; members keep offsets, which stay
// valid.
void CDescription::Grow(size_t bytes) {
    m_text.resize(std::max(m_nRoom * 2, m_nUsed + bytes));
    m_pText = &m_text[0];
    m_nRoom = m_text.size();
}

void CDescription::Place(std::string_view key, size_t offset) {
    const size_t length = m_nUsed - offset;
    size_t index = m_nMembers;
    if (m_nMembers != 0 && !KeyBefore(m_pMembers[m_nMembers - 1].Key(), key)) {
        // Out of order: the line moves in front of the first member with a greater or
        // equal key, replacing that member when the key is the same.
        Member* const end = m_pMembers + m_nMembers;
        // Never the end: the last member's key is not before `key`.
        Member* const it = std::lower_bound(
            m_pMembers, end, key,
            [](const Member& m, std::string_view k) { return KeyBefore(m.Key(), k); });
        const size_t at = it->offset;
        char* const text = m_pText;
        // With lines at 0, 10 and 20, each 10 long, and the last belonging second, this swaps the
        // ranges 10-20 and 20-30.
        std::rotate(text + at, text + offset, text + m_nUsed);
        if (it->Key() == key) {
            const size_t removed = it->length;
            // The rotation left the old line right behind the new one; the tail closes over it.
            std::memmove(text + at + length, text + at + length + removed,
                         m_nUsed - (at + length + removed));
            m_nUsed -= removed;
            it->length = length;
            for (Member* later = it + 1; later != end; ++later)
                later->offset = later->offset + length - removed;
            return;
        }
        for (Member* later = it; later != end; ++later) later->offset += length;
        index = static_cast<size_t>(it - m_pMembers);
        offset = at;
    }
    const Member member = {key.data(), key.size(), offset, length};
    if (m_pMembers == m_inline && m_nMembers < kInlineMembers) {
        std::move_backward(m_inline + index, m_inline + m_nMembers, m_inline + m_nMembers + 1);
        m_inline[index] = member;
    } else {
        // The 33rd member moves the table to m_more, where it stays until Close.
        if (m_pMembers == m_inline)
            m_more.assign(m_inline, m_inline + m_nMembers);
        m_more.insert(m_more.begin() + static_cast<std::ptrdiff_t>(index), member);
        // The insertion may have reallocated the vector.
        m_pMembers = m_more.data();
    }
    ++m_nMembers;
}

void CDescription::Close() {
    m_nMembers = 0;
    m_more.clear();
    m_pMembers = m_inline;
    // Tests the bytes, not m_nMembers, because Append records no members.
    if (m_nUsed == 0) {
        m_text = "{}\n";
    } else {
        // The first separator opens the object instead.
        std::memcpy(Room(3), "\n}\n", 3);
        // Overwrites the comma that starts the first line. This follows Room, which may have moved
        // the buffer.
        m_pText[0] = '{';
        m_text.resize(m_nUsed + 3);
    }
    m_pText = nullptr;
    m_nRoom = 0;
    m_nUsed = 0;
}

std::string CDescription::Write() {
    Close();
    return std::move(m_text);
}
