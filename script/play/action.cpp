// Action walk, start and end markers, numbering and commands.
#include "action.h"

#include <cstring>

#include "child_cursor.h"
#include "description.h"
#include "input.h"

int CAction::PlayNext(CScriptNode** out) {
    ListStateNode(*this, m_stateSlot);
    int again = 0;  // kPlayAgain answers of the child under the cursor in this step
    for (;;) {
        const int n = GetChildCount();
        if (m_nCursor == -1) {
            m_nCursor = 0;
            *out = this;  // start marker
            return 0;
        }
        if (m_nCursor == n) {
            // End marker; writing its description spends the action.
            *out = this;
            return 0;
        }
        if (m_nCursor > n)
            return kNotFound;
        CScriptNode* child = CursorChild(*this, m_nCursor);
        if (child == nullptr)
            continue;  // past the last child: the end marker
        const int answer = child->Query(kQueryNext, out);
        if (answer == 0) {
            ++m_nCursor;
            return 0;
        }
        if (answer == kPlayHold)
            return 0;
        if (answer == kPlayAgain) {
            // A child that keeps asking to be asked again is passed over: a step must end.
            if (++again < kMaxPlayAgain)
                continue;
            again = 0;
            ++m_nCursor;
            continue;
        }
        if (answer == kPlayEndAction)
            return kNotFound;  // ends without the end marker
        again = 0;
        ++m_nCursor;
        if (answer < 0)
            return answer;
    }
}

int CAction::Query(int type, CScriptNode** out) {
    switch (type) {
        case kQueryNext: {
            CScriptNode* scratch = nullptr;
            return PlayNext(out != nullptr ? out : &scratch) == 0 ? 0 : kNotFound;
        }
        case kQueryNextAction:
            return m_bLastAction ? 0 : 1;
        case kQueryFirstItem: {
            if (out != nullptr)
                *out = FirstItem();
            return 0;
        }
        default:
            // An action is not an act: only its own type answers.
            return CScriptNode::Query(type, out);
    }
}

CScriptNode* CAction::FirstItem() {
    CScriptNode* first = GetChild(0);
    CScriptNode* item = nullptr;
    if (first != nullptr && first->Query(kQueryFirstItem, &item) == 0 && item != nullptr) {
        return item;
    }
    return this;
}

void CAction::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
    UnlistFreshNode(*this, m_stateSlot);
}

void CAction::WriteState(std::string& out) const {
    AppendStateField(out, m_nCursor);
    AppendStateField(out, m_bLastAction ? 1 : 0);
    WriteActState(out);
}

bool CAction::ReadState(const CStateFields& fields, bool apply) {
    int cursor = -1;
    int last = 0;
    if (!fields.Empty() &&
        (fields.Count() != 4 || !fields.Get(0, -1, int64_t{GetChildCount()} + 1, &cursor) ||
         !fields.Get(1, 0, 1, &last))) {
        return false;
    }
    if (!ReadActState(fields, 2, false))
        return false;
    if (apply) {
        m_nCursor = cursor;
        m_bLastAction = last != 0;
        ReadActState(fields, 2, true);
    }
    return true;
}

void CAction::WriteJson(std::string& out) {
    if (m_nCursor == GetChildCount()) {
        WriteEndMarker(out);
        // The next kQueryNext answers kNotFound, so the scene moves on.
        ++m_nCursor;
        return;
    }
    WriteStartMarker(out);
}

void CAction::SkipJson() {
    if (m_nCursor == GetChildCount())
        ++m_nCursor;
}

uint64_t CAction::DescriptionKey() const {
    const bool end = m_nCursor == GetChildCount();
    return static_cast<uint64_t>(static_cast<uint32_t>(m_nActionIndex)) << 1 | (end ? 1 : 0);
}

void CAction::WriteEndMarker(std::string& out) const {
    CDescription d(out);  // keys in ascending order
    d.Append("actionend", "true");
    d.Append("id", m_strId);
    d.Append("index", m_nActionIndex);
    d.Close();
}

void CAction::WriteStartMarker(std::string& out) {
    CScriptNode* found = nullptr;
    FindChild(kTypeInput, &found);
    CInput* input = static_cast<CInput*>(found);
    CDescription d(out);  // keys in ascending order
    if (GetChildCount() > 0) {
        // Only id nodes answer kQueryFirstItem; anything else falls back to the action.
        CIdNode* item = dynamic_cast<CIdNode*>(FirstItem());
        d.Append("actid", item != nullptr ? item->m_strId : m_strId);
    }
    d.Append("action", "true");
    if (input != nullptr) {
        d.Append("exercise", input->GetExerciseText());
        d.Append("hasInput", "true");
    }
    d.Append("id", m_strId);
    d.Append("index", m_nActionIndex);
    if (input != nullptr)
        d.Append("inputtype", input->GetInputType());
    d.Close();
}

int CAction::Command(const char* name, const char*) {
    if (std::strcmp(name, "GetActionCount") == 0)
        return 1;
    if (std::strcmp(name, "GetActionIndex") == 0)
        return m_nActionIndex;
    if (std::strcmp(name, "SetLastAction") == 0) {
        ListStateNode(*this, m_stateSlot);
        m_bLastAction = true;
    }
    // Nothing is passed to the parent.
    return 0;
}

void CAction::Enumerate(int* actionCounter, int* inputCounter) {
    m_nActionIndex = (*actionCounter)++;
    CScriptNode* input = nullptr;
    FindChild(kTypeInput, &input);
    if (input != nullptr)
        ++*inputCounter;
    // Actions nested inside this one are neither numbered nor counted.
}
