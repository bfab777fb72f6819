// Runs arbitrary bytes through the loader and checks it against the XML parser: shared by
// the loader fuzzer and the test that replays its seeds and findings.
//
// Every input is loaded as a text; inputs whose size is 1 modulo 4 are repeated first until
// they pass 64 KB (deep nesting, long texts, the file reader's chunk borders), and those and
// inputs whose size is a multiple of eight are loaded from a file as well, which must give
// the same result. The depth scan must see the elements the parser builds: the same level
// for each, in the same order; and the tools' reading must agree with the load.
#pragma once

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cast.h"
#include "lesson_elements.h"
#include "loader.h"
#include "script_document.h"

namespace loader_input {

// Texts the scan finds deeper than this are not parsed for the comparison: the parser's
// time grows with the square of the depth, and a scan that counts too deep is safe.
constexpr int kCompareDepth = 2048;
constexpr size_t kRepeatedSize = (size_t{64} << 10) + 1;

// The level of every element TinyXML built, in document order.
inline std::vector<int> ParsedLevels(const TiXmlDocument& xml, bool* deepestHasChildren) {
    std::vector<int> levels;
    std::vector<std::pair<const TiXmlElement*, int>> stack;
    // Pushed in reverse so that they come off in document order.
    std::vector<const TiXmlElement*> siblings;
    for (const TiXmlElement* e = xml.FirstChildElement(); e; e = e->NextSiblingElement())
        siblings.push_back(e);
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) stack.push_back({*it, 1});
    const TiXmlElement* last = nullptr;
    while (!stack.empty()) {
        const auto [element, level] = stack.back();
        stack.pop_back();
        levels.push_back(level);
        last = element;
        siblings.clear();
        for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
            siblings.push_back(c);
        for (auto it = siblings.rbegin(); it != siblings.rend(); ++it)
            stack.push_back({*it, level + 1});
    }
    *deepestHasChildren = last != nullptr && last->FirstChildElement() != nullptr;
    return levels;
}

// What is wrong with the scan's view of `bytes` (a file's bytes), or "" when it agrees with
// the parser: where the parser read the whole text, the same levels; where it gave up, the
// same levels up to the element it gave up in, which the scan may not have seen begin.
inline std::string CompareScanWithParser(const std::string& bytes) {
    std::string text = bytes;
    NormalizeLikeLoadFile(&text);
    std::vector<int> scanned;
    const int deepest = MeasureElementDepth(text.data(), text.size(), kCompareDepth, &scanned);
    if (deepest > kCompareDepth)
        return "";
    text.append(16, '\0');
    TiXmlDocument xml;
    xml.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    bool lastHasChildren = false;
    const std::vector<int> parsed = ParsedLevels(xml, &lastHasChildren);
    const auto describe = [&](size_t at) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "element %zu: scan level %d, parser level %d (scan saw %zu, parser "
                      "built %zu, parser error %d)",
                      at, at < scanned.size() ? scanned[at] : -1,
                      at < parsed.size() ? parsed[at] : -1, scanned.size(), parsed.size(),
                      xml.ErrorId());
        return std::string(message);
    };
    if (!xml.Error()) {
        for (size_t i = 0; i < std::max(parsed.size(), scanned.size()); ++i) {
            if (i >= parsed.size() || i >= scanned.size() || parsed[i] != scanned[i])
                return describe(i);
        }
        return "";
    }
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (i < scanned.size() && parsed[i] == scanned[i])
            continue;
        // Only the element the parser gave up in may be missing from the scan, and it holds
        // nothing.
        if (i + 1 == parsed.size() && i == scanned.size() && !lastHasChildren)
            continue;
        return describe(i);
    }
    return "";
}

