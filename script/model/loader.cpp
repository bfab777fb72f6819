// The loader: element table, tree building, and the guards in front of the XML parser.
#include "loader.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>

#include "attribute_reader.h"
#include "cast.h"
#include "file_ptr.h"
#include "platform.h"
#include "script_document.h"

CScriptNode* MakeScene(CTreeStore* store);
CScriptNode* MakeAction(CTreeStore* store);
CScriptNode* MakeActionRandom(CTreeStore* store);
CScriptNode* MakeAct(CTreeStore* store);
CScriptNode* MakeInput(CTreeStore* store);
CScriptNode* MakeSwitch(CTreeStore* store);
CScriptNode* MakeCase(CTreeStore* store);
CScriptNode* MakeDefault(CTreeStore* store);
CScriptNode* MakeNoInput(CTreeStore* store);
CScriptNode* MakeOnMaxCount(CTreeStore* store);

namespace {

// Zero bytes after the text: TinyXML 2.6 reads a multi-byte character as a whole, so a lead
// byte just before the terminator makes it step (and look) a few bytes past it.
constexpr size_t kParsePadding = 16;
// The parser recurses once per open element; what one level takes from the stack (about
// 240 bytes measured for the Debian build), with room to spare.
constexpr size_t kStackPerLevel = 512;
// Everything else the parse and the build need: our own walk is at most kMaxScriptDepth.
constexpr size_t kStackBase = size_t{1} << 20;
// Up to this many possible levels the parse runs on the caller's stack.
constexpr size_t kInlineLevels = 1024;

template <typename T>
CScriptNode* Make(CTreeStore* store) {
    return NewNode<T>(store);
}

struct ElementRow {
    std::string_view name;
    // The factory of the element's class, building in the store when one is given; it may
    // answer null.
    CScriptNode* (*create)(CTreeStore* store);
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
    CTreeStore* store = nullptr;  // the root document's
    bool tooDeep = false;         // the tree would nest deeper than kMaxScriptDepth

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
        CScriptNode* node = CreateNode(element->ValueStr(), store);
        if (node == nullptr)
            return nullptr;  // skipped with all its content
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
        for (TiXmlElement* child = element->FirstChildElement(); child != nullptr;) {
            TiXmlElement* next = child->NextSiblingElement();
            Build(child, node, depth + 1);
            element->RemoveChild(child);
            child = next;
        }
        return node;
    }
};

bool ReadWholeFile(const std::string& path, std::string* text) {
    CFilePtr file(platform::OpenFile(path, "rb"));
    if (file == nullptr)
        return false;
    struct stat st;
    if (fstat(fileno(file.get()), &st) == 0 && st.st_size > 0) {
        text->reserve(static_cast<size_t>(st.st_size) + kParsePadding);
    }
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text->append(chunk, n);
    return std::ferror(file.get()) == 0;
}

// Appends the padding to a normalized text.
void PrepareLikeLoadFile(std::string* text) {
    NormalizeLikeLoadFile(text);
    text->append(kParsePadding, '\0');
}

// A bound on the parser's element nesting that needs no knowledge of its rules: every
// level it opens begins at its own '<'.
size_t PossibleLevels(const char* text, size_t length) {
    size_t opens = 0;
    const char* const end = text + length;
    for (const char* p = text;
         (p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)))); ++p)
        ++opens;
    return opens + 1;
}

// Installs the tree of `rootElement` in `out`: 0, or -1 when no "document" root is there.
int BuildTree(TiXmlElement* rootElement, LoadedScript* out) {
    if (rootElement == nullptr || std::strcmp(rootElement->Value(), "document") != 0)
        return -1;
    Builder builder;
    try {
        CScriptNode* root = builder.Build(rootElement, nullptr, 1);
        if (root == nullptr)
            return -1;
        if (builder.tooDeep) {
            root->ReleaseChildren();
            root->Release();
            return -1;
        }
        int actions = 0;
        int inputs = 0;
        root->Enumerate(&actions, &inputs);
        ResolveCastMembers(static_cast<CScriptDocument*>(root));
        out->document = static_cast<CScriptDocument*>(root);
        out->actionCount = actions;
        out->inputCount = inputs;
        return 0;
    } catch (const std::exception&) {
        // Memory exhausted while building: nothing stays behind.
        if (builder.root != nullptr) {
            builder.root->ReleaseChildren();
            builder.root->Release();
        }
        return -1;
    }
}

