// The reader handed to every node's Parse: attribute lookups on the element being built
// and cast lookups through the part of the tree built so far.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "node_text.h"

class TiXmlElement;
class CScriptNode;

class CAttributeReader {
public:
    // `element` may be null (every attribute is then absent); `root` is the document being
    // built, or null; `store`, when given, keeps the texts read as CText.
    CAttributeReader(const TiXmlElement* element, CScriptNode* root, CTreeStore* store = nullptr);
    CAttributeReader(const CAttributeReader&) = delete;
    CAttributeReader& operator=(const CAttributeReader&) = delete;

    // The attribute's value, entities resolved; empty when absent.
    std::string GetString(const char* name) const;
    // GetString's text as a node keeps it.
    CText GetText(const char* name) const;
    // `text` as a node keeps it.
    CText Keep(std::string_view text) const;
    // The store of the tree being loaded, or null.
    CTreeStore* Store() const { return m_pStore; }
    // The value read as atoi reads it (leading blanks, a sign, digits up to the first other
    // character); 0 when absent or without digits. Out-of-range values saturate.
    int GetInt(const char* name) const;
    // True only for "true", "True" and "TRUE".
    bool GetBool(const char* name) const;
    // The "text" of the cast member `id`, looked up in the first cast child of the root as
    // built so far; empty when there is none yet. `found`, when given, tells which. (In
    // cast.cpp.)
    std::string GetCastText(std::string_view id, bool* found = nullptr) const;

private:
    // The attribute's value, or null.
    const std::string* Find(const char* name) const;

    const TiXmlElement* m_pElement;
    CScriptNode* m_pRoot;
    CTreeStore* m_pStore;
    // The element's attributes, gathered once: a Parse asks for many names, most of them
    // absent, and TinyXML's own lookup walks its list with string compares each time.
    struct Entry {
        const std::string* name;
        const std::string* value;
    };
    static constexpr int kGathered = 24;
    Entry m_entries[kGathered];
    int m_nEntries = 0;
    bool m_bAllGathered = true;  // false: more attributes than kGathered, ask TinyXML
};

// atoi's reading of a decimal integer, saturating instead of overflowing.
int ParseIntLikeAtoi(const char* text);

// Splits at every `separator`; empty pieces are kept, the text after the last separator
// is always the final piece.
std::vector<std::string> SplitText(const std::string& text, char separator);
