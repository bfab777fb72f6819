// The cast: member lookup, the member descriptions byte for byte, and GetCastInfo.
#include "cast.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "description.h"
#include "lesson_elements.h"
#include "loader.h"
#include "script_document.h"
#include "styled_json.h"

namespace {

class Lesson {
public:
    explicit Lesson(const std::string& xml) { m_result = LoadScriptFromText(xml, &m_script); }
    Lesson(const char* path, bool) { m_result = LoadScript(path, &m_script); }
    ~Lesson() {
        if (m_script.document != nullptr) {
            m_script.document->ReleaseChildren();
            m_script.document->Release();
        }
    }
    CScriptDocument* Doc() const { return m_script.document; }
    int Result() const { return m_result; }

private:
    LoadedScript m_script;
    int m_result;
};

const std::string kFixture = std::string(LESSON_FIXTURE_DIR) + "/cast-lesson.xml";

TEST(Cast, DescribesAMemberByteForByte) {
    Lesson l(kFixture.c_str(), true);
    ASSERT_EQ(l.Result(), 0);
    EXPECT_EQ(GetCastInfo(l.Doc(), "greeting", ""),
              "{\n"
              "   \"file\" : \"\",\n"
              "   \"id\" : \"greeting\",\n"
              "   \"name\" : \"txt\",\n"
              "   \"role\" : \"\",\n"
              "   \"src\" : \"\",\n"
              "   \"text\" : \"Gr\xC3\xBC\xC3\x9F dich, caf\xC3\xA9 \xE2\x80\x93 "
              "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE6\x97\xA5\xE6\x9C\xAC\"\n"
              "}\n");
    EXPECT_EQ(GetCastInfo(l.Doc(), "hello", ""),
              "{\n"
              "   \"file\" : \"hello.wav\",\n"
              "   \"id\" : \"hello\",\n"
              "   \"name\" : \"wav\",\n"
              "   \"role\" : \"teacher\",\n"
              "   \"src\" : \"sounds/hello.wav\",\n"
              "   \"text\" : \"Hello\"\n"
              "}\n");
    // Only the quotation mark, the backslash and control characters are escaped.
    EXPECT_EQ(GetCastInfo(l.Doc(), "apple", ""),
              "{\n"
              "   \"file\" : \"\",\n"
              "   \"id\" : \"apple\",\n"
              "   \"name\" : \"img\",\n"
              "   \"role\" : \"\",\n"
              "   \"src\" : \"pictures/apple.svg\",\n"
              "   \"text\" : \"an \\\"apple\\\" \\\\ slash\\ttab\"\n"
              "}\n");
}

TEST(Cast, FieldsOneAtATime) {
    Lesson l(kFixture.c_str(), true);
    ASSERT_EQ(l.Result(), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"src", "sounds/hello.wav"},
        {"text", "Hello"},
        {"role", "teacher"},
        {"name", "wav"},
        {"file", "hello.wav"},
        {"id", ""},
        {"Name", ""},
        {"names", ""},
        {" src", ""},
    };
    for (const auto& [field, value] : cases) {
        EXPECT_EQ(GetCastInfo(l.Doc(), "hello", field), value) << field;
    }
    EXPECT_EQ(GetCastInfo(l.Doc(), "clip", "name"), "avi");
    EXPECT_EQ(GetCastInfo(l.Doc(), "clip", "text"), "");
}

TEST(Cast, LookupsThatFindNothingGiveTheEmptyText) {
    Lesson l(kFixture.c_str(), true);
    ASSERT_EQ(l.Result(), 0);
    EXPECT_EQ(GetCastInfo(l.Doc(), "Greeting", ""), "");    // ids are case-sensitive
    EXPECT_EQ(GetCastInfo(l.Doc(), "notamember", ""), "");  // an act inside the cast
    EXPECT_EQ(GetCastInfo(l.Doc(), "", ""), "");
    EXPECT_EQ(GetCastInfo(nullptr, "greeting", ""), "");
    // The first of two members with the same id wins.
    EXPECT_EQ(GetCastInfo(l.Doc(), "greeting", "text").substr(0, 3), "Gr\xC3");

    Lesson noCast("<document><scene id='s'><cast><txt id='a' text='t'/></cast></scene></document>");
    ASSERT_EQ(noCast.Result(), 0);
    EXPECT_EQ(GetCastInfo(noCast.Doc(), "a", ""), "");
}

