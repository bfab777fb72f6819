// The script-node base behaviours and the id node.
#include "script_node.h"

#include "attribute_reader.h"

#include <cstdint>
#include <cstdlib>
#include <new>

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

CStateSlot* CScriptNode::StateSlot() {
    return nullptr;
}

bool CScriptNode::StateIsFresh() const {
    return true;
}

CStateList* CScriptNode::StateList() {
    return nullptr;
}

namespace {

// The state list of `node`'s tree, or null for a tree built by hand without a document.
CStateList* TreeStateList(CScriptNode& node) {
    CScriptNode* root = &node;
    while (root->m_pParent != nullptr) root = root->m_pParent;
    return root->StateList();
}

}  // namespace

void ListStateNodeSlow(CScriptNode& node, CStateSlot& slot) {
    if (CStateList* list = TreeStateList(node))
        list->Add(node, slot);
}

void UnlistFreshNodeSlow(CScriptNode& node, CStateSlot& slot) {
    if (!node.StateIsFresh())
        return;
    if (CStateList* list = TreeStateList(node))
        list->Remove(slot);
}

void CScriptNode::WriteState(std::string&) const {}

bool CScriptNode::ReadState(const CStateFields& fields, bool) {
    return fields.Empty();
}

void CScriptNode::Release() {
    if (--m_nRefCount <= 0) {
        m_nRefCount = 0;
        if (m_bStored) {
            // The store keeps the memory until the tree goes.
            this->~CScriptNode();
        } else {
            delete this;
        }
    }
}

void CScriptNode::ReleaseChildren() {
    // Front to back, the way the tree is always released. Each entry is emptied once its
    // child is gone, so the list never holds a dangling pointer, and is cleared at the
    // end: removing entries one at a time would cost quadratic time on wide lists.
    for (uint32_t i = 0; i < m_nChildCount; ++i) {
        CScriptNode* released = m_ppChildren[i];
        if (released != nullptr)
            released->Release();
        m_ppChildren[i] = nullptr;
    }
    std::free(m_ppChildren);
    m_ppChildren = nullptr;
    m_nChildCount = 0;
}

void CScriptNode::AppendChild(CScriptNode* child) {
    const uint32_t n = m_nChildCount;
    if ((n & (n - 1)) == 0) {
        // Full at 0, 1, 2, 4, ...: room for twice as many.
        if (n >= (uint32_t{1} << 30))
            throw std::bad_alloc();
        const size_t room = n == 0 ? 1 : size_t{n} * 2;
        void* grown = std::realloc(m_ppChildren, room * sizeof(CScriptNode*));
        if (grown == nullptr)
            throw std::bad_alloc();
        m_ppChildren = static_cast<CScriptNode**>(grown);
    }
    m_ppChildren[n] = child;
    m_nChildCount = n + 1;
}

void CIdNode::Parse(CAttributeReader& reader) {
    m_strId = reader.GetText("id");
}
