// The document's play: finding its parts at the start, the play step through the scene
// with the placement test's level bookkeeping, the replay, and the ptgrade answers (which
// need the scene's position).
#include "document_play.h"

#include "scene.h"
#include "script_document.h"

int FindDocumentParts(CScriptDocument& document) {
    // Each lookup writes only what it finds: a part that is not there keeps the pointer.
    CScriptNode* cast = document.m_pCast;
    document.FindChild(kTypeCast, &cast);
    document.m_pCast = cast;
    CScriptNode* scene = document.m_pScene;
    const int found = document.FindChild(kTypeScene, &scene);
    document.m_pScene = static_cast<CScene*>(scene);
    if (document.m_pScene != nullptr) {
        CScriptNode* ptgrade = document.m_pPtGrade;
        document.FindChild(kTypePtGrade, &ptgrade);
        document.m_pPtGrade = static_cast<CPtGrade*>(ptgrade);
    }
    return found;
}

int PlayDocumentNext(CScriptDocument& document, CScriptNode** out) {
    CScene* scene = document.m_pScene;
    if (scene == nullptr)
        return 1;
    // A stopped test stays on the end-of-lesson marker.
    if (document.m_bTestStopped)
        return scene->Query(kTypeScene, out);
    const int result = scene->PlayNext(out);
    if (result == 0 && document.HasLevels() && *out != nullptr) {
        // Only action markers answer with an index; the first action (0) changes nothing.
        const int index = (*out)->Command("GetActionIndex", "");
        if (index > 0) {
            document.m_nCurActionIndex = index;
            if (index % document.m_pPtGrade->m_nLevelCount == 0) {
                // The first action of a new level.
                document.m_nWrongCount = 0;
                document.m_nRightCount = 0;
            }
        }
    }
    return result;
}

int ReplayDocumentAction(CScriptDocument& document) {
    CScene* scene = document.m_pScene;
    if (scene == nullptr || scene->m_nCursor < 0)
        return 1;
    CScriptNode* child = scene->CurrentChild();
    if (child == nullptr)
        return 0;
    CScriptNode* scratch = nullptr;
    if (child->Query(kQueryReplay, &scratch) > 0)
        child->Reset(kResetRestart);
    return 0;
}

int DocumentPTGrade(const CScriptDocument& document, const std::string& name) {
    const CPtGrade* ptgrade = document.m_pPtGrade;
    if (ptgrade == nullptr)
        return 0;
    if (name == "ans")
        return ptgrade->m_nAns;
    if (name == "levelcount")
        return ptgrade->m_nLevelCount;
    if (name == "grade")
        return ptgrade->m_nGrade;
    if (name == "index")
        return document.m_pScene != nullptr ? document.m_pScene->GetActionPosition() : 0;
    return 0;
}
