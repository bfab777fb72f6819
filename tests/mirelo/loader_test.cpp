// The loader: element table, tree shape, failures, the counters, TinyXML's way of reading
// a file, and the nesting guard.
#include "loader.h"
#include "lesson_elements.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../fuzz/corpus_files.h"
#include "../../fuzz/loader_input.h"
#include "cast.h"
#include "script_document.h"
#include "script_player.h"
#ifndef _WIN32
#include "fifo_feeder.h"
#endif

namespace {

namespace fs = std::filesystem;

struct Loaded {
    LoadedScript script;
    int result = -1;
    explicit Loaded(const std::string& xml) { result = LoadScriptFromText(xml, &script); }
    Loaded(const fs::path& file, bool) { result = LoadScript(file.u8string(), &script); }
    ~Loaded() {
        if (script.document != nullptr) {
            script.document->ReleaseChildren();
            script.document->Release();
        }
    }
    CScriptDocument* Doc() const { return script.document; }
};

// The types of a node's children, in order.
std::vector<int> ChildTypes(const CScriptNode* node) {
    std::vector<int> types;
    for (int i = 0; i < node->GetChildCount(); ++i) types.push_back(node->GetChild(i)->GetType());
    return types;
}

class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        m_path = fs::temp_directory_path() /
                 ("loader-test-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".xml");
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TempFile() { fs::remove(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(ElementTable, EveryNameCreatesItsClassAndNothingElseCreatesAnything) {
    const std::pair<const char*, int> rows[] = {
        {"document", kTypeDocument},
        {"cast", kTypeCast},
        {"txt", kTypeMediaTxt},
        {"wav", kTypeMediaWav},
        {"avi", kTypeMediaAvi},
        {"img", kTypeMediaImg},
        {"scene", kTypeScene},
        {"action", kTypeAction},
        {"actionrandom", kTypeActionRandom},
        {"act", kTypeAct},
        {"input", kTypeInput},
        {"filled", kTypeFilled},
        {"switch", kTypeSwitch},
        {"case", kTypeCase},
        {"default", kTypeDefault},
        {"rewind", kTypeRewind},
        {"endinput", kTypeEndInput},
        {"noinput", kTypeNoInput},
        {"onmaxcount", kTypeOnMaxCount},
        {"ptgrade", kTypePtGrade},
        {"control", kTypeControl},
    };
    for (const auto& [name, type] : rows) {
        CScriptNode* node = CreateNode(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(node->GetType(), type) << name;
        EXPECT_EQ(node->m_nRefCount, 1) << name;
        EXPECT_EQ(node->m_pParent, nullptr) << name;
        EXPECT_EQ(node->GetChildCount(), 0) << name;
        node->Release();
    }
    for (const char* name : {"Scene", "DOCUMENT", "acts", "ac", "", "media", "idnode", "script",
                             "scene ", "txt\xC3\xA9"}) {
        EXPECT_EQ(CreateNode(name), nullptr) << name;
    }
    EXPECT_EQ(CreateNode(nullptr), nullptr);
}

TEST(Loader, DocumentWithCastAndSceneKeepsDocumentOrder) {
    Loaded l("<document><cast/><scene id='s'/></document>");
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(ChildTypes(l.Doc()), (std::vector<int>{kTypeCast, kTypeScene}));
    EXPECT_EQ(l.Doc()->m_pParent, nullptr);
    EXPECT_EQ(l.Doc()->GetChild(1)->m_pParent, l.Doc());
    EXPECT_EQ(l.Doc()->m_nRefCount, 1);
}

TEST(Loader, CountsActionsAndActionsWithAnInput) {
    Loaded l(
        "<document><scene id='s'>"
        "<action id='a1'><act id='x'/></action>"
        "<action id='a2'><input id='i'/></action>"
        "<action id='a3'/></scene></document>");
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.script.actionCount, 3);
    EXPECT_EQ(l.script.inputCount, 1);
    EXPECT_EQ(l.Doc()->m_nActionTotal, 3);
}

TEST(Loader, UnknownElementsAreSkippedWithTheirContentButNotTheirSiblings) {
    Loaded l(
        "<document> text <!-- comment --><Scene id='x'><scene id='inner'/></Scene>"
        "<unknown><cast/></unknown><![CDATA[<scene/>]]><?pi x?><scene id='s'/> tail </document>");
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(ChildTypes(l.Doc()), std::vector<int>{kTypeScene});
    EXPECT_EQ(static_cast<CIdNode*>(l.Doc()->GetChild(0))->m_strId, "s");
}

TEST(Loader, MarkersIgnoreTheirAttributesAndHoldTheirChildren) {
    Loaded l(
        "<document><rewind id='r' a='1'><cast/><control><filled/></control></rewind>"
        "<endinput x='y'/></document>");
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(ChildTypes(l.Doc()), (std::vector<int>{kTypeRewind, kTypeEndInput}));
    const CScriptNode* rewind = l.Doc()->GetChild(0);
    EXPECT_EQ(ChildTypes(rewind), (std::vector<int>{kTypeCast, kTypeControl}));
    EXPECT_EQ(ChildTypes(rewind->GetChild(1)), std::vector<int>{kTypeFilled});
    EXPECT_EQ(rewind->GetChild(1)->m_pParent, rewind);
}

TEST(Loader, RefusesTextsWithoutADocumentRoot) {
    const char* texts[] = {
        "",
        "   \n ",
        "<?xml version='1.0'?>",
        "<!-- only a comment -->",
        "just text",
        "<scene id='s'><act/></scene>",
        "<lesson><document/></lesson>",
        "<Document/>",
        "text before <document/>",  // the parser stops at text outside the root
        "\xEF\xBB\xBF",
    };
    for (const char* text : texts) {
        LoadedScript out;
        out.actionCount = 7;
        out.inputCount = 9;
        EXPECT_EQ(LoadScriptFromText(text, &out), -1) << text;
        EXPECT_EQ(out.document, nullptr) << text;
        EXPECT_EQ(out.actionCount, 7) << text;
        EXPECT_EQ(out.inputCount, 9) << text;
    }
}

TEST(Loader, RootIsTheFirstElementAfterDeclarationsAndComments) {
    Loaded l("<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE lesson>\n<document/><other/>");
    EXPECT_EQ(l.result, 0);
    Loaded second("<other/><document/>");
    EXPECT_EQ(second.result, -1);
}

TEST(Loader, AFileCutOffInsideAnElementLoadsWhatWasParsed) {
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"<document><cast><txt id='a' text='t'/><txt id='b' te", {kTypeCast}},
        {"<document><cast><txt id='a' text='t'/></cast><scene id='s'><act id='x' text='unterm",
         {kTypeCast, kTypeScene}},
        {"<document><cast/><scene id='s'>", {kTypeCast, kTypeScene}},
        {"<document><cast/></scene><scene id='never'/></document>", {kTypeCast}},
    };
    for (const auto& [text, types] : cases) {
        Loaded l(text);
        ASSERT_EQ(l.result, 0) << text;
        EXPECT_EQ(ChildTypes(l.Doc()), types) << text;
    }
    // The element being read when the text ended is kept, with the attributes read so far.
    Loaded cut("<document><cast><txt id='a' text='t'/><txt id='b' te");
    const CScriptNode* cast = cut.Doc()->GetChild(0);
    ASSERT_EQ(ChildTypes(cast), (std::vector<int>{kTypeMediaTxt, kTypeMediaTxt}));
    EXPECT_EQ(static_cast<const CMedia*>(cast->GetChild(1))->m_strId, "b");
}

TEST(Loader, ReadsTheFileAsLoadFileDoes) {
    // Line ends become LF, also inside attribute values; a zero byte ends the text.
    const std::string bytes =
        std::string("<document version='a\r\nb\rc'><cast/>") + '\0' + "<scene id='s'/></document>";
    TempFile file(bytes);
    Loaded fromFile(file.Path(), true);
    Loaded fromText(bytes);
    for (const Loaded* l : {&fromFile, &fromText}) {
        ASSERT_EQ(l->result, 0);
        EXPECT_EQ(l->Doc()->m_strVersion, "a\nb\nc");
        EXPECT_EQ(ChildTypes(l->Doc()), std::vector<int>{kTypeCast});
    }
}

TEST(Loader, MissingEmptyOrUnreadableFilesLoadNothing) {
    LoadedScript out;
    EXPECT_EQ(LoadScript("/nonexistent/lesson.xml", &out), -1);
    EXPECT_EQ(LoadScript("", &out), -1);
    EXPECT_EQ(LoadScript(fs::temp_directory_path().u8string(), &out), -1);  // a folder
    TempFile empty("");
    EXPECT_EQ(LoadScript(empty.Path().u8string(), &out), -1);
    EXPECT_EQ(out.document, nullptr);
}

#ifndef _WIN32

TEST(Loader, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const fs::path fifo = fs::temp_directory_path() / "loader-test-fifo.xml";
    CFifoFeeder feeder(fifo.string(), "<document><scene id='s'/></document>");
    ASSERT_TRUE(feeder.Made());
    // Opened as a file it would wait for the feeder and load its lesson.
    LoadedScript out;
    EXPECT_EQ(LoadScript(fifo.string(), &out), -1);
    EXPECT_FALSE(feeder.Stop()) << "the FIFO was opened";
    EXPECT_EQ(LoadScript("/dev/null", &out), -1);
    EXPECT_EQ(out.document, nullptr);
}

// Bytes this process has read from files so far.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

TEST(Loader, StopsReadingAFileAtItsFirstZeroByte) {
    // A large file that is no lesson: its text ends at the zero bytes after the lesson.
    TempFile file("<document><scene id='s'/></document>");
    fs::resize_file(file.Path(), size_t{256} << 20);  // sparse: the rest reads as zero bytes
    const long long before = BytesRead();
    ASSERT_GE(before, 0);
    Loaded loaded(file.Path(), true);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_LT(BytesRead() - before, 1 << 20);
}

#endif

// A lesson whose every level is an unknown element (the tree's own depth check never sees
// them) after the declaration `prefix`: "<t>", a lead byte, and a '<' that the lead byte
// takes with it in UTF-8 text; in single-byte text "<<t>" is one unknown piece instead.
std::string UnknownLevels(const std::string& prefix, int levels) {
    std::string text = prefix + "<document>";
    for (int i = 0; i < levels; ++i) text += "<t>\xC4<";
    return text;
}

TEST(NestingGuard, ReadsTheDeclaredEncodingAsTheParserDecodesIt) {
    // The 28 bytes that once let any depth through: the scan saw one level of three.
    EXPECT_EQ(loader_input::CompareScanWithParser("<?xmlencoding=\"&\"><t>\xC4<<t><n"), "");
    const std::pair<const char*, int> cases[] = {
        // These decode to an empty encoding or one that starts with UTF-8: 300 levels.
        {"encoding=\"&\"", -1},
        {"encoding=\"UTF&#45;8\"", -1},
        {"encoding='&#85;TF-8'", -1},
        {"encoding=\"&UTF-8\"", -1},
        {"encoding=\"&#0;latin1\"", -1},
        {"encoding=\"&#256;x\"", -1},  // the low byte of 256 is zero: the name ends there
        {"encoding=\"utf8\"", -1},
        // Single-byte text: the lead byte is a character of its own, and every "<<t>" after
        // it an unknown piece: two levels.
        {"encoding=\"ISO-8859-1\"", 0},
        {"encoding=\"&amp;UTF-8\"", 0},
        {"encoding=UTF&#45;8", 0},  // unquoted values are taken as they stand
    };
    for (const auto& [declaration, result] : cases) {
        const std::string prefix = std::string("<?xml version=\"1.0\" ") + declaration + "?>";
        EXPECT_EQ(Loaded(UnknownLevels(prefix, 300)).result, result) << declaration;
        EXPECT_EQ(Loaded(UnknownLevels(prefix, 100)).result, 0) << declaration;
    }
}

TEST(NestingGuard, ManyMarkupCharactersOutsideElementsStillLoad) {
    // The parse's stack follows the depth, not the count of '<' in comments and values.
    std::string text = "<document><!--";
    text.append(size_t{64} << 20, '<');
    text += "--><scene id='s'/></document>";
    EXPECT_EQ(Loaded(text).result, 0);
}

std::string Nested(int levels, const std::string& open) {
    std::string text = "<document>";
    for (int i = 1; i < levels; ++i) text += open;
    return text;
}

TEST(NestingGuard, LoadsUpToTheLimitAndRefusesDeeper) {
    EXPECT_EQ(Loaded(Nested(kMaxScriptDepth, "<control>")).result, 0);
    EXPECT_EQ(Loaded(Nested(kMaxScriptDepth + 1, "<control>")).result, -1);
    // An empty element counts as a level of the tree as well.
    EXPECT_EQ(Loaded(Nested(kMaxScriptDepth - 1, "<control>") + "<control/>").result, 0);
    EXPECT_EQ(Loaded(Nested(kMaxScriptDepth, "<control>") + "<control/>").result, -1);
    // Closed levels do not add up.
    std::string wide = "<document>";
    for (int i = 0; i < 5000; ++i) wide += "<control><filled/></control>";
    EXPECT_EQ(Loaded(wide + "</document>").result, 0);
}

TEST(NestingGuard, HostileNestingIsRefusedQuickly) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::pair<std::string, std::string> cases[] = {
        {"", "<control>"},
        {"", "<x>"},
        {"", "<control a='1' b=\"2\">"},
        // Markup the parser reads as part of a value or reference, not as an end tag.
        {"", "<control a=\v\"></x>\">"},
        {"", "<control><?xml version=\"></control>\"?>"},
        {"", "<control>&#x></control>x1;"},
        {"", "<control>&#></control>#1;"},
        {"", "<control a='&#x'></control>'x2;'>"},
        {"", "<control><!--></control>-->"},
        {"", "<control><![CDATA[]></control>]]>"},
        // In UTF-8 text a lead byte takes the bytes after it, quote and markup included.
        {bom, "<control a=\"\xE0\"></x>\">"},
        {bom, "<control>\xF0</x>"},
        {"<?xml version='1.0'?>", "<control a=\"\xE0\"></x>\">"},
        {"<?xml version='1.0' encoding='utf-8'?>", "<control a=\"\xC3\"></x>\">"},
    };
    for (const auto& [prefix, open] : cases) {
        std::string text = prefix + "<document>";
        for (int i = 0; i < 200000; ++i) text += open;
        const auto start = std::chrono::steady_clock::now();
        Loaded l(text);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(l.result, -1) << open;
        EXPECT_LT(seconds, 10.0) << open;  // generous: only a quadratic walk would miss it
    }
}

TEST(NestingGuard, QuirksThatDoNotNestStillLoad) {
    const char* texts[] = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><document><cast><txt id='a' text='\xE0'/>"
        "</cast></document>",
        "<document><cast><txt id='a' text='x &#65; &#x42; &amp; y'/></cast></document>",
        "<document><!-- <a><b><c> --><![CDATA[<a><b>]]><scene id='s'/></document>",
        "<?xml version=\"1>0\"?><document><scene id='s'/></document>",
    };
    for (const char* text : texts) EXPECT_EQ(Loaded(text).result, 0) << text;
}

