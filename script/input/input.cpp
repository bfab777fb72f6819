// The input's walk (prompt, waiting, response), its answers and its description.
#include "input.h"

#include <climits>
#include <cstring>

#include "attribute_reader.h"
#include "branch.h"
#include "child_cursor.h"
#include "description.h"

namespace {

// The branch child of `parent` of the given branch type, or null.
CCase* FindBranch(CScriptNode* parent, int type) {
    CScriptNode* found = nullptr;
    parent->FindChild(type, &found);
    // Asked only for kTypeNoInput and kTypeOnMaxCount, whose classes derive from CCase.
    return static_cast<CCase*>(found);
}

// What "SetInput" and "SetNoInput" report for a chosen branch: 1 when it will ask again,
// 2 when it ends the input, 0 when it just runs out of acts.
int MarkerReport(CScriptNode* branch) {
    CScriptNode* marker = nullptr;
    branch->FindChild(kTypeRewind, &marker);
    if (marker != nullptr)
        return 1;
    branch->FindChild(kTypeEndInput, &marker);
    return marker != nullptr ? 2 : 0;
}

}  // namespace

void CInput::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    m_strInputType = reader.GetText("type");
    m_nMaxCount = reader.GetInt("maxcount");
    m_bVoice = reader.GetBool("voice");
    m_bExercise = reader.GetBool("exercise");
    m_nInputTime = reader.GetInt("inputtime");
}

std::string_view CInput::GetInputType() {
    return m_strInputType;
}

std::string_view CInput::GetExerciseText() {
    return m_bExercise ? "true" : "false";
}

int CInput::PlayNext(CScriptNode** out) {
    ListStateNode(*this, m_stateSlot);
    // At most two passes: the second runs only when a rewind at the answer limit handed
    // the input over to its onmaxcount branch. Should that branch rewind as well before
    // handing out an act, the input finishes, as it does without an onmaxcount branch.
    bool onMaxCountPass = false;
    for (;;) {
        // The prompt: the acts before the first child that is not one.
        if (CScriptNode* child = CursorChild(*this, m_nCursor)) {
            CScriptNode* act = nullptr;
            if (child->Query(kTypeAct, &act) == 0 && act != nullptr) {
                ++m_nCursor;
                act->Command("SetInputAct", "false");
                if (out != nullptr)
                    *out = act;
                return kPlayHold;
            }
        }
        if (!m_bAnswered) {
            if (out != nullptr)
                *out = this;
            return kPlayHold;
        }
        if (m_pBranch == nullptr)
            return kNotFound;
        if (m_pBranch->GetChildCount() == 0) {
            if (m_pBranch->GetType() == kTypeOnMaxCount) {
                Reset(kResetRestart);
                return kPlayEndAction;
            }
            Reset(kResetAskAgain);
            return kPlayAgain;
        }
        CScriptNode* act = nullptr;
        const int result = m_pBranch->PlayNext(&act);
        if (result == kPlayEndAction) {
            Reset(kResetRestart);
            return kPlayEndAction;
        }
        if (result == kPlayAgain) {
            m_pBranch->Reset(kResetRestart);
            m_pBranch = nullptr;
            if (m_nMaxCount > 0 && m_nAnswerCount >= m_nMaxCount) {
                if (onMaxCountPass)
                    return kNotFound;
                onMaxCountPass = true;
                m_pBranch = FindBranch(this, kTypeOnMaxCount);
                continue;
            }
            Reset(kResetAskAgain);
            return kPlayAgain;
        }
        if (result == 0 && act != nullptr) {
            act->Command("SetInputAct", "true");
            // Only acts answer type 13, so the branch's act is always a CAct.
            static_cast<CAct*>(act)->CountFeedback();
            if (out != nullptr)
                *out = act;
            return kPlayHold;
        }
        // The branch has run out of acts: the input stays answered until a parent resets it.
        return kNotFound;
    }
}

int CInput::Query(int type, CScriptNode** out) {
    if (type == kQueryNext) {
        const int result = PlayNext(out);
        // An input that ends lets its action go on with the next sibling.
        return (result == kPlayHold || result == kPlayAgain) ? result : kNotFound;
    }
    if (type == kQueryFirstItem) {
        CScriptNode* first = GetChild(0);
        CScriptNode* item = nullptr;
        if (first != nullptr && first->Query(kQueryFirstItem, &item) == 0 && item != nullptr) {
            if (out != nullptr)
                *out = item;
            return 0;
        }
        return kNotFound;
    }
    return CScriptNode::Query(type, out);
}

