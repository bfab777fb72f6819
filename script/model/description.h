// The one text form of every node and cast description.
#pragma once

#include <cassert>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// A flat description of string and integer members, in the one text form of every
// description: members ascending by key, one per line, indented by three spaces, " : "
// between key and value, a line break at the end, UTF-8 passed through unescaped (only
// '"', '\' and control characters are escaped). These are the bytes of JsonCpp's stream
// writer set to three-space indentation and unescaped UTF-8, written without building a
// Json::Value: a description is written at every play step, in one pass into the
// caller's buffer, with no allocation of its own once that buffer has grown. Members set
// in ascending key order are simply appended; any other order is sorted on the way.
class CDescription {
public:
    // Writes into a text of its own, handed out by Write.
    CDescription() : m_text(m_own) { Reset(); }
    // Writes into `out`, over what it held; Close finishes the text there.
    explicit CDescription(std::string& out) : m_text(out) { Reset(); }
    CDescription(const CDescription&) = delete;
    CDescription& operator=(const CDescription&) = delete;

    // `key` must outlive the description and need no escaping (a literal name). A key set
    // twice keeps its last value.
    void Set(std::string_view key, std::string_view text) {
        const size_t offset = m_nUsed;
        char* const start = Room(MemberRoom(key.size(), text.size()));
        m_nUsed += static_cast<size_t>(WriteText(WriteKey(start, key), text) - start);
        Add(key, offset);
    }
    void Set(std::string_view key, int number) {
        const size_t offset = m_nUsed;
        char* const start = Room(MemberRoom(key.size(), 0));
        m_nUsed += static_cast<size_t>(WriteNumber(WriteKey(start, key), number) - start);
        Add(key, offset);
    }

    // The same for keys given in ascending order, as a node's description gives them:
    // appended without a look at the others (debug builds check the order). A
    // description written this way takes no Set.
    void Append(std::string_view key, std::string_view text) {
        CheckOrder(key);
        char* const start = Room(MemberRoom(key.size(), text.size()));
        m_nUsed += static_cast<size_t>(WriteText(WriteKey(start, key), text) - start);
    }
    void Append(std::string_view key, int number) {
        CheckOrder(key);
        char* const start = Room(MemberRoom(key.size(), 0));
        m_nUsed += static_cast<size_t>(WriteNumber(WriteKey(start, key), number) - start);
    }

    // Finishes the text in the buffer written into; the description is spent.
    void Close();
    // Close, then the text; for a description with a text of its own.
    std::string Write();

private:
    // Each member's line in m_text, with the separator in front of it.
    struct Member {
        const char* key;
        size_t keyLength;
        size_t offset;
        size_t length;
        std::string_view Key() const { return std::string_view(key, keyLength); }
    };

    // Takes over the buffer's room; a buffer's first description makes room for any
    // node's.
    void Reset();
    // The most a member of that key and text length can take (",\n   \"key\" : " and the
    // value, every byte escaped, or a number).
    static size_t MemberRoom(size_t keyLength, size_t textLength) {
        return 11 + keyLength + 2 + 6 * textLength + 12;
    }
    // Room for `bytes` more after the text written so far: its start.
    char* Room(size_t bytes) {
        if (m_nRoom - m_nUsed < bytes)
            Grow(bytes);
        return m_pText + m_nUsed;
    }
    void Grow(size_t bytes);

    static char* WriteKey(char* out, std::string_view key) {
        std::memcpy(out, ",\n   \"", 6);
        std::memcpy(out + 6, key.data(), key.size());
        std::memcpy(out + 6 + key.size(), "\" : ", 4);
        return out + 10 + key.size();
    }
    // The value quoted; plain bytes are copied as they come, the rest goes through
    // WriteEscaped.
    static char* WriteText(char* out, std::string_view text) {
        *out++ = '"';
        const char* p = text.data();
        const char* const end = p + text.size();
        for (; p < end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\')
                return WriteEscaped(out, p, end);
            *out++ = static_cast<char>(c);
        }
        *out++ = '"';
        return out;
    }
    static char* WriteEscaped(char* out, const char* p, const char* end);
    static char* WriteNumber(char* out, int number) {
        if (number >= 0 && number < 10) {
            *out = static_cast<char>('0' + number);
            return out + 1;
        }
        return WriteLongNumber(out, number);
    }
    static char* WriteLongNumber(char* out, int number);

    // Byte order; keys are short.
    static bool KeyBefore(std::string_view a, std::string_view b) {
        const size_t n = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
        return a.size() < b.size();
    }
    // Keeps the place of the line just appended at m_text[offset...]: at the end for a key
    // after the last one, anything else through Place.
    void Add(std::string_view key, size_t offset) {
        if (m_nMembers < kInlineMembers && m_pMembers == m_inline &&
            (m_nMembers == 0 || KeyBefore(m_inline[m_nMembers - 1].Key(), key))) {
            Member& member = m_inline[m_nMembers++];
            member.key = key.data();
            member.keyLength = key.size();
            member.offset = offset;
            member.length = m_nUsed - offset;
            return;
        }
        Place(key, offset);
    }
    void Place(std::string_view key, size_t offset);
#ifndef NDEBUG
    void CheckOrder(std::string_view key) {
        assert(m_lastKey.data() == nullptr || KeyBefore(m_lastKey, key));
        m_lastKey = key;
    }
    std::string_view m_lastKey;
#else
    void CheckOrder(std::string_view) {}
#endif

    std::string m_own;
    std::string& m_text;      // ",\n   \"key\" : value" for each member, in key order
    char* m_pText = nullptr;  // m_text's bytes
    size_t m_nRoom = 0;       // m_text's size: the room written into
    size_t m_nUsed = 0;       // bytes written
    // The members' places: in m_inline, or in m_more once they outnumber it (no node
    // description comes near).
    static constexpr size_t kInlineMembers = 32;
    Member m_inline[kInlineMembers];
    std::vector<Member> m_more;
    Member* m_pMembers = m_inline;
    size_t m_nMembers = 0;
};
