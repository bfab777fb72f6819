// The tools' reading of a lesson: the loader run with an observer that records each
// element the parser delivered, the node built from it, and why the load gives up.
#include "lesson_reading.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

#include "attribute_reader.h"
#include "depth_scan.h"
#include "script_document.h"
#include "script_node.h"

namespace {

// The sequences TinyXML counts as no column at all.
bool IsZeroWidth(const std::string& text, size_t at) {
    // The subtraction is unsigned, so `at` must not lie past the end of the text; OffsetAt calls
    // this with a position inside it.
    if (text.size() - at < 3 || static_cast<unsigned char>(text[at]) != 0xEF)
        return false;
    const unsigned char b1 = static_cast<unsigned char>(text[at + 1]);
    const unsigned char b2 = static_cast<unsigned char>(text[at + 2]);
    // In UTF-8 these are EF BB BF, the byte order mark U+FEFF, and EF BF BE and EF BF BF, the
    // noncharacters U+FFFE and U+FFFF.
    return (b1 == 0xBB && b2 == 0xBF) || (b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF));
}

// Bounds on how many actions a subtree plays, kept in 64 bits while they are summed and cut to int
// by Clamp when they go into the reading.
struct Actions {
    int64_t least = 0;
    int64_t most = 0;
};

int Clamp(int64_t n) {
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// The fewest and the most actions `k` different draws among `choices` give.
Actions Pick(const std::vector<Actions>& choices, int64_t k) {
    // The two bounds are sorted apart because they may come from different draws. With choices of
    // 1 to 5, exactly 2 and exactly 3 and k = 2, the least is 1 + 2 = 3 and the most is 5 + 3 = 8.
    std::vector<int64_t> least;
    std::vector<int64_t> most;
    for (const Actions& c : choices) {
        least.push_back(c.least);
        most.push_back(c.most);
    }
    std::sort(least.begin(), least.end());
    std::sort(most.begin(), most.end(), std::greater<int64_t>());
    // Different draws cannot outnumber the choices, so a larger k takes them all. k must not be
    // negative, since the result becomes an unsigned count; Draws returns before calling with such
    // a need.
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(k, static_cast<int64_t>(choices.size())));
    Actions out;
    for (size_t i = 0; i < n; ++i) {
        out.least += least[i];
        out.most += most[i];
    }
    return out;
}

// Fills a LessonReading while the loader runs. The steps build on each other: Reading lays out the
// lines that later places are looked up in, Parsed records the elements and marks them with their
// index, Built follows that mark to attach the nodes, and CountActions needs the random groups
// Built noted. The reading is held by reference and must outlive the observer.
class CReadingObserver : public CLoadObserver {
public:
    explicit CReadingObserver(LessonReading* reading) : m_reading(*reading) {}

