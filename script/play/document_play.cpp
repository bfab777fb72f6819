// The document's play step and replay, with the placement test's level bookkeeping, and
// the ptgrade answers (which need the scene's position).
#include "scene.h"
#include "script_document.h"

int CScriptDocument::PlayNext(CScriptNode** out) {
    if (m_pScene == nullptr)
        return 1;
    // A stopped test stays on the end-of-lesson marker.
    if (m_bTestStopped)
        return m_pScene->Query(kTypeScene, out);
    const int result = m_pScene->PlayNext(out);
    if (result == 0 && HasLevels() && *out != nullptr) {
        // Only action markers answer with an index; the first action (0) changes nothing.
        const int index = (*out)->Command("GetActionIndex", "");
        if (index > 0) {
            m_nCurActionIndex = index;
            if (index % m_pPtGrade->m_nLevelCount == 0) {
                // The first action of a new level.
                m_nWrongCount = 0;
                m_nRightCount = 0;
            }
        }
    }
    return result;
}

int CScriptDocument::ReplayAction() {
    if (m_pScene == nullptr || m_pScene->m_nCursor < 0)
        return 1;
    CScriptNode* child = m_pScene->CurrentChild();
    if (child == nullptr)
        return 0;
    CScriptNode* scratch = nullptr;
    if (child->Query(kQueryReplay, &scratch) > 0)
        child->Reset(1);
    return 0;
}

int CScriptDocument::GetPTGrade(const std::string& name) {
    if (m_pPtGrade == nullptr)
        return 0;
    if (name == "ans")
        return m_pPtGrade->m_nAns;
    if (name == "levelcount")
        return m_pPtGrade->m_nLevelCount;
    if (name == "grade")
        return m_pPtGrade->m_nGrade;
    if (name == "index")
        return m_pScene != nullptr ? m_pScene->GetActionPosition() : 0;
    return 0;
}
