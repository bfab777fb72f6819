// The attribute reader every Parse receives: texts, integers read as atoi reads them,
// flags, and cast texts resolved through the tree built so far.
#include "attribute_reader.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <ostream>
#include <string>

#include "case_name.h"
#include "cast.h"
#include "lesson_elements.h"
#include "loader.h"
#include "script_document.h"

namespace {

// One element parsed from its XML text.
class Element {
public:
    explicit Element(const std::string& xml) {
        m_document.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    }
    const TiXmlElement* Get() const { return m_document.RootElement(); }

private:
    TiXmlDocument m_document;
};

TEST(Reader, StringIsTheParsedValueOrEmpty) {
    Element e("<e a='x &amp; &lt;y&gt; &#x41; caf\xC3\xA9' empty='' Name='upper'/>");
    CAttributeReader reader(e.Get(), nullptr);
    EXPECT_EQ(reader.GetString("a"), "x & <y> A caf\xC3\xA9");
    EXPECT_EQ(reader.GetString("empty"), "");
    EXPECT_EQ(reader.GetString("missing"), "");
    EXPECT_EQ(reader.GetString("name"), "");  // names are case-sensitive
    EXPECT_EQ(reader.GetString("Name"), "upper");

    CAttributeReader none(nullptr, nullptr);
    EXPECT_EQ(none.GetString("a"), "");
    EXPECT_EQ(none.GetInt("a"), 0);
    EXPECT_FALSE(none.GetBool("a"));
}

struct IntCase {
    const char* text;
    int value;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << "text '" << c.text << "'";
}

class ReaderInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ReaderInt, ReadsLikeAtoi) {
    Element e(std::string("<e n='") + GetParam().text + "'/>");
    EXPECT_EQ(CAttributeReader(e.Get(), nullptr).GetInt("n"), GetParam().value);
    EXPECT_EQ(ParseIntLikeAtoi(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderInt,
    ::testing::Values(IntCase{"42", 42}, IntCase{"5x", 5}, IntCase{"12abc34", 12},
                      IntCase{"abc", 0}, IntCase{"", 0}, IntCase{" -7", -7}, IntCase{"\t\n+8", 8},
                      IntCase{"- 5", 0}, IntCase{"--5", 0}, IntCase{"+-5", 0}, IntCase{"007", 7},
                      IntCase{"3.9", 3}, IntCase{"0x10", 0}, IntCase{"2147483647", INT_MAX},
                      IntCase{"-2147483648", INT_MIN},
                      // Out of range: held at the end of the range, as MSVC's atoi does.
                      IntCase{"2147483648", INT_MAX}, IntCase{"99999999999999999999", INT_MAX},
                      IntCase{"-99999999999999999999", INT_MIN}),
    CaseName());

TEST(Reader, AbsentIntegerIsZero) {
    Element e("<e/>");
    EXPECT_EQ(CAttributeReader(e.Get(), nullptr).GetInt("n"), 0);
}

TEST(Reader, BoolIsTrueOnlyForThreeSpellings) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true},      {"True", true},      {"TRUE", true},   {"tRUE", false},
        {"TRue", false},     {"1", false},        {"", false},      {"yes", false},
        {" true", false},    {"true ", false},    {"truex", false}, {"false", false},
        {"true&#0;x", true}, {"&#0;true", false},  // the value ends at a zero character
    };
    for (const auto& [text, expected] : cases) {
        Element e(std::string("<e b='") + text + "'/>");
        EXPECT_EQ(CAttributeReader(e.Get(), nullptr).GetBool("b"), expected) << '"' << text << '"';
    }
    Element absent("<e/>");
    EXPECT_FALSE(CAttributeReader(absent.Get(), nullptr).GetBool("b"));
}

// Builds a document from XML and hands back its root.
CScriptDocument* Load(const std::string& xml) {
    LoadedScript loaded;
    if (LoadScriptFromText(xml, &loaded) != 0)
        return nullptr;
    return loaded.document;
}

void Release(CScriptDocument* document) {
    if (document == nullptr)
        return;
    document->ReleaseChildren();
    document->Release();
}

TEST(Reader, CastTextComesFromTheFirstCastOfTheRoot) {
    CScriptDocument* document = Load(
        "<document><scene><cast><txt id='a' text='nested'/></cast></scene>"
        "<cast><act id='a' text='act'/><txt id='a' text='first'/><txt id='a' text='second'/>"
        "<wav id='w' text='sound'/></cast>"
        "<cast><txt id='b' text='second cast'/></cast></document>");
    ASSERT_NE(document, nullptr);
    Element e("<e/>");
    CAttributeReader reader(e.Get(), document);
    EXPECT_EQ(reader.GetCastText("a"), "first");
    EXPECT_EQ(reader.GetCastText("w"), "sound");
    EXPECT_EQ(reader.GetCastText("A"), "");
    EXPECT_EQ(reader.GetCastText("b"), "");
    EXPECT_EQ(reader.GetCastText(""), "");
    EXPECT_EQ(CAttributeReader(e.Get(), nullptr).GetCastText("a"), "");
    Release(document);

    CScriptDocument* noCast = Load("<document><scene/></document>");
    ASSERT_NE(noCast, nullptr);
    EXPECT_EQ(CAttributeReader(e.Get(), noCast).GetCastText("a"), "");
    Release(noCast);
}

}  // namespace