    void Reading(const std::string& raw) override {
        std::string& text = m_reading.text;
        // The kept text ends at the first zero byte; where there is none, find gives npos and min
        // takes the whole size.
        text.assign(raw, 0, std::min(raw.find('\0'), raw.size()));
        m_reading.lineStarts.push_back(0);
        if (text.find('\r') == std::string::npos) {  // the common case, found by memchr
            for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
                m_reading.lineStarts.push_back(at + 1);
            return;
        }
        for (size_t i = 0; i < text.size(); ++i) {
            // A CRLF is a single line break of two bytes. For "a\r\nb" the stored drop is 2, the
            // place of 'b' in the parser's "a\nb", and RawOffset(2) gives 3, its place in the raw
            // text. Subtracting the drops so far keeps later entries in the parser's offsets too.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                // The parser's text has one byte less from here on.
                m_drops.push_back(i + 1 - m_drops.size());
                // Steps over the '\n', which would otherwise start a second line.
                ++i;
                m_reading.lineStarts.push_back(i + 1);
            } else if (text[i] == '\n' || text[i] == '\r') {
                // A lone '\r' starts a line as well but stays one byte in the parser's text, so it
                // adds no drop.
                m_reading.lineStarts.push_back(i + 1);
            }
        }
    }

    ElementScan* Scanning() override { return &m_scan; }

    // Runs for a failed parse too: the stop is noted first, then whatever elements the parser did
    // build are recorded.
    void Parsed(TiXmlDocument& xml) override {
        if (xml.Error()) {
            ReadStop& stop = m_reading.stop;
            stop.id = xml.ErrorId();
            stop.message = xml.ErrorDesc() != nullptr ? xml.ErrorDesc() : "";
            // Where the parser gives no place it ran out of text.
            stop.offset = OffsetAt(xml.ErrorRow(), xml.ErrorCol());
            if (stop.offset == kNoOffset)
                stop.offset = m_reading.text.size();
            stop.line = LineOf(stop.offset);
        }
        // Every element in document order, without recursion.
        m_reading.elements.reserve(m_scan.spans.size() + 1);
        TiXmlElement* element = xml.FirstChildElement();
        int parent = -1;
        int depth = 1;
        // A preorder walk. `parent` is the index of the current element's parent in
        // m_reading.elements, -1 at the top, and `depth` starts at 1, so both have to move with
        // every step down or up.
        while (element != nullptr) {
            Record(*element, parent, depth);
            if (TiXmlElement* child = element->FirstChildElement()) {
                // Record has just appended this element, so the last index is the parent of its
                // first child.
                parent = static_cast<int>(m_reading.elements.size()) - 1;
                ++depth;
                element = child;
                continue;
            }
            // Climbs until an element has a next sibling. Above a top-level element stands the
            // document, for which ToElement gives null, and that ends both loops.
            while (element != nullptr && element->NextSiblingElement() == nullptr) {
                TiXmlNode* up = element->Parent();
                element = up != nullptr ? up->ToElement() : nullptr;
                if (element != nullptr) {
                    parent = m_reading.elements[static_cast<size_t>(parent)].parent;
                    --depth;
                }
            }
            if (element != nullptr)
                element = element->NextSiblingElement();
        }
    }

    void Built(const TiXmlElement& element, CScriptNode& node, uint32_t number) override {
        // Undoes the index + 1 that Record stored as user data. The element must have been
        // recorded, since without the mark the index would wrap round to a huge value.
        const size_t index = reinterpret_cast<size_t>(element.GetUserData()) - 1;
        ReadElement& read = m_reading.elements[index];
        read.node = static_cast<int>(number);
        read.type = node.GetType();
        if (read.type == kTypeActionRandom)
            m_groupElements[&node] = static_cast<int>(index);
    }

    void Refused(LoadRefusal why) override {
        // The first refusal stands; a later one changes nothing.
        if (m_reading.refusal != LoadRefusal::kNone)
            return;
        m_reading.refusal = why;
        if (why == LoadRefusal::kTooDeep) {
            // The loader's scan stops at the limit; how deep it goes is counted to the end.
            std::string text = m_reading.text;
            // The spans hold offsets in the parser's text, where a CRLF has become one byte, so
            // this copy must be normalized before span.start can be used to cut it.
            NormalizeLikeLoadFile(&text);
            text.append(kParsePadding, '\0');
            m_reading.deepest =
                MeasureElementDepth(text.data(), text.size() - kParsePadding, INT_MAX - 1);
            // Spans are in document order, so the first one past the limit is where the refusal
            // belongs.
            for (const ElementSpan& span : m_scan.spans) {
                if (span.level > kMaxScriptDepth) {
                    m_reading.refusalOffset = RawOffset(span.start);
                    StopBefore(text, span.start);
                    break;
                }
            }
        } else if (why == LoadRefusal::kNotDocument && !m_reading.elements.empty()) {
            m_reading.refusalOffset = m_reading.elements.front().start;
        }
        if (m_reading.refusalOffset != kNoOffset)
            m_reading.refusalLine = LineOf(m_reading.refusalOffset);
    }

    // What the built tree plays, and what each random group's draws can give.
    void CountActions(CScriptNode* root) {
        // The tree must still be alive here, as the group map is keyed by node address.
        const Actions all = Count(root);
        m_reading.leastActions = Clamp(all.least);
        m_reading.mostActions = Clamp(all.most);
        // Count adds a group after its children, so a nested group comes before the one around it;
        // sorting by element index restores document order.
        std::sort(m_reading.groups.begin(), m_reading.groups.end(),
                  [](const ReadGroup& a, const ReadGroup& b) { return a.element < b.element; });
    }

