// The element table's constructors for input and branch nodes.
#include "branch.h"
#include "input.h"

CScriptNode* MakeInput() {
    return new CInput();
}
CScriptNode* MakeSwitch() {
    return new CSwitch();
}
CScriptNode* MakeCase() {
    return new CCase();
}
CScriptNode* MakeDefault() {
    return new CDefault();
}
CScriptNode* MakeNoInput() {
    return new CNoInput();
}
CScriptNode* MakeOnMaxCount() {
    return new COnMaxCount();
}
