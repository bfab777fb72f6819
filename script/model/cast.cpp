// Cast lookups and member descriptions.
#include "cast.h"

#include "attribute_reader.h"
#include "json_text.h"

namespace {

bool IsMediaType(int type) {
    return type >= kTypeMediaTxt && type <= kTypeMediaImg;
}

}  // namespace

CMedia* CCast::FindMember(const std::string& id) {
    for (CScriptNode* child : m_children) {
        if (child == nullptr || !IsMediaType(child->GetType()))
            continue;
        CMedia* media = static_cast<CMedia*>(child);
        if (media->m_strId == id)
            return media;
    }
    return nullptr;
}

void CMedia::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    m_strSrc = reader.GetString("src");
    m_strText = reader.GetString("text");
    m_strRole = reader.GetString("role");
    m_strFile = reader.GetString("file");
}

std::string CMedia::Describe() const {
    Json::Value value(Json::objectValue);
    value["id"] = m_strId;
    value["src"] = m_strSrc;
    value["text"] = m_strText;
    value["role"] = m_strRole;
    value["name"] = GetMediaKind();
    value["file"] = m_strFile;
    return WriteStyledJson(value);
}

std::string GetCastInfo(CScriptNode* document, const std::string& id, const std::string& field) {
    if (document == nullptr)
        return std::string();
    CScriptNode* found = nullptr;
    if (document->FindChild(kTypeCast, &found) != 0 || found == nullptr ||
        found->GetType() != kTypeCast)
        return std::string();
    const CMedia* member = static_cast<CCast*>(found)->FindMember(id);
    if (member == nullptr)
        return std::string();
    if (field.empty())
        return member->Describe();
    if (field == "src")
        return member->m_strSrc;
    if (field == "text")
        return member->m_strText;
    if (field == "role")
        return member->m_strRole;
    if (field == "name")
        return member->GetMediaKind();
    if (field == "file")
        return member->m_strFile;
    return std::string();
}
