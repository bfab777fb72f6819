// "act": one display or play item of a lesson, tied by id to a cast member; also the base
// of scenes, actions and inputs, which may carry every act attribute.
#pragma once

#include <string>

#include "script_node.h"

class CDescription;

// The attributes an act shows and never changes after Parse. Most acts of a lesson set
// none of them: those share one blank set instead of carrying their own.
struct CActLayout {
    CText m_strPosition;
    CText m_strOperation;
    CText m_strHiIndex;
    int m_nDuration = 0;
    bool m_bBlock = false;
    int m_nAlign = 0;
    int m_nFontSize = 0;
    CText m_strFontName;
    CText m_strInteractive;
    CText m_strPlayButton;
    bool m_bFlashType = false;
    int m_nPlayIndex = 0;
    CText m_strType;
    CText m_strFlashIndex;
    int m_nCount = 0;
    int m_nLoop = 0;
    int m_nActMaxCount = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;

    // Every member as a new set has it, except `loop`.
    bool IsBlank(int loop) const;
};

class CAct : public CIdNode {
public:
    CAct() = default;
    ~CAct() override;

    void Parse(CAttributeReader& reader) override;
    int GetType() const override { return kTypeAct; }
    // kQueryNext hands the act out (clearing its input-act mark); type 13 and
    // kQueryFirstItem answer with the act itself.
    int Query(int type, CScriptNode** out) override;
    // Does nothing: an act keeps its marks and its children see no reset.
    void Reset(int flag) override;
    void WriteJson(std::string& out) override;
    // The two marks the description shows; the attributes never change after Parse.
    uint64_t DescriptionKey() const override;
    // "SetInputAct"; anything else goes to an input parent.
    int Command(const char* name, const char* argument) override;

    // The act's description members (WriteJson writes them as text).
    void DescribeAct(CDescription& description) const;

    // The act's attributes; EditLayout gives the act a set of its own first.
    const CActLayout& Layout() const { return *m_pLayout; }
    CActLayout& EditLayout();

    // Play state: the two counts below (and, in the subclasses, their cursors and flags).
    CStateSlot* StateSlot() override { return &m_stateSlot; }
    bool StateIsFresh() const override { return ActStateIsFresh(); }
    void WriteState(std::string& out) const override { WriteActState(out); }
    bool ReadState(const CStateFields& fields, bool apply) override;

    // An input hands the act out as feedback: the count rises, up to the int limit.
    void CountFeedback();

    int m_nFeedbackCount = 0;  // raised by CountFeedback
    int m_nInputAct = 0;       // set by "SetInputAct"
    CStateSlot m_stateSlot;

protected:
    // The act's two state fields, written after a subclass's own and read from `first` on.
    bool ActStateIsFresh() const { return m_nFeedbackCount == 0 && m_nInputAct == 0; }
    void WriteActState(std::string& out) const;
    bool ReadActState(const CStateFields& fields, size_t first, bool apply);

private:
    // The attributes of an act made by hand (loop 0) and of a loaded act that sets none
    // (loop 1); m_pLayout is the act's own set when it is neither.
    static const CActLayout kBlank;
    static const CActLayout kLoadedBlank;
    bool OwnsLayout() const { return m_pLayout != &kBlank && m_pLayout != &kLoadedBlank; }

    // Frees an own set, whether on the heap or in the tree's store.
    void DropLayout();

    const CActLayout* m_pLayout = &kBlank;
    bool m_bLayoutStored = false;  // the own set is in the tree's store
};
