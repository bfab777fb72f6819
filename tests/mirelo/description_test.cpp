// The flat-description writer against JsonCpp's styled writer: the same bytes for every
// character, number, key order and repeated key.
#include "description.h"
#include "styled_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct MemberValue {
    std::string key;
    std::string text;
    bool isNumber = false;
    int number = 0;
    MemberValue(std::string k, std::string t) : key(std::move(k)), text(std::move(t)) {}
    MemberValue(std::string k, int n) : key(std::move(k)), isNumber(true), number(n) {}
};

std::string WithJsonCpp(const std::vector<MemberValue>& members) {
    Json::Value value(Json::objectValue);
    for (const MemberValue& m : members) {
        if (m.isNumber) {
            value[m.key] = m.number;
        } else {
            value[m.key] = m.text;
        }
    }
    return WriteStyledJson(value);
}

std::string WithDescription(const std::vector<MemberValue>& members) {
    CDescription d;
    for (const MemberValue& m : members) {
        if (m.isNumber) {
            d.Set(m.key, m.number);
        } else {
            d.Set(m.key, m.text);
        }
    }
    return d.Write();
}

TEST(Description, EveryByteIsWrittenAsJsonCppWritesIt) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string alone(1, static_cast<char>(byte));
        const std::string inside = "a" + alone + "b" + alone;
        const std::vector<MemberValue> members = {{"alone", alone}, {"inside", inside}};
        EXPECT_EQ(WithDescription(members), WithJsonCpp(members)) << "byte " << byte;
    }
    const std::vector<MemberValue> utf8 = {{"text", "Grüße, \"日本\" \\ tab\tend\x7f"}};
    EXPECT_EQ(WithDescription(utf8), WithJsonCpp(utf8));
}

TEST(Description, NumbersAndTheEmptyObject) {
    const std::vector<MemberValue> numbers = {
        {"a", 0}, {"b", -1}, {"c", INT_MIN}, {"d", INT_MAX}, {"e", ""}};
    EXPECT_EQ(WithDescription(numbers), WithJsonCpp(numbers));
    EXPECT_EQ(WithDescription({}), WithJsonCpp({}));
    EXPECT_EQ(WithDescription({}), "{}\n");
}

TEST(Description, AnyKeyOrderAndRepeatedKeysGiveJsonCppsText) {
    std::vector<MemberValue> members = {{"input", "false"}, {"inputact", 1},  {"interactive", ""},
                                        {"id", "x"},        {"x", 3},         {"a", "first"},
                                        {"a", "second"},    {"Z", "upper"},   {"in", 2},
                                        {"x", -4},          {"", "empty key"}};
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::shuffle(members.begin(), members.end(), random);
        ASSERT_EQ(WithDescription(members), WithJsonCpp(members)) << "round " << round;
    }
}

// More members than the writer places inline, in any order.
TEST(Description, ManyMembersInAnyOrder) {
    std::vector<MemberValue> members;
    for (int i = 0; i < 45; ++i) {
        const std::string key = "k" + std::to_string(i);
        if (i % 2 == 0) {
            members.emplace_back(key, i);
        } else {
            members.emplace_back(key, "v" + key);
        }
    }
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(members.begin(), members.end(), random);
        ASSERT_EQ(WithDescription(members), WithJsonCpp(members)) << "round " << round;
    }
    std::sort(members.begin(), members.end(),
              [](const MemberValue& a, const MemberValue& b) { return a.key < b.key; });
    EXPECT_EQ(WithDescription(members), WithJsonCpp(members));
}

}  // namespace
