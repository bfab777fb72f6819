// "actionrandom": a group that draws some of its actions (or some listed ranges of them)
// once per load and plays them, towards the scene, like a run of actions in drawn order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "attribute_reader.h"  // SplitText, which the draw reads its list with
#include "script_node.h"

class CActionRandom : public CIdNode {
public:
    // "id", "need", "randomlist".
    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeActionRandom; }
    // kQueryNext, and the scene's move, step-back and replay questions.
    int Query(int type, CScriptNode** out) override;
    // Back to the first drawn action; every child is reset, the draw is kept.
    void Reset(int flag) override;
    // "GetActionCount" (the number of draws) and "SetLastAction".
    int Command(const char* name, const char* argument) override;
    // Draws, then numbers the drawn actions only, in drawn order.
    void Enumerate(int* actionCounter, int* inputCounter) override;

    // Seeds the runtime's generator from the clock and draws into m_selection.
    void SelectActions();
    // The walk behind Query(kQueryNext).
    int PlayNext(CScriptNode** out);

    // Play state: the cursor, the last-action flag and the draw.
    CStateSlot* StateSlot() override { return &m_stateSlot; }
    bool StateIsFresh() const override {
        return m_nCursor == -1 && !m_bLastAction && m_selection.empty();
    }
    void WriteState(std::string& out) const override;
    bool ReadState(const CStateFields& fields, bool apply) override;

    int m_nNeed = 0;
    int m_nCursor = -1;  // position in m_selection; -1 not started
    std::string m_strRandomList;
    std::vector<int> m_selection;  // child positions in play order; may name no child
    bool m_bLastAction = false;
    // The next Enumerate numbers the draw in m_selection instead of drawing (a restore).
    bool m_bKeepDraw = false;
    CStateSlot m_stateSlot;

private:
    // The child named by the selection entry at `position`, or null.
    CScriptNode* SelectedChild(int position) const;
};

// The draw with the generator passed in: `next` gives the next pseudo-random number
// (0 or more), taken modulo the number of candidates left.
std::vector<int> DrawSelection(int need, int childCount, const std::string& randomList,
                               const std::function<int()>& next);

// Where SelectActions takes its seed from; the clock in whole seconds unless replaced
// (tools that need repeatable draws pass a fixed source; null restores the clock).
void SetActionRandomSeedSource(unsigned (*source)());

// While it lives, the draws of this thread seed the generator with `seed` instead (a
// player's SetRandomSeed during its loads).
class CDrawSeedScope {
public:
    explicit CDrawSeedScope(const unsigned* seed);
    ~CDrawSeedScope();
    CDrawSeedScope(const CDrawSeedScope&) = delete;
    CDrawSeedScope& operator=(const CDrawSeedScope&) = delete;

private:
    const unsigned* m_pPrevious;
};

// The most entries a draw keeps.
size_t MaxSelectionEntries();

class CScriptDocument;
// Numbers the document's actions again from the draws its groups hold, as a load numbers
// them from the draws it makes (after a restore put the draws back); an action that no draw
// reaches has number 0. Gives the action and input counts.
void RenumberDrawnActions(CScriptDocument& document, int* actions, int* inputs);