private:
    // Where the parser would give up before the element past the depth limit, which the
    // scan counts on past: the text before that element nests no deeper than the limit, so
    // it is parsed on its own. Only a place before the cut counts (the cut itself leaves
    // elements open).
    void StopBefore(const std::string& parsed, size_t cut) {
        std::string prefix = parsed.substr(0, cut);
        prefix.append(kParsePadding, '\0');
        TiXmlDocument xml;
        // OffsetAt takes a tab as one column, so the parser has to count it that way too.
        xml.SetTabSize(1);
        xml.Parse(prefix.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        if (!xml.Error())
            return;
        // The prefix starts where the whole text does, so its rows and columns hold for the whole
        // text. OffsetAt gives a raw offset, which is why the cut goes through RawOffset before
        // the two are compared.
        const size_t at = OffsetAt(xml.ErrorRow(), xml.ErrorCol());
        if (at == kNoOffset || at >= RawOffset(cut))
            return;
        m_reading.stop.id = xml.ErrorId();
        m_reading.stop.message = xml.ErrorDesc() != nullptr ? xml.ErrorDesc() : "";
        m_reading.stop.offset = at;
        m_reading.stop.line = LineOf(at);
    }

    size_t RawOffset(size_t parsed) const {
        // Adds one byte for each CR dropped at or before this place. With drops {2, 4} from
        // "a\r\nb\r\nc", offset 2 becomes 3 and offset 4 becomes 6. The drops are stored in
        // ascending order, as the binary search needs.
        return parsed +
               static_cast<size_t>(std::upper_bound(m_drops.begin(), m_drops.end(), parsed) -
                                   m_drops.begin());
    }

    int LineOf(size_t offset) const {
        const auto& starts = m_reading.lineStarts;
        // Elements come in document order: the last answer's line or the next one is
        // nearly always it, without a search of every line.
        for (size_t line = m_lastLine; line < m_lastLine + 2 && line <= starts.size(); ++line) {
            if (starts[line - 1] <= offset && (line == starts.size() || offset < starts[line])) {
                m_lastLine = line;
                return static_cast<int>(line);
            }
        }
        const size_t line = static_cast<size_t>(
            std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
        // Zero comes out only when there are no line starts; remembering it would make the next
        // lookup read starts[line - 1] before the first entry.
        if (line >= 1)
            m_lastLine = line;
        return static_cast<int>(line);
    }

    // The offset of the parser's row and column (1-based, a tab one column).
    size_t OffsetAt(int row, int column) const {
        const auto& starts = m_reading.lineStarts;
        const std::string& text = m_reading.text;
        // A row outside the text, such as 0, gives kNoOffset, and the callers choose what to do
        // instead.
        if (row < 1 || static_cast<size_t>(row) > starts.size())
            return kNoOffset;
        size_t p = starts[static_cast<size_t>(row) - 1];
        // The walk ends at the line break, so a column past the end of the line gives the place of
        // the break and not one on the next line.
        for (int col = 1; col < column && p < text.size();) {
            if (text[p] == '\n' || text[p] == '\r')
                break;
            if (m_scan.utf8 && IsZeroWidth(text, p)) {
                // Moves on without counting a column, matching how the parser counted.
                p += 3;
                continue;
            }
            // A whole character is one column in UTF-8 and a single byte is one otherwise. Column
            // 2 of a line starting with a two-byte letter is thus byte 2 of the line in UTF-8 and
            // byte 1 in other text.
            p += m_scan.utf8 ? Utf8CharBytes(static_cast<unsigned char>(text[p])) : 1;
            ++col;
        }
        // A character cut off by the end of the text can carry p past it.
        return std::min(p, text.size());
    }

    void Record(TiXmlElement& element, int parent, int depth) {
        const size_t index = m_reading.elements.size();
        // Stored as index + 1 so that the first element's mark is not null; Built subtracts the
        // one again.
        element.SetUserData(reinterpret_cast<void*>(index + 1));
        m_reading.elements.emplace_back();
        ReadElement& read = m_reading.elements.back();
        read.name = element.ValueStr();
        read.parent = parent;
        read.depth = depth;
        read.parserRow = element.Row();
        read.nameIndex = Intern(read.name);
        // Attribute names and values of all elements share two flat stores. An element keeps where
        // its own part begins in each, so its attributes must be appended in one go and in the
        // same order to both.
        read.attributes = m_reading.attributeNames.size();
        read.values = m_reading.values.size();
        for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
            const std::string& value = a->ValueStr();
            m_reading.attributeNames.push_back(Intern(a->NameTStr()));
            // The zero byte ends a value in the shared store, so a value is cut at its own first
            // one; an embedded zero would shift the values read after it.
            m_reading.values.append(value, 0, std::min(value.find('\0'), value.size()))
                .push_back('\0');
            ++read.attributeCount;
        }
        // The scan saw the same start tags in the same order; where it did not (it cannot
        // be trusted past a point the parser gave up on), the parser's position is used.
        const ElementSpan* span = index < m_scan.spans.size() ? &m_scan.spans[index] : nullptr;
        // The span counts only if its name has the same length and the same bytes in the raw text
        // as the parsed element's name.
        if (span != nullptr && span->nameLength == read.name.size() &&
            m_reading.text.compare(RawOffset(span->nameStart), read.name.size(), read.name) == 0) {
            read.start = RawOffset(span->start);
            // npos means the scan did not reach that point. It must not go through RawOffset,
            // which would add the drops to it, so the field keeps its default.
            if (span->tagEnd != std::string::npos)
                read.tagEnd = RawOffset(span->tagEnd);
            if (span->end != std::string::npos)
                read.end = RawOffset(span->end);
        } else {
            const size_t at = OffsetAt(element.Row(), element.Column());
            read.start = at != kNoOffset ? at : m_reading.text.size();
        }
        read.line = LineOf(read.start);
    }

    // Steps through the element's zero-terminated values alongside its name indexes and returns
    // the first match, or null. The pointer leads into m_reading.values and holds only until that
    // string changes.
    const char* Attribute(int element, const char* name) const {
        const ReadElement& e = m_reading.elements[static_cast<size_t>(element)];
        const char* value = m_reading.values.c_str() + e.values;
        for (int i = 0; i < e.attributeCount; ++i) {
            const int32_t n = m_reading.attributeNames[e.attributes + static_cast<size_t>(i)];
            if (m_reading.names[static_cast<size_t>(n)] == name)
                return value;
            value += std::strlen(value) + 1;
        }
        return nullptr;
    }

    int32_t Intern(const std::string& name) {
        // A lesson has few names, each met many times: a small cache in front of the map
        // spares most of the hashing.
        size_t key = name.size();
        // Length, first and last byte pick the slot: "need" gives 4 * 31 + 110 * 7 + 100 = 994,
        // which is slot 226 of 256.
        if (!name.empty())
            key = key * 31 + static_cast<unsigned char>(name.front()) * 7 +
                  static_cast<unsigned char>(name.back());
        int32_t& cached = m_recent[key % kRecent];
        // Different names can share a slot, so the name itself is compared; a clash costs a map
        // lookup and gives no wrong index. `cached` is a reference, so the returns below also
        // refill the slot.
        if (cached >= 0 && m_reading.names[static_cast<size_t>(cached)] == name)
            return cached;
        const auto found = m_nameIndex.find(name);
        if (found != m_nameIndex.end())
            return cached = found->second;
        const int32_t index = static_cast<int32_t>(m_reading.names.size());
        m_reading.names.push_back(name);
        m_nameIndex.emplace(name, index);
        return cached = index;
    }

    Actions Count(CScriptNode* node) {
        const int type = node->GetType();
        if (type == kTypeAction)
            return {1, 1};  // what it holds is neither numbered nor counted
        std::vector<Actions> children;
        Actions sum;
        for (int i = 0; i < node->GetChildCount(); ++i) {
            CScriptNode* child = node->GetChild(i);
            // A null child counts as zero but keeps its place, because the ranges in Draws address
            // children by position.
            children.push_back(child != nullptr ? Count(child) : Actions{});
            sum.least += children.back().least;
            sum.most += children.back().most;
        }
        if (type != kTypeActionRandom)
            return sum;
        const auto found = m_groupElements.find(node);
        if (found == m_groupElements.end())
            return sum;
        const Actions drawn = Draws(found->second, children);
        // The group is reported with its own bounds even when it lies inside another group, whose
        // draw may leave it out.
        m_reading.groups.push_back({found->second, Clamp(drawn.least), Clamp(drawn.most)});
        return drawn;
    }

    // A group draws `need` of its children, or of its "start;count" ranges when it lists
    // them; an action drawn again plays again.
    Actions Draws(int element, const std::vector<Actions>& children) {
        const char* needText = Attribute(element, "need");
        const char* list = Attribute(element, "randomlist");
        const int need = needText != nullptr ? ParseIntLikeAtoi(needText) : 0;
        // A missing need counts as 0, and a group that draws nothing plays nothing.
        if (need <= 0)
            return {};
        if (list == nullptr || *list == '\0')
            return Pick(children, need);
        // before[i] sums the first i children, so a range is the difference of two entries. With
        // most values 1, 2 and 3 the sums are 0, 1, 3, 6, and the range "1;2" gives 6 - 1 = 5.
        std::vector<Actions> before(children.size() + 1);
        for (size_t i = 0; i < children.size(); ++i) {
            before[i + 1].least = before[i].least + children[i].least;
            before[i + 1].most = before[i].most + children[i].most;
        }
        std::vector<Actions> ranges;
        for (const std::string& range : SplitText(list, '|')) {
            const std::vector<std::string> numbers = SplitText(range, ';');
            Actions actions;
            // An entry that is not two numbers stays a choice worth zero actions, so it can still
            // lower the least a draw gives.
            if (numbers.size() == 2) {
                const int64_t start = ParseIntLikeAtoi(numbers[0].c_str());
                const int64_t count = ParseIntLikeAtoi(numbers[1].c_str());
                const int64_t n = static_cast<int64_t>(children.size());
                const int64_t from = std::clamp<int64_t>(start, 0, n);
                // The end is taken from the start as written, not from the clamped one: "-1;3"
                // over five children covers 0 up to 2, two children. The sum is made in 64 bits,
                // then clamped.
                const int64_t to = count > 0 ? std::clamp<int64_t>(start + count, 0, n) : from;
                if (to > from) {
                    actions.least = before[static_cast<size_t>(to)].least -
                                    before[static_cast<size_t>(from)].least;
                    actions.most = before[static_cast<size_t>(to)].most -
                                   before[static_cast<size_t>(from)].most;
                }
            }
            ranges.push_back(actions);
        }
        return Pick(ranges, need);
    }

    LessonReading& m_reading;
    // Its offsets are in the parser's text and go through RawOffset before they enter the reading.
    ElementScan m_scan;
    mutable size_t m_lastLine = 1;  // the line LineOf last answered, 1-based
    std::vector<size_t> m_drops;    // offsets in the parser's text after which one CR is gone
    std::unordered_map<const CScriptNode*, int> m_groupElements;  // random groups' elements
    std::unordered_map<std::string, int32_t> m_nameIndex;         // in m_reading.names
    static constexpr size_t kRecent = 256;
    std::array<int32_t, kRecent> m_recent = MakeRecent();  // names last met, -1 for none

    // Zero is a valid name index, so empty slots need -1.
    static std::array<int32_t, kRecent> MakeRecent() {
        std::array<int32_t, kRecent> recent{};
        recent.fill(-1);
        return recent;
    }
};

