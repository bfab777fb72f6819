// "act": one display or play item of a lesson, tied by id to a cast member; also the base
// of scenes, actions and inputs, which may carry every act attribute.
#pragma once

#include <string>

#include "script_node.h"

class CDescription;

class CAct : public CIdNode {
public:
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
    int m_nFeedbackCount = 0;  // raised by an input each time it hands the act out as feedback
    int m_nInputAct = 0;       // set by "SetInputAct"
};
