// Random action groups: not built yet, so "actionrandom" creates nothing.
#include "script_node.h"

CScriptNode* MakeActionRandom() { return nullptr; }
