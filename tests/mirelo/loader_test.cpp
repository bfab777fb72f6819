// The loader: element table, tree shape, failures, the counters, TinyXML's way of reading
// a file, and the nesting guard.
#include "loader.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cast.h"
#include "script_document.h"
#include "script_player.h"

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
    CScriptDocument* doc() const { return script.document; }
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
    const fs::path& path() const { return m_path; }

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
    EXPECT_EQ(ChildTypes(l.doc()), (std::vector<int>{kTypeCast, kTypeScene}));
    EXPECT_EQ(l.doc()->m_pParent, nullptr);
    EXPECT_EQ(l.doc()->GetChild(1)->m_pParent, l.doc());
    EXPECT_EQ(l.doc()->m_nRefCount, 1);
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
    EXPECT_EQ(l.doc()->m_nActionTotal, 3);
}

TEST(Loader, UnknownElementsAreSkippedWithTheirContentButNotTheirSiblings) {
    Loaded l(
        "<document> text <!-- comment --><Scene id='x'><scene id='inner'/></Scene>"
        "<unknown><cast/></unknown><![CDATA[<scene/>]]><?pi x?><scene id='s'/> tail </document>");
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(ChildTypes(l.doc()), std::vector<int>{kTypeScene});
    EXPECT_EQ(static_cast<CIdNode*>(l.doc()->GetChild(0))->m_strId, "s");
}

TEST(Loader, MarkersIgnoreTheirAttributesAndHoldTheirChildren) {
    Loaded l(
        "<document><rewind id='r' a='1'><cast/><control><filled/></control></rewind>"
        "<endinput x='y'/></document>");
    ASSERT_EQ(l.result, 0);
    ASSERT_EQ(ChildTypes(l.doc()), (std::vector<int>{kTypeRewind, kTypeEndInput}));
    const CScriptNode* rewind = l.doc()->GetChild(0);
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
        EXPECT_EQ(ChildTypes(l.doc()), types) << text;
    }
    // The element being read when the text ended is kept, with the attributes read so far.
    Loaded cut("<document><cast><txt id='a' text='t'/><txt id='b' te");
    const CScriptNode* cast = cut.doc()->GetChild(0);
    ASSERT_EQ(ChildTypes(cast), (std::vector<int>{kTypeMediaTxt, kTypeMediaTxt}));
    EXPECT_EQ(static_cast<const CMedia*>(cast->GetChild(1))->m_strId, "b");
}

TEST(Loader, ReadsTheFileAsLoadFileDoes) {
    // Line ends become LF, also inside attribute values; a zero byte ends the text.
    const std::string bytes =
        std::string("<document version='a\r\nb\rc'><cast/>") + '\0' + "<scene id='s'/></document>";
    TempFile file(bytes);
    Loaded fromFile(file.path(), true);
    Loaded fromText(bytes);
    for (const Loaded* l : {&fromFile, &fromText}) {
        ASSERT_EQ(l->result, 0);
        EXPECT_EQ(l->doc()->m_strVersion, "a\nb\nc");
        EXPECT_EQ(ChildTypes(l->doc()), std::vector<int>{kTypeCast});
    }
}

TEST(Loader, MissingEmptyOrUnreadableFilesLoadNothing) {
    LoadedScript out;
    EXPECT_EQ(LoadScript("/nonexistent/lesson.xml", &out), -1);
    EXPECT_EQ(LoadScript("", &out), -1);
    EXPECT_EQ(LoadScript(fs::temp_directory_path().u8string(), &out), -1);  // a folder
    TempFile empty("");
    EXPECT_EQ(LoadScript(empty.path().u8string(), &out), -1);
    EXPECT_EQ(out.document, nullptr);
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

// The deepest element nesting TinyXML itself builds from a text.
int ParsedDepth(const std::string& normalized) {
    std::string text = normalized + std::string(16, '\0');
    TiXmlDocument xml;
    xml.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    int deepest = 0;
    std::vector<std::pair<const TiXmlElement*, int>> stack;
    for (const TiXmlElement* e = xml.FirstChildElement(); e; e = e->NextSiblingElement())
        stack.push_back({e, 1});
    while (!stack.empty()) {
        auto [element, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const TiXmlElement* c = element->FirstChildElement(); c; c = c->NextSiblingElement())
            stack.push_back({c, depth + 1});
    }
    return deepest;
}

// Inputs the fuzzer found: the guard must count at least what the parser nests, and
// loading must neither crash nor leak.
TEST(NestingGuard, FuzzerFindingsStayFixed) {
    const fs::path dir = fs::path(LESSON_FIXTURE_DIR) / "loader-regressions";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text = bytes;
        NormalizeLikeLoadFile(&text);
        EXPECT_GE(MeasureElementDepth(text.data(), text.size(), 1 << 20) + 1, ParsedDepth(text))
            << entry.path();
        Loaded fromFile(entry.path(), true);
        Loaded fromText(bytes);
        EXPECT_EQ(fromFile.result, fromText.result) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

TEST(Player, LoadKeepsTheInputCountWhenNothingLoads) {
    TempFile lesson(
        "<document><scene id='s'><action id='a'><input id='i'/></action>"
        "<action id='b'/></scene></document>");
    ScriptPlayer player;
    ASSERT_EQ(player.Load(lesson.path().u8string()), 0);
    EXPECT_EQ(player.m_nActionCount, 2);
    EXPECT_EQ(player.m_nInputCount, 1);
    EXPECT_EQ(player.Load("/nonexistent/lesson.xml"), -1);
    EXPECT_EQ(player.m_pDocument, nullptr);
    EXPECT_EQ(player.m_nActionCount, 0);
    EXPECT_EQ(player.m_nInputCount, 1);
    ASSERT_EQ(player.Load(lesson.path().u8string()), 0);
    player.Clear();
    EXPECT_EQ(player.m_pDocument, nullptr);
    EXPECT_EQ(player.m_nActionCount, 0);
    EXPECT_EQ(player.m_nInputCount, 1);
}

}  // namespace
