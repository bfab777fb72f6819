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
class TiXmlDocument;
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

// Why a load built no tree.
enum class LoadRefusal {
    kNone,
    kUnreadable,   // missing, unreadable, or not a regular file
    kNoRoot,       // no element at all
    kNotDocument,  // the first element is not "document"
    kTooDeep,      // elements nest deeper than kMaxScriptDepth
    kNoMemory,
};

// Zero bytes after the text the parser reads: TinyXML 2.6 reads a multi-byte character as a
// whole, so a lead byte just before the terminator makes it step (and look) a few bytes
// past it.
constexpr size_t kParsePadding = 16;

// Shown a load as it happens, for the tools' reader: the normalized text and the depth
// scan before parsing, the parsed XML before anything is built, each node as it is built,
// and why the load gives up, if it does. The loader's results do not change with one.
class CLoadObserver {
public:
    virtual ~CLoadObserver() = default;
    // The text as read or given, before line ends are normalized.
    virtual void Reading(const std::string& raw) = 0;
    // Before the text as the parser gets it is scanned: where the scan's details go, or null.
    virtual ElementScan* Scanning() = 0;
    virtual void Parsed(TiXmlDocument& xml) = 0;
    virtual void Built(const TiXmlElement& element, CScriptNode& node, uint32_t number) = 0;
    virtual void Refused(LoadRefusal why) = 0;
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

// LoadScript and LoadScriptFromText shown to `observer`.
int LoadScriptObserved(const std::string& path, const ElementTable& elements, LoadedScript* out,
                       CLoadObserver* observer);
int LoadScriptFromTextObserved(std::string xml, const ElementTable& elements, LoadedScript* out,
                               CLoadObserver* observer);

// Turns a file's bytes into the text TinyXML's LoadFile parses: it ends at the first zero
// byte, and CR LF and lone CR become LF.
void NormalizeLikeLoadFile(std::string* text);

// A new node for the element name, built in `store` when one is given (the loader's tree
// store), or null for a name outside the table.
CScriptNode* CreateNode(const ElementTable& elements, std::string_view name, CTreeStore* store);
