// The loader: lesson XML file to node tree, through the fixed element table.
#pragma once

#include <string>
#include <string_view>

#include "depth_scan.h"

class CScriptNode;
class CTreeStore;
class CScriptDocument;
class TiXmlElement;

// Elements nested deeper than this make a file unloadable: it keeps every walk over the
// tree, and the XML parser's recursion, within a small, fixed stack.
constexpr int kMaxScriptDepth = 256;

struct LoadedScript {
    CScriptDocument* document = nullptr;  // the tree's one root reference
    int actionCount = 0;
    int inputCount = 0;
};

// Loads the lesson file at `path` (UTF-8), reading it as TinyXML's
// LoadFile does (up to a zero byte, line ends made LF, encoding detected by the parser);
// whatever elements the parser delivered before an error are built. 0 with `out` filled,
// or -1 when no tree could be built (missing or unreadable file, one that is not a regular
// file, which is refused before a byte is read, no "document" root, nesting too deep,
// memory exhausted); `out` is then untouched.
int LoadScript(const std::string& path, LoadedScript* out);

// Builds the tree of an XML text already in memory; same results as LoadScript.
int LoadScriptFromText(const std::string& xml, LoadedScript* out);

// Turns a file's bytes into the text TinyXML's LoadFile parses: it ends at the first zero
// byte, and CR LF and lone CR become LF.
void NormalizeLikeLoadFile(std::string* text);

// A new node for the element name, or null for a name outside the table.
CScriptNode* CreateNode(const char* name);
CScriptNode* CreateNode(std::string_view name);
// The same, built in `store` when one is given (the loader's tree store).
CScriptNode* CreateNode(std::string_view name, CTreeStore* store);

