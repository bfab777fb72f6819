// The cursor walk of the node classes that play their children one after another (scene,
// action, random group, input, switch, case): where the walk starts and how it passes
// over empty slots.
#pragma once

#include "script_node.h"

// Starts a walk at the first item (a cursor below 0 becomes 0), then moves `cursor` past
// the items that are null. The item now under the cursor, or null when none is left (the
// cursor is then at `count`, or where it was when it was past it). `item(i)` gives item i.
template <typename Item>
CScriptNode* CursorItem(int& cursor, int count, Item item) {
    if (cursor < 0)
        cursor = 0;
    for (; cursor < count; ++cursor) {
        if (CScriptNode* found = item(cursor))
            return found;
    }
    return nullptr;
}

// The same over the children of `node`.
inline CScriptNode* CursorChild(const CScriptNode& node, int& cursor) {
    return CursorItem(cursor, node.GetChildCount(), [&node](int i) { return node.GetChild(i); });
}
