// Branch nodes: the switch that picks a response for an answer, and the branches (case,
// default, noinput, onmaxcount) that hand out their acts up to an endinput or rewind marker.
#pragma once

#include <string>

#include "script_node.h"

// "case": the response to one expected answer; also the base of the other three branches.
class CCase : public CScriptNode {
public:
    // "value", and the text of the cast member of that id as far as the cast is built.
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeCase; }
    // kQueryNext: the branch walk (0, kPlayAgain, kPlayEndAction or kNotFound).
    int Query(int type, CScriptNode** out) override;
    // Cursor back to "not started", then the flag to every child.
    void Reset(int flag) override;

    // The answer equals the value or, when the value names a cast member, its cast text
    // (exact bytes).
    bool Matches(const std::string& answer) const;
    // The branch walk: 0 with an act in `out`, kPlayEndAction at an endinput marker,
    // kPlayAgain at a rewind marker (until the next Reset), kNotFound when used up.
    int PlayNext(CScriptNode** out);

    // Play state: the cursor.
    CStateSlot* StateSlot() override { return &m_stateSlot; }
    bool StateIsFresh() const override { return m_nCursor == -1; }
    void WriteState(std::string& out) const override;
    bool ReadState(const CStateFields& fields, bool apply) override;

    CText m_strValue;
    CText m_strCastText;
    bool m_bNamesCastMember = false;  // the cast, as far as built, has a member "value"
    int m_nCursor = -1;               // the next child to look at; -1 not started
    CStateSlot m_stateSlot;
};

// "default": the response to any answer no case matches.
class CDefault : public CCase {
public:
    int GetType() const override { return kTypeDefault; }
};

// "noinput": the response when the learner gave no answer.
class CNoInput : public CCase {
public:
    int GetType() const override { return kTypeNoInput; }
};

// "onmaxcount": the response once the answers have reached the input's "maxcount".
class COnMaxCount : public CCase {
public:
    int GetType() const override { return kTypeOnMaxCount; }
};

// "switch": chooses the case or default for an answer.
class CSwitch : public CScriptNode {
public:
    int GetType() const override { return kTypeSwitch; }
    // kQueryNext: the first act of the next child that gives one (0), else kNotFound.
    int Query(int type, CScriptNode** out) override;
    // Cursor back to "not started", then the flag to every child.
    void Reset(int flag) override;

    // 2 with the first matching plain case in `out`, 3 with the first default, or
    // kNotFound with `out` untouched.
    int SelectBranch(const std::string& answer, CScriptNode** out);
    // The walk behind Query(kQueryNext), used only where a switch stands outside an input.
    int PlayNext(CScriptNode** out);

    // Play state: the cursor.
    CStateSlot* StateSlot() override { return &m_stateSlot; }
    bool StateIsFresh() const override { return m_nCursor == -1; }
    void WriteState(std::string& out) const override;
    bool ReadState(const CStateFields& fields, bool apply) override;

    int m_nCursor = -1;  // -1 not started
    CStateSlot m_stateSlot;
};
