// Playback without the host: the action walk and its answer codes, markers, numbering, the
// scene's action position, the act's click count, and callbacks that re-enter the player.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "act.h"
#include "action.h"
#include "case_name.h"
#include "input.h"
#include "lesson_elements.h"
#include "loader.h"
#include "scene.h"
#include "script_document.h"
#include "script_player.h"

namespace {

// A child that answers kQueryNext with a scripted run of codes (kNotFound once they run
// out), handing itself out with 0 and kPlayHold.
class CScriptedChild : public CIdNode {
public:
    explicit CScriptedChild(std::vector<int> codes) : m_codes(codes.begin(), codes.end()) {
        m_strId = "child";
    }
    int Query(int type, CScriptNode** out) override {
        if (type != kQueryNext)
            return kNotFound;
        ++m_nAsked;
        if (m_codes.empty())
            return kNotFound;
        const int code = m_codes.front();
        m_codes.pop_front();
        if (code == 0 || code == kPlayHold)
            *out = this;
        return code;
    }
    std::deque<int> m_codes;
    int m_nAsked = 0;
};

// Stands for a random group: counts as `count` actions and answers nothing else.
class CCountingChild : public CScriptNode {
public:
    explicit CCountingChild(int count) : m_nCount(count) {}
    int Command(const char* name, const char*) override {
        return std::string(name) == "GetActionCount" ? m_nCount : 0;
    }
    int m_nCount;
};

class CTestInput : public CInput {
public:
    CTestInput(const char* id, const char* type, bool exercise) {
        m_strId = id;
        m_strInputType = type;
        m_bExercise = exercise;
    }
    // Answers its own type, as every input does.
    int Query(int type, CScriptNode** out) override {
        return type == kTypeInput ? CScriptNode::Query(type, out) : kNotFound;
    }
};

template <typename T>
T* Attach(CScriptNode* parent, T* child) {
    child->m_pParent = parent;
    parent->AppendChild(child);
    return child;
}

Json::Value Parse(const std::string& text) {
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Plays `action` the way the player does (describing every node handed out) until it
// answers something other than 0; "A" is the action itself, any other node its id.
std::string Trace(CAction* action) {
    std::string trace;
    for (int step = 0; step < 20; ++step) {
        CScriptNode* out = nullptr;
        const int answer = action->Query(kQueryNext, &out);
        if (!trace.empty())
            trace += ' ';
        if (answer != 0)
            return trace + std::to_string(answer);
        std::string json;
        out->WriteJson(json);
        trace += out == action ? "A" : static_cast<CIdNode*>(out)->m_strId.str();
    }
    return trace + " ...";
}

struct WalkCase {
    const char* name;
    std::vector<std::vector<int>> children;  // scripted codes of each child
    const char* trace;
    std::vector<int> asked;  // how often each child was asked
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class ActionWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(ActionWalk, HandsOutMarkersAndFollowsAnswerCodes) {
    const WalkCase& c = GetParam();
    CAction* action = new CAction();
    std::vector<CScriptedChild*> children;
    for (const auto& codes : c.children)
        children.push_back(Attach(action, new CScriptedChild(codes)));
    EXPECT_EQ(Trace(action), c.trace);
    for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(children[i]->m_nAsked, c.asked[i]) << i;
    action->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ActionWalk,
    testing::Values(
        WalkCase{"NoChildren", {}, "A 404", {}},
        WalkCase{"DoneAtOnce", {{0}}, "A child A 404", {1}},
        WalkCase{"HoldKeepsTheCursor", {{kPlayHold, kPlayHold}}, "A child child A 404", {3}},
        WalkCase{"AgainAsksAtOnce", {{kPlayAgain, kPlayAgain, 0}}, "A child A 404", {3}},
        WalkCase{"EndlessAgainIsPassedOver",
                 {std::vector<int>(1000, kPlayAgain), {0}},
                 "A child A 404",
                 {CAction::kMaxPlayAgain, 1}},
        WalkCase{"EndActionSkipsTheEndMarker", {{kPlayEndAction}, {0}}, "A 404", {1, 0}},
        WalkCase{"NothingLeftPassesOn", {{}, {0}}, "A child A 404", {1, 1}},
        WalkCase{"NegativeStops", {{-3}, {0}}, "A 404", {1, 0}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST(Action, ResetInTheMiddleStartsAgainFromTheStartMarker) {
    CAction* action = new CAction();
    Attach(action, new CScriptedChild({0, 0}));
    Attach(action, new CScriptedChild({0}));
    CScriptNode* out = nullptr;
    action->Query(kQueryNext, &out);
    action->Query(kQueryNext, &out);
    action->Reset(1);
    ASSERT_EQ(action->Query(kQueryNext, &out), 0);
    EXPECT_EQ(out, action);
    std::string json;
    action->WriteJson(json);
    EXPECT_EQ(Parse(json)["action"], "true");
    action->Release();
}

TEST(Action, StartMarkerDescribesTheFirstInput) {
    CAction* action = new CAction();
    action->m_strId = "a";
    action->m_nActionIndex = 4;
    Attach(action, new CAct())->m_strId = "prompt";
    Attach(action, new CTestInput("in1", "choice", true));
    Attach(action, new CTestInput("in2", "text", false));
    std::string json;
    action->WriteJson(json);
    EXPECT_EQ(json,
              "{\n   \"actid\" : \"prompt\",\n   \"action\" : \"true\",\n   \"exercise\" : "
              "\"true\",\n   \"hasInput\" : \"true\",\n   \"id\" : \"a\",\n   \"index\" : 4,\n   "
              "\"inputtype\" : \"choice\"\n}\n");
    action->Release();
}

TEST(Action, ActidFollowsTheChainOfFirstChildren) {
    // action > action > act: the deepest first act.
    CAction* outer = new CAction();
    outer->m_strId = "outer";
    CAction* inner = Attach(outer, new CAction());
    inner->m_strId = "inner";
    Attach(inner, new CAct())->m_strId = "first";
    EXPECT_EQ(Parse([&] {
                  std::string j;
                  outer->WriteJson(j);
                  return j;
              }())["actid"],
              "first");
    // A first child that gives nothing (a marker): the action's own id.
    CAction* marked = new CAction();
    marked->m_strId = "marked";
    Attach(marked, new CControl());
    Attach(marked, new CAct())->m_strId = "second";
    EXPECT_EQ(Parse([&] {
                  std::string j;
                  marked->WriteJson(j);
                  return j;
              }())["actid"],
              "marked");
    outer->Release();
    marked->Release();
}

TEST(Action, CommandsAnswerCountIndexAndLastMark) {
    CAction action;
    action.m_nActionIndex = 6;
    EXPECT_EQ(action.Command("GetActionCount", ""), 1);
    EXPECT_EQ(action.Command("GetActionIndex", ""), 6);
    EXPECT_EQ(action.Query(kQueryNextAction, nullptr), 1);
    EXPECT_EQ(action.Command("SetLastAction", ""), 0);
    EXPECT_EQ(action.Query(kQueryNextAction, nullptr), 0);
    action.Reset(1);
    EXPECT_EQ(action.Query(kQueryNextAction, nullptr), 0);  // the mark survives a reset
    EXPECT_EQ(action.Command("getactionindex", ""), 0);
    EXPECT_EQ(action.Query(kTypeAct, nullptr), kNotFound);
    EXPECT_EQ(action.Query(kQueryPrevAction, nullptr), kNotFound);
    EXPECT_EQ(action.Query(kQueryReplay, nullptr), kNotFound);
}

struct Loaded {
    LoadedScript script;
    int result = -1;
    explicit Loaded(const std::string& xml) { result = LoadScriptFromText(xml, &script); }
    ~Loaded() {
        if (script.document != nullptr) {
            script.document->ReleaseChildren();
            script.document->Release();
        }
    }
};

TEST(Numbering, ActionsInDocumentOrderNestedOnesLeftOut) {
    Loaded l(
        "<document><scene><action id='a'/><act id='x'/><action id='b'><action id='nested'/>"
        "</action></scene><scene><action id='c'/></scene></document>");
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.script.actionCount, 3);
    EXPECT_EQ(l.script.document->m_nActionTotal, 3);
    CScriptNode* scene1 = l.script.document->GetChild(0);
    CScriptNode* scene2 = l.script.document->GetChild(1);
    EXPECT_EQ(static_cast<CAction*>(scene1->GetChild(0))->m_nActionIndex, 0);
    CAction* b = static_cast<CAction*>(scene1->GetChild(2));
    EXPECT_EQ(b->m_nActionIndex, 1);
    EXPECT_EQ(static_cast<CAction*>(b->GetChild(0))->m_nActionIndex, 0);  // never numbered
    EXPECT_EQ(static_cast<CAction*>(scene2->GetChild(0))->m_nActionIndex, 2);
}

TEST(Numbering, AnActionCountsItsInputsOnce) {
    CScriptNode* scene = new CScene();
    CAction* two = Attach(scene, new CAction());
    Attach(two, new CTestInput("i1", "", false));
    Attach(two, new CTestInput("i2", "", false));
    Attach(scene, new CAction());
    CAction* one = Attach(scene, new CAction());
    Attach(one, new CAct());
    Attach(one, new CTestInput("i3", "", false));
    int actions = 0;
    int inputs = 0;
    scene->Enumerate(&actions, &inputs);
    EXPECT_EQ(actions, 3);
    EXPECT_EQ(inputs, 2);
    scene->Release();
}

TEST(Scene, ActionPositionCountsWhatLiesBeforeTheCursor) {
    CScene* scene = new CScene();
    Attach(scene, new CAction());
    Attach(scene, new CCountingChild(2));  // a random group drawing two actions
    Attach(scene, new CAction());
    Attach(scene, new CAct());
    Attach(scene, new CAction());
    const std::pair<int, int> cases[] = {{-1, -1}, {0, -1}, {1, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 4}};
    for (const auto& [cursor, position] : cases) {
        scene->m_nCursor = cursor;
        EXPECT_EQ(scene->GetActionPosition(), position) << "cursor " << cursor;
    }
    scene->Release();
}

TEST(Scene, ActionPositionStopsAtTheIntegerRange) {
    const struct {
        int first;
        int second;
        int position;
    } cases[] = {
        {INT_MAX, INT_MAX, INT_MAX},
        {INT_MIN, INT_MIN, INT_MIN},
        {INT_MIN, 0, INT_MIN},
    };
    for (const auto& c : cases) {
        CScene* scene = new CScene();
        Attach(scene, new CCountingChild(c.first));
        Attach(scene, new CCountingChild(c.second));
        Attach(scene, new CAction());
        scene->m_nCursor = 2;
        EXPECT_EQ(scene->GetActionPosition(), c.position) << c.first << " " << c.second;
        scene->Release();
    }
}

struct ClickCase {
    int count;
    int maxcount;
    std::vector<int> expected;  // clickcount after 0, 1, 2, ... feedback hand-outs; -1 absent
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << "count " << c.count << " maxcount " << c.maxcount;
}

class ClickCount : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickCount, RunsOneToMaxcountAsFeedbackGrows) {
    const ClickCase& c = GetParam();
    CAct act;
    act.EditLayout().m_nCount = c.count;
    act.EditLayout().m_nActMaxCount = c.maxcount;
    for (size_t feedback = 0; feedback < c.expected.size(); ++feedback) {
        act.m_nFeedbackCount = static_cast<int>(feedback);
        std::string json;
        act.WriteJson(json);
        const Json::Value value = Parse(json);
        if (c.expected[feedback] < 0) {
            EXPECT_FALSE(value.isMember("clickcount")) << feedback;
        } else {
            EXPECT_EQ(value["clickcount"].asInt(), c.expected[feedback]) << feedback;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClickCount,
                         testing::Values(ClickCase{1, 3, {0, 1, 2, 3, 1, 2}},
                                         ClickCase{2, 0, {0, 1, 2, 1, 2}},
                                         ClickCase{1, -4, {0, 1, 2, 1}}, ClickCase{0, 3, {-1, -1}},
                                         ClickCase{-1, 3, {-1}}),
                         CaseName());

TEST(Act, ResetKeepsMarksAndNeverReachesChildren) {
    CAct* act = new CAct();
    CAction* child = Attach(act, new CAction());
    child->m_nCursor = 2;
    act->m_nInputAct = 1;
    act->m_nFeedbackCount = 3;
    act->Reset(1);
    EXPECT_EQ(act->m_nInputAct, 1);
    EXPECT_EQ(act->m_nFeedbackCount, 3);
    EXPECT_EQ(child->m_nCursor, 2);
    // Handed out in the normal course of play, the mark is cleared.
    CScriptNode* out = nullptr;
    EXPECT_EQ(act->Query(kQueryNext, &out), 0);
    EXPECT_EQ(out, act);
    EXPECT_EQ(act->m_nInputAct, 0);
    act->Release();
}

TEST(Act, SetInputActMarksOnlyForExactlyTrueWithoutHiindex) {
    struct {
        const char* argument;
        const char* hiindex;
        int mark;
    } const cases[] = {{"true", "", 1}, {"TRUE", "", 0}, {"true", "2", 0}, {"false", "", 0}};
    for (const auto& c : cases) {
        CAct act;
        act.EditLayout().m_strHiIndex = c.hiindex;
        act.m_nInputAct = 1 - c.mark;
        std::string json;
        act.WriteJson(json);  // described once with the other mark
        EXPECT_EQ(act.Command("SetInputAct", c.argument), 0);
        act.WriteJson(json);
        EXPECT_EQ(Parse(json)["inputact"].asInt(), c.mark) << c.argument << "/" << c.hiindex;
    }
}

// Records the commands that reach it.
class CListeningInput : public CTestInput {
public:
    CListeningInput() : CTestInput("in", "", false) {}
    int Command(const char* name, const char* argument) override {
        m_heard += std::string(name) + "(" + argument + ")";
        return 7;
    }
    std::string m_heard;
};

TEST(Act, PassesOtherCommandsToAnInputParentOnly) {
    CListeningInput* input = new CListeningInput();
    CAct* prompt = Attach(input, new CAct());
    EXPECT_EQ(prompt->Command("SetInput", "yes"), 7);
    EXPECT_EQ(prompt->Command("SetInputAct", "true"), 0);
    EXPECT_EQ(input->m_heard, "SetInput(yes)");
    input->Release();

    CAction* action = new CAction();
    action->m_nActionIndex = 3;
    CAct* act = Attach(action, new CAct());
    EXPECT_EQ(act->Command("GetActionIndex", ""), 0);
    action->Release();
}

// ---- The player and callbacks that re-enter it --------------------------------------------

std::string WriteLesson(const std::string& name, const std::string& xml) {
    // Per process: ctest runs the tests of this file in parallel processes.
    const std::string path = testing::TempDir() + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << xml;
    return path;
}

const char kTwoActions[] =
    "<document><cast><txt id='t1' text='one'/></cast><scene id='s'>"
    "<action id='a1'><act id='t1'/><act id='t2'/></action>"
    "<action id='a2'><act id='t3'/></action></scene></document>";

struct Recorder {
    std::vector<std::string> ids;
    StepCallback Callback() {
        return [this](const StepTexts* texts) { ids.push_back(texts ? texts->id : "null"); };
    }
};

TEST(Player, PlaysTheLessonStepByStep) {
    ScriptPlayer player;
    ASSERT_EQ(player.Load(WriteLesson("two.xml", kTwoActions)), 0);
    Recorder r;
    EXPECT_EQ(player.Start(r.Callback()), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(player.PlayNext(r.Callback()), 0);
    EXPECT_EQ(r.ids, (std::vector<std::string>{"a1", "t1", "t2", "a1", "a2", "t3", "a2", "s"}));
}

// Each case runs `reenter` from inside the callback of the step named by `step`
// (0 = Start), then plays on and asks the player questions; the sanitizer build reports
// any use of a released node.
struct ReentryCase {
    const char* name;
    std::function<void(ScriptPlayer&, const std::string& path)> reenter;
};

void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.name;
}

class Reentry : public testing::TestWithParam<ReentryCase> {};

TEST_P(Reentry, LeavesNothingPointingIntoAReleasedTree) {
    const std::string path = WriteLesson("reenter.xml", kTwoActions);
    for (int step = 0; step < 8; ++step) {
        ScriptPlayer player;
        ASSERT_EQ(player.Load(path), 0);
        int calls = 0;
        StepCallback callback = [&](const StepTexts*) {
            if (calls++ == step)
                GetParam().reenter(player, path);
        };
        player.Start(callback);
        for (int i = 0; i < 10; ++i) player.PlayNext(callback);
        player.DispatchNotify("GetActionIndex", "");
        player.DispatchNotify("GetPTGrade", "index");
        player.PlayNextAction();
        player.PlayPreAction();
        player.ReplayAction();
        player.Start(callback);
        player.PlayNext(callback);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Reentry,
    testing::Values(
        ReentryCase{"Clear", [](ScriptPlayer& p, const std::string&) { p.Clear(); }},
        ReentryCase{"Load",
                    [](ScriptPlayer& p, const std::string& path) { EXPECT_EQ(p.Load(path), 0); }},
        ReentryCase{
            "LoadMissing",
            [](ScriptPlayer& p, const std::string&) { EXPECT_EQ(p.Load("/nonexistent"), -1); }},
        ReentryCase{"PlayNext", [](ScriptPlayer& p,
                                   const std::string&) { p.PlayNext([](const StepTexts*) {}); }},
        ReentryCase{"ClearThenNotify",
                    [](ScriptPlayer& p, const std::string&) {
                        p.Clear();
                        EXPECT_EQ(p.DispatchNotify("GetActionIndex", ""), 0);
                    }},
        ReentryCase{"Notify",
                    [](ScriptPlayer& p, const std::string&) {
                        p.DispatchNotify("SetLastAction", "");
                        p.DispatchNotify("ActionWrong", "");
                    }},
        ReentryCase{"NestedClearInsidePlayNext",
                    [](ScriptPlayer& p, const std::string&) {
                        p.PlayNext([&p](const StepTexts*) { p.Clear(); });
                    }}),
    [](const testing::TestParamInfo<ReentryCase>& info) { return info.param.name; });

}  // namespace
