// Cast lookups and member descriptions.
#include "cast.h"

#include "attribute_reader.h"
#include "description.h"
#include "script_document.h"

// FindMember relies on this test before its static_cast, so a type may answer true only if its
// nodes derive from CMedia.
bool IsMediaType(int type) {
    switch (type) {
        case kTypeMediaTxt:
        case kTypeMediaWav:
        case kTypeMediaAvi:
        case kTypeMediaImg:
            return true;
        default:
            return false;
    }
}

CMedia* CCast::FindMember(std::string_view id) {
    // Resumes where the last lookup stopped and passes null and non-media slots for good. Children
    // may therefore only be appended: one put into a slot already covered would not be found.
    for (; m_nIndexed < static_cast<size_t>(GetChildCount()); ++m_nIndexed) {
        CScriptNode* child = GetChild(static_cast<int>(m_nIndexed));
        if (child == nullptr || !IsMediaType(child->GetType()))
            continue;
        // The index key is a view of this member's id, not a copy, so that text must stay in place
        // while the index is in use.
        CMedia* media = static_cast<CMedia*>(child);
        // A member's id never changes once it is parsed; the first of an id keeps its place.
        m_index.emplace(media->m_strId, media);
    }
    auto found = m_index.find(id);
    return found != m_index.end() ? found->second : nullptr;
}

void CMedia::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    m_strSrc = reader.GetText("src");
    m_strText = reader.GetText("text");
    m_strRole = reader.GetText("role");
    m_strFile = reader.GetText("file");
}

void CMedia::Describe(std::string& out) const {
    CDescription d(out);  // keys in ascending order
    d.Append("file", m_strFile);
    d.Append("id", m_strId);
    d.Append("name", GetMediaKind());
    d.Append("role", m_strRole);
    d.Append("src", m_strSrc);
    d.Append("text", m_strText);
    d.Close();
}

// The reader's lookup lives here, with the cast it looks in: the reader's own file then
// includes nothing of the tree.
std::string CAttributeReader::GetCastText(std::string_view id, bool* found) const {
    // A member with empty text and a missing member both return an empty string; only `found`
    // tells them apart.
    const CMedia* member = FindCastMember(m_pRoot, id);
    if (found != nullptr)
        *found = member != nullptr;
    return member != nullptr ? member->m_strText.str() : std::string();
}

CMedia* FindCastMember(CScriptNode* document, std::string_view id) {
    if (document == nullptr)
        return nullptr;
    CScriptNode* found = nullptr;
    if (document->FindChild(kTypeCast, &found) != 0 || found == nullptr ||
        found->GetType() != kTypeCast)
        return nullptr;
    return static_cast<CCast*>(found)->FindMember(id);
}

namespace {

void ResolveBelow(CScriptNode* node, CCast* cast) {
    for (int i = 0; i < node->GetChildCount(); ++i) {
        CScriptNode* child = node->GetChild(i);
        if (child == nullptr)
            continue;
        // Members of the cast are id nodes too and get linked as well: the first of an id to
        // itself, a later duplicate to that first one. An id without a member gets null.
        if (CIdNode* idNode = dynamic_cast<CIdNode*>(child))
            idNode->m_pCastMember = cast != nullptr ? cast->FindMember(idNode->m_strId) : nullptr;
        ResolveBelow(child, cast);
    }
}

}  // namespace

void ResolveCastMembers(CScriptDocument* document) {
    CScriptNode* found = nullptr;
    CCast* cast = nullptr;
    if (document->FindChild(kTypeCast, &found) == 0 && found != nullptr &&
        found->GetType() == kTypeCast)
        cast = static_cast<CCast*>(found);
    // Runs even without a cast, so that the id nodes below the document all end up with null.
    // Nodes added later are not covered, so the tree must be complete first.
    ResolveBelow(document, cast);
    document->m_bCastResolved = true;
}

std::string GetCastInfo(CScriptNode* document, const std::string& id, const std::string& field) {
    const CMedia* member = FindCastMember(document, id);
    if (member == nullptr)
        return std::string();
    if (field.empty()) {
        std::string description;
        member->Describe(description);
        return description;
    }
    if (field == "src")
        return member->m_strSrc.str();
    if (field == "text")
        return member->m_strText.str();
    if (field == "role")
        return member->m_strRole.str();
    // The name comes from the member's class, not from an attribute.
    if (field == "name")
        return member->GetMediaKind();
    if (field == "file")
        return member->m_strFile.str();
    // An unknown field, "id" included, gives the same empty text as a missing member.
    return std::string();
}
