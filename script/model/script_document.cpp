// The document's attributes and numbering, and the ptgrade settings.
#include "script_document.h"

#include <climits>
#include <cstring>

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

// A level can absorb levelcount - ans wrong answers; one more stops the test.
bool CScriptDocument::LevelLost() const {
    if (m_pPtGrade == nullptr)
        return false;
    // In 64 bits: extreme attribute values must not overflow.
    const long long allowed =
        static_cast<long long>(m_pPtGrade->m_nLevelCount) - m_pPtGrade->m_nAns;
    return m_nWrongCount > allowed;
}

int CScriptDocument::Command(const char* name, const char*) {
    // The counts stop at the int limit: a restored state may hold any count up to it.
    if (std::strcmp(name, "ActionWrong") == 0) {
        if (m_nWrongCount < INT_MAX)
            ++m_nWrongCount;
        if (LevelLost())
            m_bTestStopped = true;
        return m_nWrongCount;
    }
    if (std::strcmp(name, "ActionRight") == 0) {
        if (m_nRightCount < INT_MAX)
            ++m_nRightCount;
        // The same test as for a wrong answer: only wrong answers can lose a level.
        if (LevelLost())
            m_bTestStopped = true;
        return m_nRightCount;
    }
    if (std::strcmp(name, "GetRecommendLevel") == 0) {
        if (!HasLevels())
            return 1;
        // INT_MAX / 1 + 1 would overflow: the last level answers at most the int limit.
        const int level = m_nCurActionIndex / m_pPtGrade->m_nLevelCount;
        return level < INT_MAX ? level + 1 : INT_MAX;
    }
    return 0;
}