inline void Exercise(LoadedScript& loaded) {
    CScriptDocument* document = loaded.document;
    std::string json;
    for (int i = 0; i < document->GetChildCount(); ++i) {
        CScriptNode* child = document->GetChild(i);
        child->WriteJson(json);
        if (child->GetType() == kTypeCast) {
            for (int j = 0; j < child->GetChildCount(); ++j) {
                if (CScriptNode* member = child->GetChild(j); IsMediaType(member->GetType())) {
                    const std::string& id = static_cast<CMedia*>(member)->m_strId;
                    GetCastInfo(document, id, "");
                    GetCastInfo(document, id, "name");
                }
            }
        }
    }
    document->Reset(1);
    document->ReleaseChildren();
    document->Release();
}

struct Outcome {
    int result = -1;
    int actions = 0;
    int inputs = 0;
    bool operator==(const Outcome& o) const {
        return result == o.result && actions == o.actions && inputs == o.inputs;
    }
};

inline Outcome LoadAndRelease(const std::string* path, const std::string& text) {
    LoadedScript loaded;
    Outcome outcome;
    outcome.result =
        path != nullptr ? LoadScript(*path, &loaded) : LoadScriptFromText(text, &loaded);
    if (outcome.result == 0) {
        outcome.actions = loaded.actionCount;
        outcome.inputs = loaded.inputCount;
        Exercise(loaded);
    }
    return outcome;
}

// What is wrong with the tools' reading of `bytes` against the load's outcome, or "": the
// same result, an action count within the draws' bounds (the very count without random
// groups), nodes numbered 0, 1, ... in document order, and every element's line the
// parser's own row.
inline std::string CompareReadingWithLoad(const std::string& bytes, const Outcome& loaded) {
    const LessonReading reading = ReadLessonText(bytes);
    if (reading.result != loaded.result)
        return "reading and load answer differently";
    if (reading.result == 0) {
        if (reading.inputCount != loaded.inputs && reading.groups.empty())
            return "input counts differ";
        if (loaded.actions < reading.leastActions || loaded.actions > reading.mostActions ||
            (reading.groups.empty() && reading.actionCount != loaded.actions))
            return "action count outside the reading's bounds";
    }
    int next = 0;
    for (size_t i = 0; i < reading.elements.size(); ++i) {
        const ReadElement& e = reading.elements[i];
        if (e.node >= 0 && e.node != next++)
            return "node " + std::to_string(e.node) + " out of order";
        if (e.line != e.parserRow)
            return "element " + std::to_string(i) + " on line " + std::to_string(e.line) +
                   ", the parser's row " + std::to_string(e.parserRow);
    }
    if (reading.result == 0 && next != reading.nodeCount)
        return "node count differs";
    return "";
}

// Runs one input; "" when every check held, else what failed. With `timed`, a load that
// takes longer than its bound (a second and a second per megabyte, far above a linear
// parse even under the sanitizers) fails too.
inline std::string RunLoaderInput(const uint8_t* data, size_t size, bool timed) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool repeated = size % 4 == 1;
    if (repeated) {
        while (bytes.size() < kRepeatedSize)
            bytes.append(reinterpret_cast<const char*>(data), size);
    }
    std::string failure = CompareScanWithParser(bytes);
    if (!failure.empty())
        return "depth scan: " + failure;

    const auto start = std::chrono::steady_clock::now();
    const Outcome fromText = LoadAndRelease(nullptr, bytes);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (timed && seconds > 1.0 + static_cast<double>(bytes.size()) / 1e6)
        return "load took " + std::to_string(seconds) + " s";
    failure = CompareReadingWithLoad(bytes, fromText);
    if (!failure.empty())
        return "reading: " + failure;

    if (repeated || size % 8 == 0) {
        static int nFile = 0;
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("loader-input-" + std::to_string(std::random_device()()) + "-" +
             std::to_string(++nFile) + ".xml");
        bool written = false;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            written = static_cast<bool>(out);
        }
        const std::string name = path.u8string();
        Outcome fromFile;
        if (written)
            fromFile = LoadAndRelease(&name, bytes);
        std::error_code error;
        std::filesystem::remove(path, error);
        if (written && !(fromFile == fromText))
            return "file and text loads differ";
    }
    return "";
}

}  // namespace loader_input
