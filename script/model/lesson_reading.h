// The authors' tools' reading of a lesson: what the engine's own loader makes of each
// element of a text or file, where and why it stops, and how many actions it plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader.h"

constexpr size_t kNoOffset = std::string::npos;

struct ReadAttribute {
    std::string name;
    std::string value;  // as the engine reads it: references resolved, up to a "&#0;"
};

// One element the parser delivered, in document order.
struct ReadElement {
    std::string name;
    int parent = -1;  // index in LessonReading::elements; -1 at the top
    int depth = 1;    // the first element is 1
    int node = -1;    // the loader's node number (SaveState's numbering); -1 when not built
    int type = 0;     // the node's type (ScriptNodeType); 0 when not built
    // Byte offsets in the text as given; kNoOffset where the parser never got there.
    size_t start = 0;           // its '<'
    size_t tagEnd = kNoOffset;  // after its start tag
    size_t end = kNoOffset;     // after its end tag (tagEnd when empty)
    int line = 1;
    int parserRow = 0;      // the parser's own row for it, which `line` agrees with
    int nameIndex = 0;      // its name in LessonReading::names
    size_t attributes = 0;  // its first attribute in LessonReading::attributeNames
    size_t values = 0;      // where its first value begins in LessonReading::values
    int attributeCount = 0;
};

// Where the XML parser gave up, when it did; what it delivered before is still built. For a
// file refused as too deep, where it would give up before the element past the limit.
struct ReadStop {
    int id = 0;           // TinyXML's error number; 0 when the whole text was read
    std::string message;  // TinyXML's text for it
    size_t offset = kNoOffset;
    int line = 0;
};

// A random group and the actions its draws can give.
struct ReadGroup {
    int element = 0;  // index in LessonReading::elements
    int least = 0;
    int most = 0;
};

struct LessonReading {
    int result = -1;  // what Load answers
    LoadRefusal refusal = LoadRefusal::kNone;
    size_t refusalOffset = kNoOffset;  // the element past the depth limit, or the first one
    int refusalLine = 0;
    int deepest = 0;  // the deepest level as the depth scan counts it, to its end
    std::vector<ReadElement> elements;
    ReadStop stop;
    int actionCount = 0;  // of this load's draws
    int inputCount = 0;
    int nodeCount = 0;
    int leastActions = 0;  // over every draw the random groups can make
    int mostActions = 0;
    std::vector<ReadGroup> groups;
    std::vector<std::string> names;       // every element and attribute name, once
    std::vector<int32_t> attributeNames;  // each attribute's name in `names`, in document order
    std::string values;                   // each attribute's value, each ended by a zero byte
    std::string text;                     // as read or given, up to its first zero byte
    std::vector<size_t> lineStarts;       // byte offsets in `text`; CR LF, CR and LF end a line
};

// Reads as LoadScriptFromText and LoadScript do, with the same element table and results.
LessonReading ReadLessonText(std::string text, const ElementTable& elements);
LessonReading ReadLessonFile(const std::string& path, const ElementTable& elements);

// An element's attributes, in the order written.
std::vector<ReadAttribute> AttributesOf(const LessonReading& reading, const ReadElement& element);

// Byte offsets of a UTF-8 text to UTF-16 code units (a four-byte sequence is two units,
// any other lead or stray byte one), in constant time per offset after a linear set-up.
class CUtf16Offsets {
public:
    explicit CUtf16Offsets(const std::string& text);
    size_t At(size_t byteOffset) const;

private:
    static constexpr size_t kStep = 64;
    const std::string& m_text;
    bool m_bAscii = false;              // every offset is its own count of units
    std::vector<size_t> m_checkpoints;  // units before byte i * kStep
};
