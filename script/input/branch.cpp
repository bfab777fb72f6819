// Branch walk, answer matching and the switch's selection and walk.
#include "branch.h"

#include "attribute_reader.h"
#include "child_cursor.h"

void CCase::Parse(CAttributeReader& reader) {
    m_strValue = reader.GetText("value");
    // Only a cast built before this element can resolve the value.
    m_strCastText = reader.Keep(reader.GetCastText(m_strValue, &m_bNamesCastMember));
}

int CCase::Query(int type, CScriptNode** out) {
    if (type != kQueryNext)
        return CScriptNode::Query(type, out);
    const int result = PlayNext(out);
    // Standing directly in an action, a branch stuck on a rewind would be asked again at
    // once, forever: it is passed over as having nothing left instead.
    if (result == kPlayAgain && m_pParent != nullptr &&
        m_pParent->Query(kTypeAction, nullptr) == 0) {
        return kNotFound;
    }
    return result;
}

void CCase::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
    UnlistFreshNode(*this, m_stateSlot);
}

bool CCase::Matches(const std::string& answer) const {
    // A value that names no cast member has no cast text to match, not an empty one.
    return answer == m_strValue || (m_bNamesCastMember && answer == m_strCastText);
}

int CCase::PlayNext(CScriptNode** out) {
    ListStateNode(*this, m_stateSlot);
    // Every pass moves the cursor on or returns, so the walk ends within the child count.
    while (CScriptNode* child = CursorChild(*this, m_nCursor)) {
        // The cursor stays on a marker: asking again gives the same answer until a Reset.
        if (child->Query(kTypeEndInput, nullptr) == 0)
            return kPlayEndAction;
        if (child->Query(kTypeRewind, nullptr) == 0)
            return kPlayAgain;
        CScriptNode* act = nullptr;
        const int result = child->Query(kTypeAct, &act);
        ++m_nCursor;
        if (result == 0 && act != nullptr) {
            if (out != nullptr)
                *out = act;
            return 0;
        }
        // Anything but an act ("filled", "control", a nested switch or input) is passed over.
    }
    return kNotFound;
}

int CSwitch::Query(int type, CScriptNode** out) {
    if (type != kQueryNext)
        return CScriptNode::Query(type, out);
    return PlayNext(out) == 0 ? 0 : kNotFound;
}

void CSwitch::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
    UnlistFreshNode(*this, m_stateSlot);
}

int CSwitch::SelectBranch(const std::string& answer, CScriptNode** out) {
    // Every case is tried before any default, wherever the default stands.
    const int n = GetChildCount();
    for (int i = 0; i < n; ++i) {
        CScriptNode* child = GetChild(i);
        if (child == nullptr || child->Query(kTypeCase, nullptr) != 0)
            continue;
        if (static_cast<CCase*>(child)->Matches(answer)) {
            if (out != nullptr)
                *out = child;
            return 2;
        }
    }
    CScriptNode* fallback = nullptr;
    FindChild(kTypeDefault, &fallback);
    if (fallback != nullptr) {
        if (out != nullptr)
            *out = fallback;
        return 3;
    }
    return kNotFound;
}

int CSwitch::PlayNext(CScriptNode** out) {
    ListStateNode(*this, m_stateSlot);
    int result = kNotFound;
    // Each child is asked once: a branch gives at most its first act.
    while (CScriptNode* child = CursorChild(*this, m_nCursor)) {
        ++m_nCursor;
        result = child->Query(kQueryNext, out);
        if (result <= 0)
            return result;
    }
    // Used up: the last child's answer (kNotFound when there was none).
    return result;
}

namespace {

// A branch's or a switch's one field: its cursor, from "not started" to past its children.
bool ReadCursorState(const CStateFields& fields, int childCount, bool apply, int& cursor) {
    int value = -1;
    if (!fields.Empty() && (fields.Count() != 1 || !fields.Get(0, -1, childCount, &value)))
        return false;
    if (apply)
        cursor = value;
    return true;
}

}  // namespace

void CCase::WriteState(std::string& out) const {
    AppendStateField(out, m_nCursor);
}

bool CCase::ReadState(const CStateFields& fields, bool apply) {
    return ReadCursorState(fields, GetChildCount(), apply, m_nCursor);
}

void CSwitch::WriteState(std::string& out) const {
    AppendStateField(out, m_nCursor);
}

bool CSwitch::ReadState(const CStateFields& fields, bool apply) {
    return ReadCursorState(fields, GetChildCount(), apply, m_nCursor);
}
