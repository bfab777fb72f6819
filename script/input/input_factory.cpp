// Input and branch nodes: not built yet, so their elements create nothing.
#include "script_node.h"

CScriptNode* MakeInput() { return nullptr; }
CScriptNode* MakeSwitch() { return nullptr; }
CScriptNode* MakeCase() { return nullptr; }
CScriptNode* MakeDefault() { return nullptr; }
CScriptNode* MakeNoInput() { return nullptr; }
CScriptNode* MakeOnMaxCount() { return nullptr; }
