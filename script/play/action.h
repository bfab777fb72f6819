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
    // "GetActionCount", "GetActionIndex", "SetLastAction".
    int Command(const char* name, const char* argument) override;
    // Numbers the action; its children are not numbered.
    void Enumerate(int* actionCounter, int* inputCounter) override;

    // The walk behind Query(kQueryNext).
    int PlayNext(CScriptNode** out);
    // The node the first child gives for kQueryFirstItem, or the action itself.
    CScriptNode* FirstItem();

    int m_nCursor = -1;  // -1 not started; == child count: end marker due; one more: spent
    int m_nActionIndex = 0;
    bool m_bLastAction = false;

private:
    // A marker's description and the action number it was written with. Nothing else it
    // shows changes after loading.
    struct MarkerText {
        std::string text;
        bool written = false;
        int index = 0;
    };
    const std::string& StartMarkerText();
    const std::string& EndMarkerText();

    MarkerText m_startText;
    MarkerText m_endText;
};
