// The one text form of every node and cast description.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A flat description of string and integer members, in the one text form of every
// description: members ascending by key, one per line, indented by three spaces, " : "
// between key and value, a line break at the end, UTF-8 passed through unescaped (only
// '"', '\' and control characters are escaped). These are the bytes of JsonCpp's stream
// writer set to three-space indentation and unescaped UTF-8, written without building a
// Json::Value: a description is written at every play step. Members set in ascending key
// order are simply appended; any other order is sorted on the way.
class CDescription {
public:
    CDescription() {
        m_text.reserve(768);
        m_members.reserve(32);
    }

    // `key` must outlive the description and need no escaping (a literal name). A key set
    // twice keeps its last value.
    void Set(std::string_view key, std::string_view text);
    void Set(std::string_view key, int number);

    // The text; the description is spent.
    std::string Write();

private:
    // Each member's line in m_text, with the separator in front of it.
    struct Member {
        std::string_view key;
        size_t offset;
        size_t length;
    };
    // Puts the line just appended at m_text[offset...] into its place by key.
    void Place(std::string_view key, size_t offset);

    std::string m_text;  // ",\n   \"key\" : value" for each member, in key order
    std::vector<Member> m_members;
};