void CInput::Reset(int flag) {
    m_bAnswered = false;
    m_nCursor = -1;
    if (flag != 0)
        m_nAnswerCount = 0;
    // m_pBranch stays: it is read only while answered, and every answer sets it anew.
    CScriptNode::Reset(flag);
    UnlistFreshNode(*this, m_stateSlot);
}

void CInput::WriteState(std::string& out) const {
    AppendStateField(out, m_nCursor);
    AppendStateField(out, m_bAnswered ? 1 : 0);
    // Only an answered input reads its branch.
    AppendStateField(out, m_bAnswered && m_pBranch != nullptr
                              ? int64_t{m_pBranch->m_stateSlot.m_nNumber}
                              : int64_t{-1});
    AppendStateField(out, m_nAnswerCount);
    WriteActState(out);
}

bool CInput::ReadState(const CStateFields& fields, bool apply) {
    int cursor = -1;
    int answered = 0;
    int answers = 0;
    CCase* branch = nullptr;
    if (!fields.Empty()) {
        if (fields.Count() != 6 || !fields.Get(0, -1, GetChildCount(), &cursor) ||
            !fields.Get(1, 0, 1, &answered) || !fields.Get(3, 0, INT_MAX, &answers)) {
            return false;
        }
        if (fields[2] != -1) {
            // Only a branch this input can choose: its noinput or onmaxcount branch, or a
            // case or default of its switch.
            CScriptNode* node = answered != 0 ? fields.Node(fields[2]) : nullptr;
            if (node == nullptr)
                return false;
            CScriptNode* choice = nullptr;
            FindChild(kTypeSwitch, &choice);
            const int type = node->GetType();
            const bool chosen = node == FindBranch(this, kTypeNoInput) ||
                                node == FindBranch(this, kTypeOnMaxCount) ||
                                (choice != nullptr && node->m_pParent == choice &&
                                 (type == kTypeCase || type == kTypeDefault));
            if (!chosen)
                return false;
            branch = static_cast<CCase*>(node);
        }
    }
    if (!ReadActState(fields, 4, false))
        return false;
    if (apply) {
        m_nCursor = cursor;
        m_bAnswered = answered != 0;
        m_pBranch = branch;
        m_nAnswerCount = answers;
        ReadActState(fields, 4, true);
    }
    return true;
}

void CInput::WriteJson(std::string& out) {
    CDescription d(out);  // keys in ascending order
    d.Append("exercise", m_bExercise ? "true" : "false");
    d.Append("id", m_strId);
    d.Append("input", "true");
    d.Append("inputtime", m_nInputTime);
    d.Append("maxcount", m_nMaxCount);
    d.Append("type", m_strInputType);
    d.Append("voice", m_bVoice ? "true" : "false");
    d.Close();
}

int CInput::Command(const char* name, const char* argument) {
    if (name == nullptr)
        return 0;
    if (std::strcmp(name, "SetInput") == 0) {
        ListStateNode(*this, m_stateSlot);
        CScriptNode* found = nullptr;
        FindChild(kTypeSwitch, &found);
        if (found == nullptr)
            return 0;
        CScriptNode* chosen = nullptr;
        static_cast<CSwitch*>(found)->SelectBranch(argument != nullptr ? argument : "", &chosen);
        if (chosen == nullptr)
            return 0;
        if (m_nAnswerCount < INT_MAX)
            ++m_nAnswerCount;
        m_pBranch = static_cast<CCase*>(chosen);
        m_pBranch->Reset(kResetRestart);
        m_bAnswered = true;
        m_nCursor = GetChildCount();  // no prompt act is played after an answer
        return MarkerReport(m_pBranch);
    }
    if (std::strcmp(name, "SetNoInput") == 0) {
        ListStateNode(*this, m_stateSlot);
        CCase* branch = FindBranch(this, kTypeNoInput);
        if (branch == nullptr)
            return 0;
        // A missing answer does not count, and remaining prompt acts still play first.
        m_pBranch = branch;
        m_pBranch->Reset(kResetRestart);
        m_bAnswered = true;
        return MarkerReport(m_pBranch);
    }
    return 0;
}
