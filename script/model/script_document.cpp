// The document's attributes and numbering, and the ptgrade settings.
#include "script_document.h"

#include "attribute_reader.h"

void CPtGrade::Parse(CAttributeReader& reader) {
    m_nAns = reader.GetInt("ans");
    m_nLevelCount = reader.GetInt("levelcount");
    m_nGrade = reader.GetInt("grade");
}

void CScriptDocument::Parse(CAttributeReader& reader) {
    m_strVersion = reader.GetString("version");
    m_strType = reader.GetString("type");
    m_strScriptType = reader.GetString("scripttype");
}

void CScriptDocument::Enumerate(int* actionCounter, int* inputCounter) {
    CScriptNode::Enumerate(actionCounter, inputCounter);
    m_nActionTotal = *actionCounter;
}

bool CScriptDocument::HasLevels() const {
    return m_pPtGrade != nullptr && m_pPtGrade->m_nLevelCount > 0;
}

// Filled in with the scoring.
int CScriptDocument::Command(const char*, const char*) { return 0; }

int CScriptDocument::GetPTGrade(const std::string&) { return 0; }
