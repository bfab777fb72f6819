// The loader: tree building through an element table, and the guards in front of the XML
// parser.
#include "loader.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "attribute_reader.h"
#include "cast.h"
#include "depth_scan.h"
#include "file_ptr.h"
#include "platform.h"
#include "play_state.h"
#include "script_document.h"

namespace {

// A file's size is taken as a hint for the buffer only up to this much: its text may end
// at a zero byte long before its end.
constexpr size_t kReserveAtMost = size_t{64} << 20;

struct Builder {
    const ElementTable& elements;
    CLoadObserver* observer = nullptr;
    CScriptNode* root = nullptr;
    CTreeStore* store = nullptr;  // the root document's
    bool tooDeep = false;         // the tree would nest deeper than kMaxScriptDepth
    uint32_t built = 0;           // nodes built so far: the next node's number

    // Each child element is deleted from the XML tree once it is built, so the parsed
    // text and the node tree are never held in full at the same time.
    CScriptNode* Build(TiXmlElement* element, CScriptNode* parent, int depth) {
        if (element == nullptr || tooDeep)
            return nullptr;
        if (depth > kMaxScriptDepth) {
            tooDeep = true;
            return nullptr;
        }
        // The root owns the store the rest of the tree is built in.
        CScriptNode* node = CreateNode(elements, element->ValueStr(), store);
        if (node == nullptr)
            return nullptr;  // skipped with all its content
        // Numbered in the order built; the saved play state names nodes by these numbers.
        if (CStateSlot* slot = node->StateSlot())
            slot->m_nNumber = built;
        if (observer != nullptr)
            observer->Built(*element, *node, built);
        ++built;
        // The root is seen by every reader, and released by the caller on failure; any
        // other node is released here until its parent owns it.
        if (parent == nullptr) {
            // BuildTree lets only a "document" root element through.
            root = node;
            store = &static_cast<CScriptDocument*>(node)->m_store;
        }
        std::unique_ptr<CScriptNode, void (*)(CScriptNode*)> guard(
            parent != nullptr ? node : nullptr, [](CScriptNode* n) { n->Release(); });
        {
            CAttributeReader reader(element, root, store);
            node->Parse(reader);
        }
        node->m_pParent = parent;
        if (parent != nullptr)
            parent->AppendChild(node);
        guard.release();
        if (node->GetType() == kTypeActionRandom)
            static_cast<CScriptDocument*>(root)->m_randomGroups.push_back(node);
        for (TiXmlElement* child = element->FirstChildElement(); child != nullptr;) {
            TiXmlElement* next = child->NextSiblingElement();
            Build(child, node, depth + 1);
            element->RemoveChild(child);
            child = next;
        }
        return node;
    }
};

// Reads the file up to its first zero byte, where its text ends for the parser: the rest
// of a large file that is no lesson is never read.
bool ReadWholeFile(const std::string& path, std::string* text) {
    CFilePtr file(platform::OpenRegularFile(path));
    if (file == nullptr)
        return false;
    const std::int64_t size = platform::FileSize(file.get());
    if (size > 0) {
        text->reserve(std::min(static_cast<size_t>(size), kReserveAtMost) + kParsePadding);
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        if (const void* zero = std::memchr(chunk, '\0', n)) {
            text->append(chunk, static_cast<size_t>(static_cast<const char*>(zero) - chunk));
            return true;
        }
        text->append(chunk, n);
    }
    return std::ferror(file.get()) == 0;
}

// Tells the observer why nothing loads; answers -1.
int Refuse(CLoadObserver* observer, LoadRefusal why) {
    if (observer != nullptr)
        observer->Refused(why);
    return -1;
}

// Installs the tree of `rootElement` in `out`: 0, or -1 when no "document" root is there.
int BuildTree(TiXmlElement* rootElement, const ElementTable& elements, LoadedScript* out,
              CLoadObserver* observer) {
    if (rootElement == nullptr)
        return Refuse(observer, LoadRefusal::kNoRoot);
    if (std::strcmp(rootElement->Value(), "document") != 0)
        return Refuse(observer, LoadRefusal::kNotDocument);
    Builder builder{elements, observer};
    try {
        CScriptNode* root = builder.Build(rootElement, nullptr, 1);
        if (root == nullptr)
            return Refuse(observer, LoadRefusal::kNotDocument);
        if (builder.tooDeep) {
            root->ReleaseChildren();
            root->Release();
            return Refuse(observer, LoadRefusal::kTooDeep);
        }
        int actions = 0;
        int inputs = 0;
        root->Enumerate(&actions, &inputs);
        ResolveCastMembers(static_cast<CScriptDocument*>(root));
        out->document = static_cast<CScriptDocument*>(root);
        out->actionCount = actions;
        out->inputCount = inputs;
        out->nodeCount = builder.built;
        return 0;
    } catch (const std::exception&) {
        // Memory exhausted while building: nothing stays behind.
        if (builder.root != nullptr) {
            builder.root->ReleaseChildren();
            builder.root->Release();
        }
        return Refuse(observer, LoadRefusal::kNoMemory);
    }
}

// `text` is released once it is parsed.
int ParseAndBuild(std::string* text, const ElementTable& elements, LoadedScript* out,
                  CLoadObserver* observer) {
    try {
        TiXmlDocument xml;
        // A tab is one column in the positions the observer reads; nothing else changes.
        if (observer != nullptr)
            xml.SetTabSize(1);
        xml.Parse(text->c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        std::string().swap(*text);
        if (observer != nullptr)
            observer->Parsed(xml);
        // Whatever the parser delivered before an error is used. The tree's depth is
        // checked while it is built.
        return BuildTree(xml.FirstChildElement(), elements, out, observer);
    } catch (const std::exception&) {
        return Refuse(observer, LoadRefusal::kNoMemory);  // memory exhausted inside the parser
    }
}

// `text` holds the file's bytes; it is prepared in place.
int LoadText(std::string* text, const ElementTable& elements, LoadedScript* out,
             CLoadObserver* observer) {
    // The bytes the parser reads: up to the first zero byte, line ends as in the file.
    const uint64_t fingerprint =
        LessonFingerprint(std::string_view(text->data(), std::min(text->find('\0'), text->size())));
    if (observer != nullptr)
        observer->Reading(*text);
    NormalizeLikeLoadFile(text);
    ElementScan* scan = observer != nullptr ? observer->Scanning() : nullptr;
    text->append(kParsePadding, '\0');
    const size_t length = text->size() - kParsePadding;
    // The parser recurses once per level the scan finds, so a text that passes runs on the
    // caller's stack; a '<' that opens nothing (a comment, text, an unknown piece) takes no
    // stack.
    if (MeasureElementDepth(text->data(), length, kMaxScriptDepth, nullptr, scan) > kMaxScriptDepth)
        return Refuse(observer, LoadRefusal::kTooDeep);

    LoadedScript loaded;
    const int result = ParseAndBuild(text, elements, &loaded, observer);
    loaded.fingerprint = fingerprint;
    if (result == 0)
        *out = loaded;
    return result;
}

}  // namespace

CScriptNode* CreateNode(const ElementTable& elements, std::string_view name, CTreeStore* store) {
    for (std::size_t i = 0; i < elements.count; ++i) {
        const ElementRow& row = elements.rows[i];
        if (row.name == name)
            return row.create != nullptr ? row.create(store) : nullptr;
    }
    return nullptr;
}

void NormalizeLikeLoadFile(std::string* text) {
    const size_t zero = text->find('\0');
    if (zero != std::string::npos)
        text->resize(zero);
    char* const base = &(*text)[0];
    const char* const end = base + text->size();
    if (char* q = static_cast<char*>(std::memchr(base, '\r', text->size()))) {
        const char* p = q;
        while (p < end) {
            if (*p == '\r') {
                *q++ = '\n';
                if (++p < end && *p == '\n')
                    ++p;
            } else {
                *q++ = *p++;
            }
        }
        text->resize(static_cast<size_t>(q - base));
    }
}

int LoadScript(const std::string& path, const ElementTable& elements, LoadedScript* out) {
    return LoadScriptObserved(path, elements, out, nullptr);
}

int LoadScriptFromText(const std::string& xml, const ElementTable& elements, LoadedScript* out) {
    return LoadScriptFromTextObserved(xml, elements, out, nullptr);  // a copy, prepared in place
}

int LoadScriptObserved(const std::string& path, const ElementTable& elements, LoadedScript* out,
                       CLoadObserver* observer) {
    // A file too large to hold in memory is not loaded; no exception may reach the host.
    try {
        std::string text;
        if (!ReadWholeFile(path, &text))
            return Refuse(observer, LoadRefusal::kUnreadable);
        return LoadText(&text, elements, out, observer);
    } catch (const std::exception&) {
        return Refuse(observer, LoadRefusal::kNoMemory);
    }
}

int LoadScriptFromTextObserved(std::string xml, const ElementTable& elements, LoadedScript* out,
                               CLoadObserver* observer) {
    return LoadText(&xml, elements, out, observer);
}
