// "input": the point of a lesson that waits for the learner's answer, then plays the
// response that the answer chose (a case or default of its switch, its noinput branch, or
// its onmaxcount branch once the answers have reached "maxcount").
#pragma once

#include <string>
#include <string_view>

#include "act.h"

class CCase;

class CInput : public CAct {
public:
    // Reads "id", "type", "maxcount", "voice", "exercise", "inputtime"; none of the act
    // attributes.
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeInput; }
    // kQueryNext: kPlayHold, kPlayAgain or kNotFound; kQueryFirstItem through the first
    // child; type 16 gives the input itself.
    int Query(int type, CScriptNode** out) override;
    // Fresh again; a non-zero flag also clears the answer count. Reaches every child.
    void Reset(int flag) override;
    void WriteJson(std::string& out) override;
    // "SetInput" and "SetNoInput"; anything else answers 0.
    int Command(const char* name, const char* argument) override;

    // The raw "type" text, for the action's description.
    virtual std::string_view GetInputType();
    // "true" or "false" from "exercise".
    virtual std::string_view GetExerciseText();

    // The walk behind Query(kQueryNext); may also answer kPlayEndAction.
    int PlayNext(CScriptNode** out);

    // Play state: cursor, answered flag, the branch (by number, while answered), answer
    // count, then the act's fields.
    bool StateIsFresh() const override {
        return m_nCursor == -1 && !m_bAnswered && m_nAnswerCount == 0 && ActStateIsFresh();
    }
    void WriteState(std::string& out) const override;
    bool ReadState(const CStateFields& fields, bool apply) override;

    CText m_strInputType;
    int m_nMaxCount = 0;  // 0 or less: no limit
    bool m_bVoice = false;
    bool m_bExercise = false;
    int m_nInputTime = 0;
    bool m_bAnswered = false;    // an answer or a no-answer has chosen m_pBranch
    CCase* m_pBranch = nullptr;  // the branch being played; not owned
    int m_nCursor = -1;          // the next prompt act among the children; -1 not started
    int m_nAnswerCount = 0;      // answers matched since the last full reset
};
