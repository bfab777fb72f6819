// "action": one exercise step of a scene; hands out its start marker, its children's
// nodes, then its end marker.
#pragma once

#include "act.h"

class CAction : public CAct {
public:
    // How often one step asks the same child again at once before passing it over; inputs
    // and branches never need more than a couple.
    static constexpr int kMaxPlayAgain = 64;

    int GetType() const override { return kTypeAction; }
    int Query(int type, CScriptNode** out) override;
    // Cursor back to "not started", then the flag to every child.
    void Reset(int flag) override;
    // Start marker, or end marker (which also spends the action).
    void WriteJson(std::string& out) override;
    // Spends the action at its end marker.
    void SkipJson() override;
    // Start or end marker, and the action's number; nothing else either shows changes
    // after loading.
    uint64_t DescriptionKey() const override;
    // "GetActionCount", "GetActionIndex", "SetLastAction".
    int Command(const char* name, const char* argument) override;
    // Numbers the action; its children are not numbered.
    void Enumerate(int* actionCounter, int* inputCounter) override;

    // The walk behind Query(kQueryNext).
    int PlayNext(CScriptNode** out);
    // The node the first child gives for kQueryFirstItem, or the action itself.
    CScriptNode* FirstItem();

    // Play state: the cursor and the last-action flag, then the act's fields. The number
    // is not: it follows from the lesson and the random groups' draws.
    bool StateIsFresh() const override {
        return m_nCursor == -1 && !m_bLastAction && ActStateIsFresh();
    }
    void WriteState(std::string& out) const override;
    bool ReadState(const CStateFields& fields, bool apply) override;

    // Before the actions are numbered again from restored draws: an action that no draw
    // reaches keeps number 0, as after a load.
    void ClearActionIndex() { m_nActionIndex = 0; }

    int m_nCursor = -1;  // -1 not started; == child count: end marker due; one more: spent
    int m_nActionIndex = 0;
    bool m_bLastAction = false;

private:
    void WriteStartMarker(std::string& out);
    void WriteEndMarker(std::string& out) const;
};
