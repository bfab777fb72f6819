// The depth scan in front of the XML parser: reads markup the way TinyXML 2.6 does, as far
// as element nesting depends on it, without building anything.
#include "depth_scan.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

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
// declarations (whose quoted values also may hold markup, and whose encoding, references
// decoded, decides how the rest is read) and other "<!...>" or "<?...>" pieces, end tags
// (which must name the element they close), numeric character references (which reach to
// a ';' that may lie far on), and in UTF-8 text the parser's habit of taking a lead byte
// and the bytes it announces as one character, whatever they are. Where the parser gives
// up for good, counting stops too. Only a repeated attribute name, where the parser gives
// up as well, is not noticed: the scan then counts on, which can only refuse more.
class CDepthScanner {
public:
    CDepthScanner(const char* text, size_t length, int limit, std::vector<int>* elementLevels,
                  ElementScan* scan)
        : m_p(text),
          m_begin(text),
          m_end(text + length),
          m_nLimit(limit),
          m_pLevels(elementLevels),
          m_pScan(scan) {
        if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
            static_cast<unsigned char>(text[1]) == 0xBB &&
            static_cast<unsigned char>(text[2]) == 0xBF)
            m_encoding = kUtf8;
    }

    int Run() {
        while (m_p < m_end && m_nDeepest <= m_nLimit) {
            if (*m_p != '<') {
                // Outside every element the parser takes nothing but blanks and markup.
                if (m_nDepth == 0) {
                    SkipBlanks();
                    if (m_p < m_end && *m_p != '<')
                        break;
                } else if (!SkipText()) {
                    break;
                }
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
                if (!EndTag())
                    break;
            } else {
                SkipPast(">");  // something the parser keeps as an unknown node
            }
        }
        if (m_pScan != nullptr)
            m_pScan->utf8 = m_encoding == kUtf8;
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
        return Utf8CharBytes(static_cast<unsigned char>(*m_p));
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
    bool Attribute(std::string* value, bool* quoted = nullptr) {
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
            if (quoted != nullptr)
                *quoted = true;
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

    // A quoted value as the parser hands it on, read before any encoding is known (one
    // byte a character): references decoded, a numeric one to the low byte of its number,
    // an unknown '&' dropped. Text after a zero byte is not seen by what reads the value.
    // Only values SkipUntil accepted come here, so every numeric reference is whole.
    static std::string DecodeLikeParser(const std::string& raw) {
        static const struct {
            const char* text;
            char value;
        } kNamed[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        std::string out;
        for (size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            if (i + 2 < raw.size() && raw[i + 1] == '#') {
                const bool hex = raw[i + 2] == 'x';
                const size_t semicolon = raw.find(';', i + 2);
                if (semicolon == std::string::npos)
                    break;
                // Digits from the last one back, as the parser adds them up (wrapping).
                uint64_t number = 0;
                uint64_t weight = 1;
                for (size_t q = semicolon - 1; raw[q] != (hex ? 'x' : '#'); --q) {
                    const char c = raw[q];
                    const unsigned digit = c <= '9'   ? static_cast<unsigned>(c - '0')
                                           : c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                                      : static_cast<unsigned>(c - 'a' + 10);
                    number += weight * digit;
                    weight *= hex ? 16 : 10;
                }
                out += static_cast<char>(number);
                i = semicolon + 1;
                continue;
            }
            bool named = false;
            for (const auto& entity : kNamed) {
                const size_t n = std::strlen(entity.text);
                if (raw.compare(i, n, entity.text) == 0) {
                    out += entity.value;
                    i += n;
                    named = true;
                    break;
                }
            }
            if (!named)
                ++i;
        }
        const size_t zero = out.find('\0');
        if (zero != std::string::npos)
            out.resize(zero);
        return out;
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
                bool quoted = false;
                if (!Attribute(&encoding, &quoted))
                    return false;
                // The parser decodes references in a quoted value before it looks at it.
                if (quoted)
                    encoding = DecodeLikeParser(encoding);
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
        ElementSpan* span = nullptr;
        if (m_pScan != nullptr) {
            m_pScan->spans.emplace_back();
            span = &m_pScan->spans.back();
            span->start = Offset();
            span->level = m_nDepth + 1;
        }
        ++m_p;
        SkipBlanks();  // in UTF-8 text a byte-order mark may stand before the name
        if (m_p >= m_end || !IsNameStart(static_cast<unsigned char>(*m_p)))
            return false;
        const char* const name = m_p;
        SkipName();
        if (span != nullptr) {
            span->nameStart = static_cast<size_t>(name - m_begin);
            span->nameLength = static_cast<size_t>(m_p - name);
        }
        const std::string_view tagName(name, static_cast<size_t>(m_p - name));
        for (;;) {
            SkipBlanks();
            if (m_p >= m_end)
                return false;
            if (*m_p == '/') {
                ++m_p;
                if (m_p >= m_end || *m_p != '>')
                    return false;
                ++m_p;
                if (span != nullptr)
                    span->tagEnd = span->end = Offset();
                Begin(m_nDepth + 1);  // an empty element: a level that holds nothing
                return true;
            }
            if (*m_p == '>') {
                ++m_p;
                if (span != nullptr) {
                    span->tagEnd = Offset();
                    m_openSpans.push_back(m_pScan->spans.size() - 1);
                }
                Begin(++m_nDepth);
                m_openNames.push_back(tagName);
                return true;
            }
            if (!Attribute(nullptr))
                return false;
        }
    }

    // The cursor on "</" inside an element: it must close that element, by its exact name
    // and then only blanks before '>', or the parser gives up (false).
    bool EndTag() {
        const std::string_view name = m_openNames.back();
        m_p += 2;
        if (static_cast<size_t>(m_end - m_p) < name.size() ||
            std::memcmp(m_p, name.data(), name.size()) != 0)
            return false;
        m_p += name.size();
        SkipBlanks();
        if (m_p >= m_end || *m_p != '>')
            return false;
        ++m_p;
        --m_nDepth;
        m_openNames.pop_back();
        if (m_pScan != nullptr) {
            m_pScan->spans[m_openSpans.back()].end = Offset();
            m_openSpans.pop_back();
        }
        return true;
    }

    size_t Offset() const { return static_cast<size_t>(m_p - m_begin); }

    void Begin(int level) {
        if (level > m_nDeepest)
            m_nDeepest = level;
        if (m_pLevels != nullptr)
            m_pLevels->push_back(level);
    }

    const char* m_p;
    const char* const m_begin;
    const char* const m_end;
    const int m_nLimit;
    std::vector<int>* const m_pLevels;
    ElementScan* const m_pScan;
    std::vector<size_t> m_openSpans;            // indexes in m_pScan->spans of the open elements
    std::vector<std::string_view> m_openNames;  // of the elements open at the cursor
    Encoding m_encoding = kUnknown;
    int m_nDepth = 0;
    int m_nDeepest = 0;
};

}  // namespace

int MeasureElementDepth(const char* text, size_t length, int limit, std::vector<int>* elementLevels,
                        ElementScan* scan) {
    return CDepthScanner(text, length, limit, elementLevels, scan).Run();
}
