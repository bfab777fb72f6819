// The depth scan in front of the XML parser: how deep a text's elements nest, read the way
// TinyXML 2.6 reads markup, before anything is parsed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Where one element's markup lies in the scanned text (byte offsets), for the tools' reader.
struct ElementSpan {
    size_t start = 0;                   // its '<'
    size_t nameStart = 0;               // the first byte of its name
    size_t nameLength = 0;              // 0 when the scan stopped before the name
    size_t tagEnd = std::string::npos;  // after the start tag's '>'; npos if never reached
    size_t end = std::string::npos;     // after its end tag (tagEnd when empty); npos if open
    int level = 0;                      // the root is 1
};

// What a scan saw besides the depth.
struct ElementScan {
    std::vector<ElementSpan> spans;  // every start tag begun, in document order
    bool utf8 = false;               // the text was read as UTF-8 at the end of the scan
};

// The bytes TinyXML 2.6 takes as one character of UTF-8 text, from the character's first byte.
inline size_t Utf8CharBytes(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF)
        return 2;
    if (c >= 0xE0 && c <= 0xEF)
        return 3;
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    return 1;
}

// The deepest element nesting of an XML text as the parser would build it (an empty
// element counts as a level of its own), for refusing a deep file before it is parsed;
// stops counting past `limit`. When given, `elementLevels` receives the level of every
// element the scan saw begin, in document order, as far as it went: the levels of the
// elements the parser builds, in the order it builds them.
// `scan`, when given, receives where each element's markup lies and the encoding.
int MeasureElementDepth(const char* text, size_t length, int limit,
                        std::vector<int>* elementLevels = nullptr, ElementScan* scan = nullptr);
