// Attribute lookups for Parse.
#include "attribute_reader.h"

#include <tinyxml.h>

#include <climits>
#include <cstring>

#include "cast.h"

const char* CAttributeReader::Find(const char* name) const {
    if (m_pElement == nullptr)
        return nullptr;
    return m_pElement->Attribute(name);
}

std::string CAttributeReader::GetString(const char* name) const {
    const char* value = Find(name);
    return value != nullptr ? std::string(value) : std::string();
}

int ParseIntLikeAtoi(const char* text) {
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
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
    return ParseIntLikeAtoi(Find(name));
}

bool CAttributeReader::GetBool(const char* name) const {
    const char* value = Find(name);
    if (value == nullptr)
        return false;
    return std::strcmp(value, "true") == 0 || std::strcmp(value, "True") == 0 ||
           std::strcmp(value, "TRUE") == 0;
}

std::string CAttributeReader::GetCastText(const std::string& id) const {
    if (m_pRoot == nullptr)
        return std::string();
    CScriptNode* found = nullptr;
    if (m_pRoot->FindChild(kTypeCast, &found) != 0 || found == nullptr ||
        found->GetType() != kTypeCast)
        return std::string();
    CMedia* member = static_cast<CCast*>(found)->FindMember(id);
    return member != nullptr ? member->m_strText : std::string();
}
