// The tools' reading of a lesson: what the loader builds from each element, where the
// parser stops and why a load gives up, with places in the text as given.
#include "lesson_reading.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../../fuzz/corpus_files.h"
#include "case_name.h"
#include "lesson_elements.h"
#include "script_document.h"
#include "script_node.h"

namespace {

// Each element as "name@line:node", node -1 when none is built.
std::string Outline(const LessonReading& reading) {
    std::string out;
    for (const ReadElement& e : reading.elements) {
        if (!out.empty())
            out += ' ';
        out += e.name + "@" + std::to_string(e.line) + ":" + std::to_string(e.node);
    }
    return out;
}

struct ReadCase {
    const char* what;
    std::string text;
    int result;
    LoadRefusal refusal;
    bool stopped;  // the parser gave up before the end
    const char* outline;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class ReadingCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadingCases, SayWhatTheLoaderBuilds) {
    const ReadCase& c = GetParam();
    const LessonReading reading = ReadLessonText(c.text);
    EXPECT_EQ(reading.result, c.result);
    EXPECT_EQ(static_cast<int>(reading.refusal), static_cast<int>(c.refusal));
    EXPECT_EQ(reading.stop.id != 0, c.stopped) << reading.stop.message;
    EXPECT_EQ(Outline(reading), c.outline);
    LoadedScript loaded;
    EXPECT_EQ(LoadScriptFromText(c.text, &loaded), c.result);
    if (loaded.document != nullptr) {
        loaded.document->ReleaseChildren();
        loaded.document->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reading, ReadingCases,
    testing::Values(
        ReadCase{"unknown elements are skipped with what they hold",
                 "<document>\n<zzz><scene/></zzz>\n<scene><action/></scene></document>", 0,
                 LoadRefusal::kNone, false,
                 "document@1:0 zzz@2:-1 scene@2:-1 scene@3:1 action@3:2"},
        ReadCase{"CR LF, CR and LF each end a line",
                 "<document>\r\n<cast/>\r<scene>\n<action/></scene></document>", 0,
                 LoadRefusal::kNone, false, "document@1:0 cast@2:1 scene@3:2 action@4:3"},
        ReadCase{"an unquoted value ends at a slash, which closes the tag",
                 "<document><scene><act id=x/><act/></scene></document>", 0, LoadRefusal::kNone,
                 false, "document@1:0 scene@1:1 act@1:2 act@1:3"},
        ReadCase{"a file ending right after a name still builds the element",
                 "<document><scene><action/></scene>\n<act", 0, LoadRefusal::kNone, true,
                 "document@1:0 scene@1:1 action@1:2 act@2:3"},
        ReadCase{"a processing instruction ends at its first '>'",
                 "<document><?>\n<scene/></document>", 0, LoadRefusal::kNone, false,
                 "document@1:0 scene@2:1"},
        ReadCase{"a closing tag of another element stops the parser",
                 "<document><scene>\n</scen><action/></document>", 0, LoadRefusal::kNone, true,
                 "document@1:0 scene@1:1"},
        ReadCase{"another root", "<lesson/>", -1, LoadRefusal::kNotDocument, false, "lesson@1:-1"},
        ReadCase{"no element", "just text", -1, LoadRefusal::kNoRoot, true, ""},
        ReadCase{"an internal DOCTYPE subset",
                 "<!DOCTYPE document [ <!ENTITY a \"x\"> ]>\n<document><scene/></document>", -1,
                 LoadRefusal::kNoRoot, false, ""},
        ReadCase{"a declaration attribute without a value",
                 "<?xml version=\"1.0\" standalone?>\n<document><scene/></document>", -1,
                 LoadRefusal::kNoRoot, false, ""}),
    CaseName());

TEST(Reading, TooDeepSaysWhereTheLimitIsPassedAndHowDeepTheTextGoes) {
    std::string text = "<document>\n";
    for (int i = 0; i < 300; ++i) text += "<control>";
    const LessonReading reading = ReadLessonText(text);
    EXPECT_EQ(reading.refusal, LoadRefusal::kTooDeep);
    EXPECT_EQ(reading.refusalLine, 2);
    EXPECT_EQ(reading.refusalOffset, 11u + 255u * 9u);
    EXPECT_EQ(reading.deepest, 301);
}

TEST(Reading, PlacesAreByteOffsetsOfTheTextAsGiven) {
    // Two bytes of "é", a CR LF and a tab before the second element.
    const std::string text = "<document a=\"\xC3\xA9\">\r\n\t<scene id=\"s\"></scene></document>";
    const LessonReading reading = ReadLessonText(text);
    ASSERT_EQ(reading.elements.size(), 2u);
    const ReadElement& scene = reading.elements[1];
    EXPECT_EQ(scene.start, text.find("<scene"));
    EXPECT_EQ(scene.tagEnd, text.find("</scene>"));
    EXPECT_EQ(scene.end, text.find("</document>"));
    EXPECT_EQ(scene.line, 2);
    EXPECT_EQ(reading.elements[0].end, text.size());
    const CUtf16Offsets units(reading.text);
    EXPECT_EQ(units.At(scene.start), scene.start - 1);  // "é" is one unit
    EXPECT_EQ(CUtf16Offsets(std::string("\xF0\x9F\x98\x80x")).At(5), 3u);
}

TEST(Reading, AttributeValuesAreWhatTheEngineReads) {
    const LessonReading reading = ReadLessonText(
        "<document><cast><txt id=\"a\" text=\"R&D &nbsp; &lt;x&#0;cut\" role=\"a\tb\nc\"/>"
        "</cast></document>");
    ASSERT_EQ(reading.elements.size(), 3u);
    const std::vector<ReadAttribute> attributes = AttributesOf(reading, reading.elements[2]);
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[1].value, "RD nbsp; <x");
    EXPECT_EQ(attributes[2].value, "a\tb\nc");
}

TEST(Reading, RandomGroupsSayWhatTheirDrawsCanGive) {
    const std::string plain =
        "<document><scene><action/><actionrandom need=\"2\"><action/><action/><action/>"
        "</actionrandom></scene></document>";
    // Ranges of one and of three actions: one draw gives one or three.
    const std::string ranges =
        "<document><scene><actionrandom need=\"1\" randomlist=\"0;1|1;3\"><action/><action/>"
        "<action/><action/></actionrandom></scene></document>";
    const LessonReading a = ReadLessonText(plain);
    EXPECT_EQ(a.actionCount, 3);
    EXPECT_EQ(a.leastActions, 3);
    EXPECT_EQ(a.mostActions, 3);
    ASSERT_EQ(a.groups.size(), 1u);
    EXPECT_EQ(a.elements[static_cast<size_t>(a.groups[0].element)].name, "actionrandom");
    const LessonReading b = ReadLessonText(ranges);
    EXPECT_EQ(b.leastActions, 1);
    EXPECT_EQ(b.mostActions, 3);
    EXPECT_TRUE(b.actionCount == 1 || b.actionCount == 3) << b.actionCount;
}

TEST(Reading, FilesAreReadAsLoadReadsThem) {
    EXPECT_EQ(ReadLessonFile("/no/such/lesson.xml").refusal, LoadRefusal::kUnreadable);
    const std::filesystem::path examples =
        std::filesystem::path(LESSON_FIXTURE_DIR) / ".." / ".." / "examples";
    int seen = 0;
    for (const auto& file : corpus_files::FilesIn(examples)) {
        if (file.extension() != ".xml")
            continue;
        ++seen;
        const LessonReading reading = ReadLessonFile(file.u8string());
        LoadedScript loaded;
        ASSERT_EQ(reading.result, LoadScript(file.u8string(), &loaded)) << file;
        EXPECT_EQ(reading.actionCount, loaded.actionCount) << file;
        EXPECT_EQ(reading.text, corpus_files::ReadBytes(file));
        for (const ReadElement& e : reading.elements) EXPECT_EQ(e.line, e.parserRow) << file;
        if (loaded.document != nullptr) {
            loaded.document->ReleaseChildren();
            loaded.document->Release();
        }
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
