// "scene": a run of actions (and random groups) played one child at a time; once finished
// it hands out itself, the end-of-lesson marker.
#pragma once

#include "act.h"

class CScene : public CAct {
public:
    int GetType() const override { return kTypeScene; }
    int Query(int type, CScriptNode** out) override;
    // Cursor back to "not started", then the flag to every child.
    void Reset(int flag) override;
    void WriteJson(std::string& out) override;

    // One step: the next node of the child under the cursor, or the scene when finished.
    int PlayNext(CScriptNode** out);
    // 0 when the cursor moved to the next child, 1 otherwise.
    int PlayNextAction();
    // 0 or 1.
    int PlayPreAction();
    // The number of actions before the current child, less one.
    int GetActionPosition();

    // The child under the cursor; null before the start, when finished or on an empty slot.
    CScriptNode* CurrentChild() const;

    // Play state: the cursor, then the act's fields.
    bool StateIsFresh() const override { return m_nCursor == -1 && ActStateIsFresh(); }
    void WriteState(std::string& out) const override;
    bool ReadState(const CStateFields& fields, bool apply) override;

    int m_nCursor = -1;  // -1 not started; == child count: finished
};
