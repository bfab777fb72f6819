// Attribute lookups for Parse.
#include "attribute_reader.h"

#include <tinyxml.h>

#include <climits>
#include <cstring>

CAttributeReader::CAttributeReader(const TiXmlElement* element, CScriptNode* root,
                                   CTreeStore* store)
    : m_pElement(element), m_pRoot(root), m_pStore(store) {
    if (element == nullptr)
        return;
    // The table points at the element's own strings, so the element must outlive the reader with
    // its attributes unchanged.
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        // Reached only when a further attribute is waiting: exactly 24 still count as all
        // gathered, while a 25th clears the flag and Find stops using the table.
        if (m_nEntries == kGathered) {
            m_bAllGathered = false;
            break;
        }
        m_entries[m_nEntries++] = {&a->NameTStr(), &a->ValueStr()};
    }
}

const std::string* CAttributeReader::Find(const char* name) const {
    if (m_pElement == nullptr)
        return nullptr;
    // In a partial table a miss would prove nothing, so the element's whole list is walked
    // instead.
    if (!m_bAllGathered) {
        for (const TiXmlAttribute* a = m_pElement->FirstAttribute(); a != nullptr; a = a->Next()) {
            if (a->NameTStr() == name)
                return &a->ValueStr();
        }
        return nullptr;
    }
    const size_t length = std::strlen(name);
    for (int i = 0; i < m_nEntries; ++i) {
        // Comparing sizes first keeps memcmp within the candidate and rules out a mere prefix:
        // "id" does not match "idx".
        const std::string& candidate = *m_entries[i].name;
        if (candidate.size() == length && std::memcmp(candidate.data(), name, length) == 0)
            return m_entries[i].value;
    }
    return nullptr;
}

std::string CAttributeReader::GetString(const char* name) const {
    const std::string* value = Find(name);
    if (value == nullptr)
        return std::string();
    // A "&#0;" in the value ends the text, as it ends TinyXML's C string.
    const size_t zero = value->find('\0');
    return zero == std::string::npos ? *value : value->substr(0, zero);
}

CText CAttributeReader::GetText(const char* name) const {
    const std::string* value = Find(name);
    if (value == nullptr)
        return CText();
    // Up to a "&#0;", as GetString reads it.
    return Keep(std::string_view(value->c_str()));
}

CText CAttributeReader::Keep(std::string_view text) const {
    return m_pStore != nullptr ? m_pStore->Keep(text) : CText(text);
}

int ParseIntLikeAtoi(const char* text) {
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    // At most one sign is stepped over; in "+-5" the digit loop stops at once on the '-' and the
    // result is 0.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping after every digit keeps the next multiplication far inside long long, however
        // many digits follow. The bound is one above INT_MAX so that "-2147483648" comes out
        // exact; "99999999999" stays at 2147483648 and is returned as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int CAttributeReader::GetInt(const char* name) const {
    const std::string* value = Find(name);
    return value != nullptr ? ParseIntLikeAtoi(value->c_str()) : 0;
}

bool CAttributeReader::GetBool(const char* name) const {
    const std::string* value = Find(name);
    if (value == nullptr)
        return false;
    // Up to a "&#0;", like every other text read from an attribute.
    const char* text = value->c_str();
    return std::strcmp(text, "true") == 0 || std::strcmp(text, "True") == 0 ||
           std::strcmp(text, "TRUE") == 0;
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        if (at == std::string::npos)
            break;
        pieces.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // After a trailing separator `from` equals the size, and substr yields an empty piece: "a,,b,"
    // split at ',' gives "a", "", "b", "". Empty text gives one empty piece, so the result always
    // has an element.
    pieces.push_back(text.substr(from));
    return pieces;
}
