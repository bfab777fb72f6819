// The script-node base behaviours and the id node.
#include "script_node.h"

#include "attribute_reader.h"

CScriptNode::~CScriptNode() {
    ReleaseChildren();
}

void CScriptNode::Parse(CAttributeReader&) {}

int CScriptNode::GetType() const {
    return kTypeScriptNode;
}

int CScriptNode::Query(int type, CScriptNode** out) {
    if (type != GetType())
        return kNotFound;
    if (out != nullptr)
        *out = this;
    return 0;
}

// A node with no (non-null) children answers 0 without writing `out`; callers test `out`
// as well. With `out` null the answer is always kNotFound.
int CScriptNode::FindChild(int type, CScriptNode** out) {
    int result = 0;
    const int n = GetChildCount();
    for (int i = 0; i < n; ++i) {
        CScriptNode* child = GetChild(i);
        if (child == nullptr)
            continue;
        result = child->Query(type, out);
        if (result == 0)
            break;
    }
    if (out == nullptr)
        return kNotFound;
    return result;
}

void CScriptNode::Reset(int flag) {
    const int n = GetChildCount();
    for (int i = 0; i < n; ++i) {
        if (CScriptNode* child = GetChild(i))
            child->Reset(flag);
    }
}

void CScriptNode::WriteJson(std::string& out) {
    out.clear();
}

void CScriptNode::SkipJson() {}

uint64_t CScriptNode::DescriptionKey() const {
    return 0;
}

int CScriptNode::Command(const char*, const char*) {
    return 0;
}

void CScriptNode::Enumerate(int* actionCounter, int* inputCounter) {
    const int n = GetChildCount();
    for (int i = 0; i < n; ++i) {
        if (CScriptNode* child = GetChild(i))
            child->Enumerate(actionCounter, inputCounter);
    }
}

void CScriptNode::Release() {
    if (--m_nRefCount <= 0) {
        m_nRefCount = 0;
        delete this;
    }
}

CScriptNode* CScriptNode::GetChild(int index) const {
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

void CScriptNode::ReleaseChildren() {
    // Front to back, the way the tree is always released. Each entry is emptied once its
    // child is gone, so the list never holds a dangling pointer, and is cleared at the
    // end: removing entries one at a time would cost quadratic time on wide lists.
    for (CScriptNode*& child : m_children) {
        CScriptNode* released = child;
        if (released != nullptr)
            released->Release();
        child = nullptr;
    }
    m_children.clear();
}

void CScriptNode::AppendChild(CScriptNode* child) {
    m_children.push_back(child);
}

void CIdNode::Parse(CAttributeReader& reader) {
    m_strId = reader.GetText("id");
}
