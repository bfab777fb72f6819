// Act attributes, hand-out, input-act mark and description.
#include "act.h"

#include <cstring>

#include "attribute_reader.h"
#include "json_text.h"

CScriptNode* MakeAct() {
    return new CAct();
}

void CAct::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    m_strPosition = reader.GetText("position");
    m_nX = reader.GetInt("x");
    m_nY = reader.GetInt("y");
    m_nWidth = reader.GetInt("width");
    m_nHeight = reader.GetInt("height");
    m_strOperation = reader.GetText("operation");
    m_strHiIndex = reader.GetText("hiindex");
    m_bBlock = reader.GetBool("block");
    m_nAlign = reader.GetInt("align");
    m_nFontSize = reader.GetInt("fontsize");
    m_strFontName = reader.GetText("fontname");
    m_strInteractive = reader.GetText("interactive");
    m_strPlayButton = reader.GetText("playbutton");
    m_bFlashType = reader.GetBool("flashtype");
    m_nPlayIndex = reader.GetInt("playindex");
    m_nDuration = reader.GetInt("duration");
    m_strType = reader.GetText("type");
    m_strFlashIndex = reader.GetText("flashindex");
    // "loop" defaults to 1 when absent or empty.
    m_nLoop = reader.GetString("loop").empty() ? 1 : reader.GetInt("loop");
    m_nCount = reader.GetInt("count");
    m_nActMaxCount = reader.GetInt("maxcount");
}

int CAct::Query(int type, CScriptNode** out) {
    if (type == kQueryNext) {
        // Through the virtual Query, so a subclass decides whether it is an act here.
        const int result = Query(kTypeAct, out);
        if (result == 0 && out != nullptr && *out != nullptr) {
            // An act handed out in the normal course of play is never input-act.
            (*out)->Command("SetInputAct", "false");
        }
        return result;
    }
    if (type == kQueryFirstItem || type == kTypeAct) {
        if (out != nullptr)
            *out = this;
        return 0;
    }
    return kNotFound;
}

void CAct::Reset(int) {}

// Members in ascending key order, the order they are written in.
void CAct::DescribeAct(CDescription& d) const {
    d.Append("align", m_nAlign);
    d.Append("block", m_bBlock ? "true" : "false");
    if (m_nCount > 0) {
        // Runs 1..m, 1..m as the input hands the act out again and again; 0 before that.
        const int m = m_nActMaxCount > 0 ? m_nActMaxCount : 2;
        d.Append("clickcount", (m_nFeedbackCount - 1) % m + 1);
    }
    d.Append("count", m_nCount);
    d.Append("duration", m_nDuration);
    d.Append("flashindex", m_strFlashIndex);
    d.Append("flashtype", m_bFlashType ? "true" : "false");
    d.Append("fontname", m_strFontName);
    d.Append("fontsize", m_nFontSize);
    d.Append("height", m_nHeight);
    d.Append("hiindex", m_strHiIndex);
    d.Append("id", m_strId);
    d.Append("input", "false");
    d.Append("inputact", m_nInputAct);
    d.Append("interactive", m_strInteractive);
    d.Append("loop", m_nLoop);
    d.Append("operation", m_strOperation);
    d.Append("playbutton", m_strPlayButton);
    d.Append("playindex", m_nPlayIndex);
    d.Append("position", m_strPosition);
    d.Append("type", m_strType);
    d.Append("width", m_nWidth);
    d.Append("x", m_nX);
    d.Append("y", m_nY);
}

void CAct::WriteJson(std::string& out) {
    CDescription description(out);
    DescribeAct(description);
    description.Close();
}

uint64_t CAct::DescriptionKey() const {
    return static_cast<uint32_t>(m_nInputAct) |
           static_cast<uint64_t>(static_cast<uint32_t>(m_nFeedbackCount)) << 32;
}

int CAct::Command(const char* name, const char* argument) {
    if (std::strcmp(name, "SetInputAct") == 0) {
        m_nInputAct = (std::strcmp(argument, "true") == 0 && m_strHiIndex.empty()) ? 1 : 0;
        return 0;
    }
    // Lets the user interface address the input while one of its prompt acts is shown.
    if (m_pParent != nullptr && m_pParent->Query(kTypeInput, nullptr) == 0) {
        return m_pParent->Command(name, argument);
    }
    return 0;
}