// `text` is released once it is parsed.
int ParseAndBuild(std::string* text, LoadedScript* out) {
    try {
        TiXmlDocument xml;
        xml.Parse(text->c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        std::string().swap(*text);
        // Whatever the parser delivered before an error is used. The tree's depth is
        // checked while it is built.
        TiXmlElement* root = xml.FirstChildElement();
        if (root == nullptr)
            return -1;
        return BuildTree(root, out);
    } catch (const std::exception&) {
        return -1;  // memory exhausted inside the parser
    }
}

// `text` holds the file's bytes; it is prepared in place.
int LoadText(std::string* text, LoadedScript* out) {
    PrepareLikeLoadFile(text);
    const size_t length = text->size() - kParsePadding;
    if (MeasureElementDepth(text->data(), length, kMaxScriptDepth) > kMaxScriptDepth)
        return -1;

    LoadedScript loaded;
    int result = -1;
    const std::function<void()> task = [&] { result = ParseAndBuild(text, &loaded); };
    const size_t levels = PossibleLevels(text->data(), length);
    if (levels <= kInlineLevels) {
        task();
    } else if (!platform::RunWithStack(kStackBase + levels * kStackPerLevel, task)) {
        return -1;
    }
    if (result == 0)
        *out = loaded;
    return result;
}

bool IsNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x7F;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The three sequences the parser skips as white space in UTF-8 text.
bool IsByteOrderMark(const char* p, const char* end) {
    if (end - p < 3 || static_cast<unsigned char>(p[0]) != 0xEF)
        return false;
    const unsigned char b1 = static_cast<unsigned char>(p[1]);
    const unsigned char b2 = static_cast<unsigned char>(p[2]);
    return (b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF));
}

// Reads markup the way TinyXML 2.6 does, as far as nesting depends on it: which '<' opens
// an element, where a start tag ends (quoted values may hold '>' and '<'), comments, CDATA,
// declarations (whose quoted values also may hold markup) and other "<!...>" or "<?...>"
// pieces, end tags, numeric character references (which reach to a ';' that may lie far
// on), and in UTF-8 text the parser's habit of taking a lead byte and the bytes it
// announces as one character, whatever they are. Where the parser gives up for good,
// counting stops too.
class CDepthScanner {
public:
    CDepthScanner(const char* text, size_t length, int limit)
        : m_p(text), m_end(text + length), m_nLimit(limit) {
        if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
            static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF)
            m_encoding = kUtf8;
    }

    int Run() {
        while (m_p < m_end && m_nDeepest <= m_nLimit) {
            if (*m_p != '<') {
                if (!SkipText())
                    break;
            } else if (StartsWith("<?xml", true)) {
                if (!Declaration())
                    break;
            } else if (StartsWith("<!--", false)) {
                m_p += 4;  // the terminator is looked for after "<!--": "<!-->" opens a comment
                SkipPast("-->");
            } else if (StartsWith("<![CDATA[", false)) {
                m_p += 9;
                SkipPast("]]>");
            } else if (StartsWith("<!", false)) {
                SkipPast(">");
            } else if (m_end - m_p >= 2 && IsNameStart(static_cast<unsigned char>(m_p[1]))) {
                if (!StartTag())
                    break;
            } else if (m_end - m_p >= 2 && m_p[1] == '/' && m_nDepth > 0) {
                --m_nDepth;  // an end tag that does not match ends the parse: no harm here
                SkipPast(">");
            } else {
                SkipPast(">");  // something the parser keeps as an unknown node
            }
        }
        return m_nDeepest;
    }

