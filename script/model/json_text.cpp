// The description writer: members in key order, written directly in the descriptions'
// one text form.
#include "json_text.h"

#include <algorithm>
#include <charconv>

namespace {

// JsonCpp's quoting with UTF-8 emitted as it is: the quotation mark, the backslash and the
// control characters are escaped (the usual short forms, else \u00xx in lower case).
void AppendQuoted(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t plain = 0;  // start of the run of bytes not yet copied
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xf]);
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

// Most keys differ in their first byte.
bool KeyBefore(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    }
    return a < b;
}

void AppendMemberStart(std::string& out, std::string_view key) {
    out += ",\n   \"";
    out += key;
    out += "\" : ";
}

}  // namespace

void CDescription::Set(std::string_view key, std::string_view text) {
    const size_t offset = m_text.size();
    AppendMemberStart(m_text, key);
    AppendQuoted(m_text, text);
    Place(key, offset);
}

void CDescription::Set(std::string_view key, int number) {
    const size_t offset = m_text.size();
    AppendMemberStart(m_text, key);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    m_text.append(digits, static_cast<size_t>(end - digits));
    Place(key, offset);
}

void CDescription::Place(std::string_view key, size_t offset) {
    const size_t length = m_text.size() - offset;
    if (m_members.empty() || KeyBefore(m_members.back().key, key)) {
        m_members.push_back({key, offset, length});
        return;
    }
    // Out of order: move the line in front of the first member with a greater or equal key,
    // replacing that member when the key is the same.
    auto it =
        std::lower_bound(m_members.begin(), m_members.end(), key,
                         [](const Member& m, std::string_view k) { return KeyBefore(m.key, k); });
    const std::string line = m_text.substr(offset);
    m_text.resize(offset);
    size_t removed = 0;
    if (it->key == key) {
        removed = it->length;
        m_text.erase(it->offset, removed);
        it->length = length;
    } else {
        it = m_members.insert(it, {key, it->offset, length});
    }
    m_text.insert(it->offset, line);
    for (auto later = it + 1; later != m_members.end(); ++later) {
        later->offset = later->offset + length - removed;
    }
}

std::string CDescription::Write() {
    if (m_members.empty())
        return "{}\n";
    // The first separator opens the object instead.
    m_text[0] = '{';
    m_text += "\n}\n";
    m_members.clear();
    return std::move(m_text);
}
