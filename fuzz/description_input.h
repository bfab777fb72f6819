// Turns arbitrary bytes into a description, written by CDescription and by JsonCpp's
// stream writer, which must give the same bytes: shared by the description fuzzer and the
// test that replays its corpus.
//
// Layout: a run of members, each one byte (its low four bits pick the key, bit 4 makes it
// a number), then four bytes of a number (little-endian) or one byte of length and that
// many bytes of text. A member cut short by the end of the input is left out.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../tests/mirelo/styled_json.h"
#include "description.h"

namespace description_input {

// Keys need no escaping; they differ in length, case, prefixes and bytes above 127, which
// all decide where a member sorts.
inline const std::string_view kKeys[16] = {
    "",     "a",    "Z", "id", "in",       "input", "inputact", "interactive",
    "text", "type", "x", "x0", "\xC3\xA9", "\xFF",  "file",     "duration"};

// The two texts of one input, CDescription's first.
inline std::pair<std::string, std::string> WriteBoth(const std::uint8_t* data, std::size_t size) {
    CDescription description;
    Json::Value value(Json::objectValue);
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t head = data[at++];
        const std::string_view key = kKeys[head & 15];
        const std::string keyText(key);
        if ((head & 16) != 0) {
            if (size - at < 4)
                break;
            const std::uint32_t bits = static_cast<std::uint32_t>(data[at]) |
                                       static_cast<std::uint32_t>(data[at + 1]) << 8 |
                                       static_cast<std::uint32_t>(data[at + 2]) << 16 |
                                       static_cast<std::uint32_t>(data[at + 3]) << 24;
            at += 4;
            const int number = static_cast<int>(bits);
            description.Set(key, number);
            value[keyText] = number;
        } else {
            if (at >= size)
                break;
            const std::size_t length = data[at++];
            if (size - at < length)
                break;
            const std::string text(reinterpret_cast<const char*>(data + at), length);
            at += length;
            description.Set(key, text);
            value[keyText] = text;
        }
    }
    return {description.Write(), WriteStyledJson(value)};
}

// "" when both writers agree, else both texts.
inline std::string RunDescriptionInput(const std::uint8_t* data, std::size_t size) {
    const auto [ours, reference] = WriteBoth(data, size);
    if (ours == reference)
        return "";
    return "CDescription wrote\n" + ours + "JsonCpp wrote\n" + reference;
}

}  // namespace description_input