private:
    enum Encoding { kUnknown, kUtf8, kLegacy };

    bool StartsWith(const char* prefix, bool ignoreCase) const {
        const size_t n = std::strlen(prefix);
        if (static_cast<size_t>(m_end - m_p) < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            char c = m_p[i];
            if (ignoreCase && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    }

    void SkipPast(const char* terminator) {
        const size_t n = std::strlen(terminator);
        while (m_p < m_end &&
               !(static_cast<size_t>(m_end - m_p) >= n && std::memcmp(m_p, terminator, n) == 0))
            ++m_p;
        m_p = m_p < m_end ? m_p + n : m_end;
    }

    // How far the parser moves for the character at the cursor in text and quoted values.
    size_t CharLength() const {
        if (m_encoding != kUtf8)
            return 1;
        const unsigned char c = static_cast<unsigned char>(*m_p);
        if (c >= 0xC2 && c <= 0xDF)
            return 2;
        if (c >= 0xE0 && c <= 0xEF)
            return 3;
        if (c >= 0xF0 && c <= 0xF4)
            return 4;
        return 1;
    }

    void Advance(size_t n) { m_p = static_cast<size_t>(m_end - m_p) > n ? m_p + n : m_end; }

    void SkipBlanks() {
        while (m_p < m_end) {
            if (IsBlank(*m_p)) {
                ++m_p;
            } else if (m_encoding == kUtf8 && IsByteOrderMark(m_p, m_end)) {
                m_p += 3;
            } else {
                return;
            }
        }
    }

    static bool IsDigit(char c, bool hex) {
        return (c >= '0' && c <= '9') ||
               (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    }

    // The cursor on '&'. A numeric reference runs to the next ';' and back to the last
    // 'x' (or '#') before it, so it can take markup with it; what lies between must be
    // digits, or the parser gives up (false).
    bool SkipEntity() {
        const size_t left = static_cast<size_t>(m_end - m_p);
        if (left < 3 || m_p[1] != '#') {
            ++m_p;  // a named reference or a lone '&': nothing structural inside
            return true;
        }
        const bool hex = m_p[2] == 'x';
        if (hex && left < 4)
            return false;
        const char* from = m_p + (hex ? 3 : 2);
        const char* semicolon =
            static_cast<const char*>(std::memchr(from, ';', static_cast<size_t>(m_end - from)));
        if (semicolon == nullptr)
            return false;
        for (const char* q = semicolon - 1; *q != (hex ? 'x' : '#'); --q) {
            if (!IsDigit(*q, hex))
                return false;
        }
        m_p = semicolon + 1;
        return true;
    }

    // Moves over a run of bytes that need no attention before `stop`: not `stop`, not '&',
    // and in UTF-8 text not a lead byte either. Eight at a time.
    void SkipPlain(char stop) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL;
        constexpr uint64_t kHighs = 0x8080808080808080ULL;
        const uint64_t stops = kOnes * static_cast<unsigned char>(stop);
        const uint64_t amps = kOnes * static_cast<unsigned char>('&');
        const uint64_t highs = m_encoding == kUtf8 ? kHighs : 0;
        const auto hasZeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        while (m_end - m_p >= 8) {
            uint64_t word;
            std::memcpy(&word, m_p, sizeof word);
            if ((word & highs) != 0 || hasZeroByte(word ^ stops) != 0 ||
                hasZeroByte(word ^ amps) != 0)
                return;
            m_p += 8;
        }
    }

    // Text or a quoted value up to `stop`; false where the parser gives up.
    bool SkipUntil(char stop) {
        while (m_p < m_end && *m_p != stop) {
            SkipPlain(stop);
            if (m_p >= m_end || *m_p == stop)
                break;
            if (!SkipChar())
                return false;
        }
        return true;
    }

    // One character of text or of a quoted value; false where the parser gives up.
    bool SkipChar() {
        if (*m_p == '&')
            return SkipEntity();
        Advance(CharLength());
        return true;
    }

    bool SkipText() {
        if (m_encoding != kUtf8) {
            // Fast path: no reference before the next '<'.
            const size_t left = static_cast<size_t>(m_end - m_p);
            const char* lt = static_cast<const char*>(std::memchr(m_p, '<', left));
            const char* limit = lt != nullptr ? lt : m_end;
            if (std::memchr(m_p, '&', static_cast<size_t>(limit - m_p)) == nullptr) {
                m_p = limit;
                return true;
            }
        }
        return SkipUntil('<');
    }

    void SkipName() {
        while (m_p < m_end && IsNameChar(static_cast<unsigned char>(*m_p))) ++m_p;
    }

    // name = value, the cursor on the name. False where the parser gives up. `value`, when
    // given, receives the value.
    bool Attribute(std::string* value) {
        if (!IsNameStart(static_cast<unsigned char>(*m_p)))
            return false;
        SkipName();
        SkipBlanks();
        if (m_p >= m_end || *m_p != '=')
            return false;
        ++m_p;
        SkipBlanks();
        if (m_p >= m_end)
            return false;
        const char* start = m_p;
        if (*m_p == '"' || *m_p == '\'') {
            const char quote = *m_p++;
            start = m_p;
            if (!SkipUntil(quote))
                return false;
            if (m_p >= m_end)
                return false;
            if (value != nullptr)
                value->assign(start, m_p);
            ++m_p;
            return true;
        }
        while (m_p < m_end && !IsBlank(*m_p) && *m_p != '/' && *m_p != '>') {
            if (*m_p == '"' || *m_p == '\'')
                return false;
            ++m_p;
        }
        if (value != nullptr)
            value->assign(start, m_p);
        return m_p < m_end;
    }

    // The cursor on "<?xml". False where the parser gives up.
    bool Declaration() {
        const bool topLevel = m_nDepth == 0;
        std::string encoding;
        m_p += 5;
        for (;;) {
            if (m_p >= m_end)
                return false;
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            SkipBlanks();
            if (m_p >= m_end)
                return false;
            if (StartsWith("version", true) || StartsWith("standalone", true)) {
                if (!Attribute(nullptr))
                    return false;
            } else if (StartsWith("encoding", true)) {
                if (!Attribute(&encoding))
                    return false;
            } else {
                while (m_p < m_end && *m_p != '>' && !IsBlank(*m_p)) ++m_p;
            }
        }
        // The first declaration at the top decides how the rest is read.
        if (topLevel && m_encoding == kUnknown) {
            const auto startsWithNoCase = [&](const char* prefix) {
                const size_t n = std::strlen(prefix);
                if (encoding.size() < n)
                    return false;
                for (size_t i = 0; i < n; ++i) {
                    char c = encoding[i];
                    if (c >= 'a' && c <= 'z')
                        c = static_cast<char>(c - 'a' + 'A');
                    if (c != prefix[i])
                        return false;
                }
                return true;
            };
            m_encoding = encoding.empty() || startsWithNoCase("UTF-8") || startsWithNoCase("UTF8")
                             ? kUtf8
                             : kLegacy;
        }
        return true;
    }

    // The cursor on '<' before a name. False where the parser gives up.
    bool StartTag() {
        ++m_p;
        SkipName();
        for (;;) {
            SkipBlanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == '/') {
                ++m_p;
                if (m_p >= m_end || *m_p != '>')
                    return false;
                ++m_p;
                return true;  // empty element
            }
            if (*m_p == '>') {
                ++m_p;
                if (++m_nDepth > m_nDeepest)
                    m_nDeepest = m_nDepth;
                return true;
            }
            if (!Attribute(nullptr))
                return false;
        }
    }

    const char* m_p;
    const char* const m_end;
    const int m_nLimit;
    Encoding m_encoding = kUnknown;
    int m_nDepth = 0;
    int m_nDeepest = 0;
};

}  // namespace

CScriptNode* CreateNode(std::string_view name, CTreeStore* store) {
    for (const ElementRow& row : kElementTable) {
        if (row.name == name)
            return row.create != nullptr ? row.create(store) : nullptr;
    }
    return nullptr;
}

CScriptNode* CreateNode(std::string_view name) {
    return CreateNode(name, nullptr);
}

CScriptNode* CreateNode(const char* name) {
    return name != nullptr ? CreateNode(std::string_view(name)) : nullptr;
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

int MeasureElementDepth(const char* text, size_t length, int limit) {
    return CDepthScanner(text, length, limit).Run();
}

int LoadScript(const std::string& path, LoadedScript* out) {
    // A file too large to hold in memory is not loaded; no exception may reach the host.
    try {
        std::string text;
        if (!ReadWholeFile(path, &text))
            return -1;
        return LoadText(&text, out);
    } catch (const std::exception&) {
        return -1;
    }
}

int LoadScriptFromText(const std::string& xml, LoadedScript* out) {
    std::string text(xml);
    return LoadText(&text, out);
}
