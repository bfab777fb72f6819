// The loader: element table, tree building, and the nesting guard in front of the parser.
#include "loader.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "attribute_reader.h"
#include "cast.h"
#include "script_document.h"

CScriptNode* MakeScene();
CScriptNode* MakeAction();
CScriptNode* MakeActionRandom();
CScriptNode* MakeAct();
CScriptNode* MakeInput();
CScriptNode* MakeSwitch();
CScriptNode* MakeCase();
CScriptNode* MakeDefault();
CScriptNode* MakeNoInput();
CScriptNode* MakeOnMaxCount();

namespace {

template <typename T>
CScriptNode* Make() {
    return new T();
}

struct ElementRow {
    const char* name;
    CScriptNode* (*create)();  // null: the class is not built, the element creates nothing
};

// Tested in this order; the first equal name wins.
const ElementRow kElementTable[] = {
    {"document", &Make<CScriptDocument>},
    {"cast", &Make<CCast>},
    {"txt", &Make<CMediaTxt>},
    {"wav", &Make<CMediaWav>},
    {"avi", &Make<CMediaAvi>},
    {"img", &Make<CMediaImg>},
    {"scene", &MakeScene},
    {"action", &MakeAction},
    {"actionrandom", &MakeActionRandom},
    {"act", &MakeAct},
    {"input", &MakeInput},
    {"filled", &Make<CFilled>},
    {"switch", &MakeSwitch},
    {"case", &MakeCase},
    {"default", &MakeDefault},
    {"rewind", &Make<CRewind>},
    {"endinput", &Make<CEndInput>},
    {"noinput", &MakeNoInput},
    {"onmaxcount", &MakeOnMaxCount},
    {"ptgrade", &Make<CPtGrade>},
    {"control", &Make<CControl>},
};

struct Builder {
    CScriptNode* root = nullptr;

    CScriptNode* Build(const TiXmlElement* element, CScriptNode* parent) {
        if (element == nullptr) return nullptr;
        CScriptNode* node = CreateNode(element->Value());
        if (node == nullptr) return nullptr;  // skipped with all its content
        // The root is seen by every reader, and released by the caller on failure; any
        // other node is released here until its parent owns it.
        if (parent == nullptr) root = node;
        std::unique_ptr<CScriptNode, void (*)(CScriptNode*)> guard(
            parent != nullptr ? node : nullptr, [](CScriptNode* n) { n->Release(); });
        {
            CAttributeReader reader(element, root);
            node->Parse(reader);
        }
        node->m_pParent = parent;
        if (parent != nullptr) {
            parent->AppendChild(node);
        }
        guard.release();
        for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            Build(child, node);
        }
        return node;
    }
};

bool ReadWholeFile(const std::string& path, std::string* text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, n);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

int BuildTree(TiXmlDocument& xml, LoadedScript* out) {
    const TiXmlElement* rootElement = xml.FirstChildElement();
    if (rootElement == nullptr || std::strcmp(rootElement->Value(), "document") != 0) return -1;

    Builder builder;
    try {
        CScriptNode* root = builder.Build(rootElement, nullptr);
        if (root == nullptr) return -1;
        int actions = 0;
        int inputs = 0;
        root->Enumerate(&actions, &inputs);
        out->document = static_cast<CScriptDocument*>(root);
        out->actionCount = actions;
        out->inputCount = inputs;
        return 0;
    } catch (const std::bad_alloc&) {
        if (builder.root != nullptr) {
            builder.root->ReleaseChildren();
            builder.root->Release();
        }
        return -1;
    }
}

}  // namespace

CScriptNode* CreateNode(const char* name) {
    if (name == nullptr) return nullptr;
    for (const ElementRow& row : kElementTable) {
        if (std::strcmp(row.name, name) == 0) return row.create != nullptr ? row.create() : nullptr;
    }
    return nullptr;
}

int MeasureElementDepth(const char* text, size_t length, int limit) {
    const char* p = text;
    const char* end = text + length;
    int depth = 0;
    int deepest = 0;
    auto skipPast = [&](const char* terminator) {
        const size_t t = std::strlen(terminator);
        while (p < end && !(static_cast<size_t>(end - p) >= t && std::memcmp(p, terminator, t) == 0)) ++p;
        p = p < end ? p + t : end;
    };
    auto startsWith = [&](const char* prefix) {
        const size_t t = std::strlen(prefix);
        return static_cast<size_t>(end - p) >= t && std::memcmp(p, prefix, t) == 0;
    };
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        if (startsWith("<!--")) {
            skipPast("-->");
        } else if (startsWith("<![CDATA[")) {
            skipPast("]]>");
        } else if (startsWith("<!") || startsWith("<?")) {
            skipPast(">");
        } else if (startsWith("</")) {
            if (depth > 0) --depth;
            skipPast(">");
        } else {
            // A start tag: a quoted value only follows '='; '>' ends the tag elsewhere.
            ++p;
            bool empty = false;
            char previous = 0;
            while (p < end && *p != '>') {
                if (*p == '=') {
                    ++p;
                    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
                    if (p < end && (*p == '"' || *p == '\'')) {
                        const char quote = *p++;
                        while (p < end && *p != quote) ++p;
                        if (p < end) ++p;
                    }
                    previous = 0;
                    continue;
                }
                previous = *p++;
            }
            empty = previous == '/';
            if (p < end) ++p;
            if (!empty && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
        }
    }
    return deepest;
}

int LoadScript(const std::string& path, LoadedScript* out) {
    std::string text;
    if (!ReadWholeFile(path, &text)) return -1;
    if (MeasureElementDepth(text.data(), text.size(), kMaxScriptDepth) > kMaxScriptDepth) return -1;
    text.clear();
    text.shrink_to_fit();

    TiXmlDocument xml(path.c_str());
    xml.LoadFile();  // whatever the parser delivered before an error is used
    return BuildTree(xml, out);
}

int LoadScriptFromText(const std::string& xml, LoadedScript* out) {
    if (MeasureElementDepth(xml.data(), xml.size(), kMaxScriptDepth) > kMaxScriptDepth) return -1;
    TiXmlDocument document;
    document.Parse(xml.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return BuildTree(document, out);
}
