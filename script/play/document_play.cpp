// The document's play step and replay, with the placement test's level bookkeeping.
#include "scene.h"
#include "script_document.h"

int CScriptDocument::PlayNext(CScriptNode** out) {
    if (m_pScene == nullptr) return 1;
    return m_pScene->PlayNext(out);
}

int CScriptDocument::ReplayAction() { return m_pScene == nullptr ? 1 : 0; }
