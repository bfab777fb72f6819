// Branch nodes: answer matching, the switch's choice, the branch walk and its markers.
#include "branch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "lesson_driver.h"
#include "lesson_elements.h"
#include "loader.h"
#include "script_document.h"

namespace {

// A loaded tree, released at the end of the test.
struct Tree {
    LoadedScript script;
    explicit Tree(const std::string& xml) { EXPECT_EQ(LoadScriptFromText(xml, &script), 0); }
    ~Tree() {
        if (script.document != nullptr) {
            script.document->ReleaseChildren();
            script.document->Release();
        }
    }
    // The node at a path of child positions below the document.
    CScriptNode* At(std::initializer_list<int> path) const {
        CScriptNode* node = script.document;
        for (int i : path) node = node != nullptr ? node->GetChild(i) : nullptr;
        return node;
    }
};

std::string IdOf(CScriptNode* node) {
    CIdNode* id = dynamic_cast<CIdNode*>(node);
    return id != nullptr ? id->m_strId.str() : "?";
}

struct MatchCase {
    const char* castPlacement;  // "before" or "after" the scene
    const char* answer;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "cast " << c.castPlacement << ", answer '" << c.answer << "'";
}

class CaseMatching : public testing::TestWithParam<MatchCase> {};

TEST_P(CaseMatching, ByValueOrCastTextResolvedWhileLoading) {
    const MatchCase& c = GetParam();
    const std::string cast = "<cast><txt id='fruit' text='apple'/></cast>";
    const std::string scene =
        "<scene><switch><case value='yes'/><case value='fruit'/></switch></scene>";
    const bool before = std::string(c.castPlacement) == "before";
    Tree tree("<document>" + (before ? cast + scene : scene + cast) + "</document>");
    auto* sw = static_cast<CSwitch*>(tree.At({before ? 1 : 0, 0}));
    ASSERT_EQ(sw->GetType(), kTypeSwitch);
    bool any = false;
    for (int i = 0; i < sw->GetChildCount(); ++i) {
        any = any || static_cast<CCase*>(sw->GetChild(i))->Matches(c.answer);
    }
    EXPECT_EQ(any, c.matches) << c.castPlacement << " '" << c.answer << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CaseMatching,
    testing::Values(MatchCase{"before", "yes", true}, MatchCase{"before", "Yes", false},
                    MatchCase{"before", "yes ", false}, MatchCase{"before", "ye", false},
                    MatchCase{"before", "fruit", true}, MatchCase{"before", "apple", true},
                    MatchCase{"before", "Apple", false}, MatchCase{"after", "fruit", true},
                    MatchCase{"after", "apple", false}, MatchCase{"before", "", false},
                    MatchCase{"after", "", false}),
    CaseName());

struct SelectCase {
    const char* name;
    const char* switchBody;
    const char* answer;
    int result;
    const char* chosen;  // the "value" of the branch chosen, or "" for none
};

void PrintTo(const SelectCase& c, std::ostream* os) {
    *os << c.name;
}

class SwitchSelection : public testing::TestWithParam<SelectCase> {};

TEST_P(SwitchSelection, CasesFirstThenDefault) {
    const SelectCase& c = GetParam();
    Tree tree(std::string("<document><scene><switch>") + c.switchBody +
              "</switch></scene></document>");
    auto* sw = static_cast<CSwitch*>(tree.At({0, 0}));
    CScriptNode* out = nullptr;
    EXPECT_EQ(sw->SelectBranch(c.answer, &out), c.result) << c.name;
    if (c.result == kNotFound) {
        EXPECT_EQ(out, nullptr) << c.name;
    } else {
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(static_cast<CCase*>(out)->m_strValue, c.chosen) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SwitchSelection,
    testing::Values(
        SelectCase{"default before cases, case wins",
                   "<default value='d'/><case value='a'/><case value='b'/>", "b", 2, "b"},
        SelectCase{"default before cases, nothing matches", "<default value='d'/><case value='a'/>",
                   "z", 3, "d"},
        SelectCase{"first of two defaults", "<default value='d1'/><default value='d2'/>", "z", 3,
                   "d1"},
        SelectCase{"first of two equal cases", "<case value='a'/><case value='a'/>", "a", 2, "a"},
        // A value that names no cast member has no cast text, not an empty one.
        SelectCase{"empty answer takes the case whose value is empty", "<case value='a'/><case/>",
                   "", 2, ""},
        SelectCase{"empty answer with a default", "<case value='yes'/><default value='d'/>", "", 3,
                   "d"},
        SelectCase{"no default, no match", "<case value='a'/>", "b", kNotFound, ""},
        SelectCase{"noinput and onmaxcount are never selected",
                   "<noinput value='x'/><onmaxcount value='x'/>", "x", kNotFound, ""},
        SelectCase{"nested cases are not seen", "<control><case value='a'/></control>", "a",
                   kNotFound, ""},
        SelectCase{"empty switch", "", "", kNotFound, ""}),
    CaseName());

// The branch walk, step by step: the act ids handed out, or the answer code.
std::string Walk(CCase* branch, int steps) {
    std::string trace;
    for (int i = 0; i < steps; ++i) {
        CScriptNode* out = nullptr;
        const int r = branch->PlayNext(&out);
        if (!trace.empty())
            trace += ' ';
        trace += r == 0 ? IdOf(out) : std::to_string(r);
    }
    return trace;
}

struct WalkCase {
    const char* body;
    const char* trace;  // five steps
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.body;
}

class BranchWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(BranchWalk, ActsOnePerStepUpToTheMarker) {
    const WalkCase& c = GetParam();
    Tree tree(std::string("<document><case>") + c.body + "</case></document>");
    auto* branch = static_cast<CCase*>(tree.At({0}));
    EXPECT_EQ(Walk(branch, 5), c.trace) << c.body;
    // Either flag restarts the walk from the first child.
    for (int flag : {0, 1}) {
        branch->Reset(flag);
        EXPECT_EQ(Walk(branch, 5), c.trace) << c.body << " after Reset(" << flag << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Markers, BranchWalk,
    testing::Values(WalkCase{"<act id='R'/><endinput/><act id='S'/>", "R 12 12 12 12"},
                    WalkCase{"<rewind/><act id='R'/>", "11 11 11 11 11"},
                    WalkCase{"<act id='R'/><filled/><act id='S'/>", "R S 404 404 404"},
                    WalkCase{"<act id='R'/><act id='S'/>", "R S 404 404 404"},
                    WalkCase{
                        "<control><act id='N'/></control><input id='I'/><act id='R'/><rewind/>",
                        "R 11 11 11 11"},
                    WalkCase{"", "404 404 404 404 404"},
                    // The first marker counts: an endinput after a rewind is never reached.
                    WalkCase{"<rewind/><endinput/>", "11 11 11 11 11"}),
    CaseName());

struct LooseBranchCase {
    const char* name;
    const char* children;  // placed directly in an action, before act B
    const char* steps;     // after the start marker
};

void PrintTo(const LooseBranchCase& c, std::ostream* os) {
    *os << c.name;
}

class LooseBranches : public testing::TestWithParam<LooseBranchCase> {};

TEST_P(LooseBranches, OutsideAnInputEveryStepEnds) {
    const LooseBranchCase& c = GetParam();
    LessonDriver lesson(
        std::string("<document><scene id='s'><action id='a'>") + c.children +
        "<act id='B'/></action><action id='n'><act id='N'/></action></scene></document>");
    ASSERT_EQ(lesson.LoadResult(), 0);
    EXPECT_EQ(lesson.Start().id, "a");
    EXPECT_EQ(lesson.Steps(4), c.steps) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    InAnAction, LooseBranches,
    testing::Values(LooseBranchCase{"a switch gives one act, then the action goes on",
                                    "<switch><case value='x'><act id='C1'/><act id='C2'/></case>"
                                    "<default><act id='D'/></default></switch>",
                                    "C1 B a/end n"},
                    LooseBranchCase{"a case that starts with a marker is passed over in a switch",
                                    "<switch><case><rewind/><act id='C'/></case>"
                                    "<default><act id='D'/></default></switch>",
                                    "D B a/end n"},
                    LooseBranchCase{"a branch stuck on a rewind is passed over",
                                    "<case><rewind/><act id='C'/></case>", "B a/end n N"},
                    LooseBranchCase{"a default after an act reaches its rewind",
                                    "<default><act id='C'/><rewind/></default>", "C B a/end n"},
                    LooseBranchCase{"an endinput ends the action without its end marker",
                                    "<noinput><endinput/></noinput>", "n N n/end s"}),
    CaseName());

TEST(Switch, WalkAsksEachChildOnceAndQueryHidesMarkerAnswers) {
    Tree tree(
        "<document><switch><case><act id='R1'/><act id='R2'/></case><default><endinput/>"
        "</default></switch><switch><case><rewind/></case></switch></document>");
    auto* sw = static_cast<CSwitch*>(tree.At({0}));
    CScriptNode* out = nullptr;
    EXPECT_EQ(sw->PlayNext(&out), 0);
    EXPECT_EQ(IdOf(out), "R1");
    EXPECT_EQ(sw->PlayNext(&out), kPlayEndAction);  // the default's answer, last of all
    EXPECT_EQ(sw->PlayNext(&out), kNotFound);       // nothing left to ask
    sw->Reset(0);
    EXPECT_EQ(sw->Query(kQueryNext, &out), 0);
    EXPECT_EQ(sw->Query(kQueryNext, &out), kNotFound);
    auto* second = static_cast<CSwitch*>(tree.At({1}));
    EXPECT_EQ(second->Query(kQueryNext, &out), kNotFound);
    EXPECT_EQ(second->Query(kTypeSwitch, &out), 0);
    EXPECT_EQ(out, second);
}

}  // namespace