// Runs one load, through the callable given, under a fresh observer. A result of 0 means a tree
// was built; it is used for counting and then released here, so the reading carries numbers and no
// node pointers.
template <typename Load>
LessonReading Read(Load load) {
    LessonReading reading;
    CReadingObserver observer(&reading);
    LoadedScript loaded;
    reading.result = load(&loaded, &observer);
    // Takes the maximum because Refused may already have set a greater depth from its own scan.
    for (const ReadElement& element : reading.elements)
        reading.deepest = std::max(reading.deepest, element.depth);
    if (reading.result == 0) {
        reading.actionCount = loaded.actionCount;
        reading.inputCount = loaded.inputCount;
        reading.nodeCount = static_cast<int>(loaded.nodeCount);
        // Must come before the release, since it walks the nodes.
        observer.CountActions(loaded.document);
        loaded.document->ReleaseChildren();
        loaded.document->Release();
    } else {
        // Built may have filled in some nodes before the load gave up. No tree is left for them to
        // refer to, so they are cleared.
        for (ReadElement& element : reading.elements) {
            element.node = -1;
            element.type = 0;
        }
    }
    return reading;
}

}  // namespace

std::vector<ReadAttribute> AttributesOf(const LessonReading& reading, const ReadElement& element) {
    std::vector<ReadAttribute> attributes;
    const char* value = reading.values.c_str() + element.values;
    for (int i = 0; i < element.attributeCount; ++i) {
        const int32_t n = reading.attributeNames[element.attributes + static_cast<size_t>(i)];
        attributes.push_back({reading.names[static_cast<size_t>(n)], value});
        // The size plus the zero byte leads to the next value: in "2\0abc\0" the second one starts
        // at 0 + 1 + 1 = 2.
        value += attributes.back().value.size() + 1;
    }
    return attributes;
}

