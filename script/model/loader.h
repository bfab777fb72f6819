// The loader: lesson XML file to node tree, through an element table that the node
// families give it (script/play/lesson_elements.h holds the lesson format's).
#pragma once

#include <cstddef>
#include <cstdint>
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

// One element of a table: its name and the factory of its node class, which builds in the
// store when one is given and may answer null.
struct ElementRow {
    std::string_view name;
    CScriptNode* (*create)(CTreeStore* store);
};

// The elements a load builds, tested in order (the first equal name wins); any other
// element is skipped with everything inside it.
struct ElementTable {
    const ElementRow* rows;
    std::size_t count;
};

struct LoadedScript {
    CScriptDocument* document = nullptr;  // the tree's one root reference
    int actionCount = 0;
    int inputCount = 0;
    uint64_t fingerprint = 0;  // of the bytes parsed (LessonFingerprint)
    uint32_t nodeCount = 0;    // nodes built, the root included: the numbers 0 .. count - 1
};

// Loads the lesson file at `path` (UTF-8), reading it as TinyXML's
// LoadFile does (up to a zero byte, line ends made LF, encoding detected by the parser);
// whatever elements the parser delivered before an error are built. 0 with `out` filled,
// or -1 when no tree could be built (missing or unreadable file, one that is not a regular
// file, which is refused before a byte is read, no "document" root, nesting too deep,
// memory exhausted); `out` is then untouched.
int LoadScript(const std::string& path, const ElementTable& elements, LoadedScript* out);

// Builds the tree of an XML text already in memory; same results as LoadScript.
int LoadScriptFromText(const std::string& xml, const ElementTable& elements, LoadedScript* out);

// Turns a file's bytes into the text TinyXML's LoadFile parses: it ends at the first zero
// byte, and CR LF and lone CR become LF.
void NormalizeLikeLoadFile(std::string* text);

// A new node for the element name, built in `store` when one is given (the loader's tree
// store), or null for a name outside the table.
CScriptNode* CreateNode(const ElementTable& elements, std::string_view name, CTreeStore* store);
