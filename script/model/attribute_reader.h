// The reader handed to every node's Parse: attribute lookups on the element being built
// and cast lookups through the part of the tree built so far.
#pragma once

#include <string>

class TiXmlElement;
class CScriptNode;

class CAttributeReader {
public:
    // `element` may be null (every attribute is then absent); `root` is the document being
    // built, or null.
    CAttributeReader(const TiXmlElement* element, CScriptNode* root)
        : m_pElement(element), m_pRoot(root) {}
    CAttributeReader(const CAttributeReader&) = delete;
    CAttributeReader& operator=(const CAttributeReader&) = delete;

    // The attribute's value, entities resolved; empty when absent.
    std::string GetString(const char* name) const;
    // The value read as atoi reads it (leading blanks, a sign, digits up to the first other
    // character); 0 when absent or without digits. Out-of-range values saturate.
    int GetInt(const char* name) const;
    // True only for "true", "True" and "TRUE".
    bool GetBool(const char* name) const;
    // The "text" of the cast member `id`, looked up in the first cast child of the root as
    // built so far; empty when there is none yet.
    std::string GetCastText(const std::string& id) const;

private:
    const char* Find(const char* name) const;

    const TiXmlElement* m_pElement;
    CScriptNode* m_pRoot;
};

// atoi's reading of a decimal integer, saturating instead of overflowing.
int ParseIntLikeAtoi(const char* text);
