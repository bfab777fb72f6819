// Scene walk and cursor moves.
#include "scene.h"

CScriptNode* MakeScene() { return new CScene(); }

int CScene::Query(int type, CScriptNode** out) {
    if (type == kTypeScene || type == kQueryFirstItem) {
        if (out != nullptr) *out = this;
        return 0;
    }
    return kNotFound;
}

void CScene::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
}

void CScene::WriteJson(std::string& out) { out = "{\n   \"scene\" : \"true\"\n}\n"; }

int CScene::PlayNext(CScriptNode** out) {
    *out = this;
    return 0;
}
int CScene::PlayNextAction() { return 1; }
int CScene::PlayPreAction() { return 1; }
int CScene::GetActionPosition() { return -1; }