LessonReading ReadLessonText(std::string text, const ElementTable& elements) {
    return Read([&](LoadedScript* out, CLoadObserver* observer) {
        // The text can be moved out because Read calls this lambda once.
        return LoadScriptFromTextObserved(std::move(text), elements, out, observer);
    });
}

LessonReading ReadLessonFile(const std::string& path, const ElementTable& elements) {
    return Read([&](LoadedScript* out, CLoadObserver* observer) {
        return LoadScriptObserved(path, elements, out, observer);
    });
}

CUtf16Offsets::CUtf16Offsets(const std::string& text) : m_text(text) {
    unsigned char any = 0;  // one pass with no early exit, which the compiler vectorizes
    for (const char c : text) any |= static_cast<unsigned char>(c);
    // Bytes below 0x80 are whole characters of one UTF-16 unit, so the byte offset is already the
    // answer and no checkpoints are needed.
    m_bAscii = any < 0x80;
    if (m_bAscii)
        return;
    m_checkpoints.reserve(text.size() / kStep + 1);
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Entry k holds the UTF-16 units begun before byte k * kStep, so At has fewer than kStep
        // bytes left to count.
        if (i % kStep == 0)
            m_checkpoints.push_back(units);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Continuation bytes add nothing. A lead byte from 0xF0 up begins a four-byte character,
        // which takes a surrogate pair; a two-byte letter followed by such a character makes 1 + 2
        // = 3 units.
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    // The loop stops before i reaches the size, so when the size is a multiple of kStep the entry
    // that At reads for the end of the text is added here.
    if (text.size() % kStep == 0)
        m_checkpoints.push_back(units);
}

size_t CUtf16Offsets::At(size_t byteOffset) const {
    // An offset past the end gives the length of the whole text, which also keeps the checkpoint
    // index in range.
    byteOffset = std::min(byteOffset, m_text.size());
    if (m_bAscii)
        return byteOffset;
    size_t units = m_checkpoints[byteOffset / kStep];
    // An offset inside a character counts that character in full, as its lead byte lies before the
    // offset.
    for (size_t i = byteOffset / kStep * kStep; i < byteOffset; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_text[i]);
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}
