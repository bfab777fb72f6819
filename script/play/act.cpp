// Act attributes, hand-out, input-act mark and description.
#include "act.h"

#include <cstring>

#include "attribute_reader.h"
#include "json_text.h"

CScriptNode* MakeAct() { return new CAct(); }

void CAct::Parse(CAttributeReader& reader) {
    CIdNode::Parse(reader);
    m_strPosition = reader.GetString("position");
    m_nX = reader.GetInt("x");
    m_nY = reader.GetInt("y");
    m_nWidth = reader.GetInt("width");
    m_nHeight = reader.GetInt("height");
    m_strOperation = reader.GetString("operation");
    m_strHiIndex = reader.GetString("hiindex");
    m_bBlock = reader.GetBool("block");
    m_nAlign = reader.GetInt("align");
    m_nFontSize = reader.GetInt("fontsize");
    m_strFontName = reader.GetString("fontname");
    m_strInteractive = reader.GetString("interactive");
    m_strPlayButton = reader.GetString("playbutton");
    m_bFlashType = reader.GetBool("flashtype");
    m_nPlayIndex = reader.GetInt("playindex");
    m_nDuration = reader.GetInt("duration");
    m_strType = reader.GetString("type");
    m_strFlashIndex = reader.GetString("flashindex");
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
        if (out != nullptr) *out = this;
        return 0;
    }
    return kNotFound;
}

void CAct::Reset(int) {}

void CAct::DescribeAct(Json::Value& value) const {
    value["input"] = "false";
    value["id"] = m_strId;
    value["position"] = m_strPosition;
    value["x"] = m_nX;
    value["y"] = m_nY;
    value["width"] = m_nWidth;
    value["height"] = m_nHeight;
    value["operation"] = m_strOperation;
    value["duration"] = m_nDuration;
    value["playindex"] = m_nPlayIndex;
    value["block"] = m_bBlock ? "true" : "false";
    value["flashtype"] = m_bFlashType ? "true" : "false";
    value["playbutton"] = m_strPlayButton;
    value["type"] = m_strType;
    value["interactive"] = m_strInteractive;
    value["flashindex"] = m_strFlashIndex;
    value["hiindex"] = m_strHiIndex;
    value["align"] = m_nAlign;
    value["fontsize"] = m_nFontSize;
    value["fontname"] = m_strFontName;
    value["loop"] = m_nLoop;
    value["count"] = m_nCount;
    if (m_nCount > 0) {
        // Runs 1..m, 1..m as the input hands the act out again and again; 0 before that.
        const int m = m_nActMaxCount > 0 ? m_nActMaxCount : 2;
        value["clickcount"] = (m_nFeedbackCount - 1) % m + 1;
    }
    value["inputact"] = m_nInputAct;
}

void CAct::WriteJson(std::string& out) {
    Json::Value value(Json::objectValue);
    DescribeAct(value);
    out = WriteStyledJson(value);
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
