// The element table's constructors for input and branch nodes.
#include "branch.h"
#include "input.h"

// Each function passes the caller's store to NewNode with one concrete class, so code that builds
// the tree can create these nodes through a plain CScriptNode pointer.
CScriptNode* MakeInput(CTreeStore* store) {
    return NewNode<CInput>(store);
}
CScriptNode* MakeSwitch(CTreeStore* store) {
    return NewNode<CSwitch>(store);
}
CScriptNode* MakeCase(CTreeStore* store) {
    return NewNode<CCase>(store);
}
CScriptNode* MakeDefault(CTreeStore* store) {
    return NewNode<CDefault>(store);
}
CScriptNode* MakeNoInput(CTreeStore* store) {
    return NewNode<CNoInput>(store);
}
CScriptNode* MakeOnMaxCount(CTreeStore* store) {
    return NewNode<COnMaxCount>(store);
}
