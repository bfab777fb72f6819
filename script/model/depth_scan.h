// The depth scan in front of the XML parser: how deep a text's elements nest, read the way
// TinyXML 2.6 reads markup, before anything is parsed.
#pragma once

#include <cstddef>
#include <vector>

// The deepest element nesting of an XML text as the parser would build it (an empty
// element counts as a level of its own), for refusing a deep file before it is parsed;
// stops counting past `limit`. When given, `elementLevels` receives the level of every
// element the scan saw begin, in document order, as far as it went: the levels of the
// elements the parser builds, in the order it builds them.
int MeasureElementDepth(const char* text, size_t length, int limit,
                        std::vector<int>* elementLevels = nullptr);
