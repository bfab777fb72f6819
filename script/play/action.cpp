// Action walk, markers, numbering and commands.
#include "action.h"

CScriptNode* MakeAction() { return new CAction(); }

int CAction::Query(int type, CScriptNode** out) { return CAct::Query(type, out); }

void CAction::Reset(int flag) {
    m_nCursor = -1;
    CScriptNode::Reset(flag);
}

void CAction::WriteJson(std::string& out) { CAct::WriteJson(out); }

int CAction::Command(const char*, const char*) { return 0; }

void CAction::Enumerate(int* actionCounter, int*) { m_nActionIndex = (*actionCounter)++; }

int CAction::PlayNext(CScriptNode**) { return kNotFound; }