// The loader fuzzer's seeds and the inputs it found: the depth scan must see every element
// the parser builds at the parser's level, and loading must neither crash nor leak.
TEST(NestingGuard, FuzzerSeedsAndFindingsStayFixed) {
    const fs::path fixtures(LESSON_FIXTURE_DIR);
    int files = 0;
    for (const fs::path& dir :
         {fixtures / "loader-regressions",
          fixtures.parent_path().parent_path() / "fuzz" / "corpus" / "loader"}) {
        for (const fs::path& file : corpus_files::FilesIn(dir)) {
            const std::string bytes = corpus_files::ReadBytes(file);
            EXPECT_EQ(loader_input::RunLoaderInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                   bytes.size(), false),
                      "")
                << file;
            ++files;
        }
    }
    EXPECT_GT(files, 8);
}

TEST(Player, LoadKeepsTheInputCountWhenNothingLoads) {
    TempFile lesson(
        "<document><scene id='s'><action id='a'><input id='i'/></action>"
        "<action id='b'/></scene></document>");
    ScriptPlayer player;
    ASSERT_EQ(player.Load(lesson.Path().u8string()), 0);
    EXPECT_EQ(player.ActionCount(), 2);
    EXPECT_EQ(player.InputCount(), 1);
    EXPECT_EQ(player.Load("/nonexistent/lesson.xml"), -1);
    EXPECT_EQ(player.Document(), nullptr);
    EXPECT_EQ(player.ActionCount(), 0);
    EXPECT_EQ(player.InputCount(), 1);
    ASSERT_EQ(player.Load(lesson.Path().u8string()), 0);
    player.Clear();
    EXPECT_EQ(player.Document(), nullptr);
    EXPECT_EQ(player.ActionCount(), 0);
    EXPECT_EQ(player.InputCount(), 1);
}

}  // namespace
