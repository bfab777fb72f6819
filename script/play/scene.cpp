// Scene walk, the cursor moves between children, and the action count before the cursor.
#include "scene.h"

#include <algorithm>
#include <climits>

#include "child_cursor.h"
#include "description.h"

int CScene::Query(int type, CScriptNode** out) {
    // A scene is not an act, so it never answers kQueryNext.
    if (type == kTypeScene || type == kQueryFirstItem) {
        if (out != nullptr)
            *out = this;
        return 0;
    }
    return kNotFound;
}

void CScene::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
    UnlistFreshNode(*this, m_stateSlot);
}

void CScene::WriteState(std::string& out) const {
    AppendStateField(out, m_nCursor);
    WriteActState(out);
}

bool CScene::ReadState(const CStateFields& fields, bool apply) {
    int cursor = -1;
    if (!fields.Empty() && (fields.Count() != 3 || !fields.Get(0, -1, GetChildCount(), &cursor)))
        return false;
    if (!ReadActState(fields, 1, false))
        return false;
    if (apply) {
        m_nCursor = cursor;
        ReadActState(fields, 1, true);
    }
    return true;
}

void CScene::WriteJson(std::string& out) {
    static const std::string text = [] {
        CDescription d;
        d.Set("scene", "true");
        return d.Write();
    }();
    out = text;
}

CScriptNode* CScene::CurrentChild() const {
    if (m_nCursor < 0 || m_nCursor >= GetChildCount())
        return nullptr;
    return GetChild(m_nCursor);
}

int CScene::PlayNext(CScriptNode** out) {
    ListStateNode(*this, m_stateSlot);
    int answer = kNotFound;
    while (answer > 0) {
        CScriptNode* child = CursorChild(*this, m_nCursor);
        if (child == nullptr) {
            // Finished: the scene itself marks the end, now and at every later step.
            *out = this;
            return 0;
        }
        answer = child->Query(kQueryNext, out);
        // The child keeps its own position and goes on from it next step.
        if (answer == 0)
            return 0;
        // Anything else means the child is done with.
        child->Reset(kResetRestart);
        ++m_nCursor;
    }
    return answer;
}

int CScene::PlayNextAction() {
    CScriptNode* child = CurrentChild();
    if (child == nullptr)
        return 1;
    ListStateNode(*this, m_stateSlot);
    // The last action refuses to be passed from now on.
    if (m_nCursor == GetChildCount() - 1)
        child->Command("SetLastAction", "");
    CScriptNode* scratch = nullptr;
    if (child->Query(kQueryNextAction, &scratch) <= 0)
        return 1;
    ++m_nCursor;
    child->Reset(kResetRestart);
    return 0;
}

int CScene::PlayPreAction() {
    CScriptNode* child = CurrentChild();
    if (child == nullptr)
        return 1;
    ListStateNode(*this, m_stateSlot);
    // A child that answers 0 or less has stepped back inside itself.
    if (child->Query(kQueryPrevAction, nullptr) <= 0)
        return 0;
    child->Reset(kResetRestart);
    --m_nCursor;
    // From the first child the cursor goes to "not started".
    if (CScriptNode* previous = CurrentChild())
        previous->Reset(kResetRestart);
    return 0;
}

int CScene::GetActionPosition() {
    // In 64 bits: groups with extreme "need" values must not overflow the sum.
    long long position = -1;
    const int n = GetChildCount();
    for (int i = 0; i < n && i < m_nCursor; ++i) {
        if (CScriptNode* child = GetChild(i))
            position += child->Command("GetActionCount", "");
    }
    return static_cast<int>(std::clamp<long long>(position, INT_MIN, INT_MAX));
}