TEST(Cast, OnlyTheFirstCastCounts) {
    Lesson l(
        "<document><cast><txt id='a' text='one'/></cast>"
        "<cast><txt id='b' text='two'/></cast></document>");
    ASSERT_EQ(l.Result(), 0);
    EXPECT_EQ(GetCastInfo(l.Doc(), "a", "text"), "one");
    EXPECT_EQ(GetCastInfo(l.Doc(), "b", "text"), "");
    auto* cast = static_cast<CCast*>(l.Doc()->GetChild(0));
    EXPECT_EQ(cast->FindMember("a"), cast->GetChild(0));
    EXPECT_EQ(cast->FindMember("b"), nullptr);
}

TEST(Cast, AMemberWithOnlyIdAndTextHasEveryKey) {
    Lesson l("<document><cast><txt id='t' text='x'/></cast></document>");
    ASSERT_EQ(l.Result(), 0);
    EXPECT_EQ(GetCastInfo(l.Doc(), "t", ""),
              "{\n   \"file\" : \"\",\n   \"id\" : \"t\",\n   \"name\" : \"txt\",\n"
              "   \"role\" : \"\",\n   \"src\" : \"\",\n   \"text\" : \"x\"\n}\n");
}

TEST(Cast, ALongDescriptionIsNeverCut) {
    const std::string text(10000, 'y');
    Lesson l("<document><cast><txt id='t' text='" + text + "'/></cast></document>");
    ASSERT_EQ(l.Result(), 0);
    const std::string description = GetCastInfo(l.Doc(), "t", "");
    EXPECT_GT(description.size(), 10000u);
    EXPECT_NE(description.find(text + "\"\n}\n"), std::string::npos);
}

TEST(Cast, MediaParseTheirFourTexts) {
    Lesson l(
        "<document><cast><img id='i' src='s' text='t' role='r' file='f' other='o'/>"
        "</cast></document>");
    ASSERT_EQ(l.Result(), 0);
    const auto* media = static_cast<const CMedia*>(l.Doc()->GetChild(0)->GetChild(0));
    EXPECT_EQ(media->GetType(), kTypeMediaImg);
    EXPECT_STREQ(media->GetMediaKind(), "img");
    EXPECT_EQ(media->m_strId, "i");
    EXPECT_EQ(media->m_strSrc, "s");
    EXPECT_EQ(media->m_strText, "t");
    EXPECT_EQ(media->m_strRole, "r");
    EXPECT_EQ(media->m_strFile, "f");
    std::string json = "stale";
    const_cast<CMedia*>(media)->WriteJson(json);
    EXPECT_EQ(json, "");  // members describe themselves only through the cast
}

TEST(DescriptionWriter, FormatsMembersInKeyOrderWithRawUtf8) {
    Json::Value value(Json::objectValue);
    value["zeta"] = "\x01\x1f\x7f/";
    value["alpha"] = 42;
    value["mid"] = "\xC3\xA9\xF0\x9F\x98\x80\xFF";
    value["Upper"] = "\"\\\b\f\n\r\t";
    EXPECT_EQ(WriteStyledJson(value),
              "{\n"
              "   \"Upper\" : \"\\\"\\\\\\b\\f\\n\\r\\t\",\n"
              "   \"alpha\" : 42,\n"
              "   \"mid\" : \"\xC3\xA9\xF0\x9F\x98\x80\xFF\",\n"
              "   \"zeta\" : \"\\u0001\\u001f\x7f/\"\n"
              "}\n");
    EXPECT_EQ(WriteStyledJson(Json::Value(Json::objectValue)), "{}\n");
}

}  // namespace

namespace {

// The direct writer must give the very bytes JsonCpp gives, in any order of setting.
TEST(DescriptionWriter, DirectWriterMatchesJsonCpp) {
    const std::string texts[] = {
        "",
        "plain",
        "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
        std::string("ctl \x01\x08\x09\x0a\x0c\x0d\x1b\x1f \x7f end"),
        "\"quoted\" \\back\\slash/",
        "\xFF\xFE broken \xC3",
    };
    const char* keys[] = {"text", "id", "Zeta", "name", "a", "file", "id"};
    for (size_t shift = 0; shift < 7; ++shift) {
        Json::Value value(Json::objectValue);
        CDescription direct;
        for (size_t i = 0; i < 7; ++i) {
            const char* key = keys[(i + shift) % 7];
            const std::string& text = texts[(i + shift) % 6];
            if (i % 3 == 2) {
                value[key] = static_cast<int>(i * 1000 - 2500);
                direct.Set(key, static_cast<int>(i * 1000 - 2500));
            } else {
                value[key] = text;
                direct.Set(key, text);
            }
        }
        EXPECT_EQ(direct.Write(), WriteStyledJson(value)) << shift;
    }
    EXPECT_EQ(CDescription().Write(), WriteStyledJson(Json::Value(Json::objectValue)));
}

}  // namespace
