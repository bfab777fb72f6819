// The loader: lesson XML file to node tree, through the fixed element table.
#pragma once

#include <string>
#include <string_view>

class CScriptNode;
class CTreeStore;
class CScriptDocument;
class TiXmlElement;

// Elements nested deeper than this make a file unloadable: it keeps every walk over the
// tree within a small, fixed stack. (The XML parser itself runs on a stack sized for
// whatever the text could nest.)
constexpr int kMaxScriptDepth = 256;

struct LoadedScript {
    CScriptDocument* document = nullptr;  // the tree's one root reference
    int actionCount = 0;
    int inputCount = 0;
};

// Loads the lesson file at `path` (UTF-8), reading it as TinyXML's
// LoadFile does (up to a zero byte, line ends made LF, encoding detected by the parser);
// whatever elements the parser delivered before an error are built. 0 with `out` filled,
// or -1 when no tree could be built (missing or unreadable file, no "document" root,
// nesting too deep, memory exhausted); `out` is then untouched.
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

// The deepest element nesting of an XML text as the parser would read it, for refusing a
// deep file before it is parsed; stops counting past `limit`. The parsed tree's depth is
// checked exactly as well, so a text that reads shallower here still cannot get through.
int MeasureElementDepth(const char* text, size_t length, int limit);
