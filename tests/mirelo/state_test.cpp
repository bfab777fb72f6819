// Saved play state: a restored play goes on exactly as the saved one (texts, answers,
// counts, draws), a state that does not fit is refused with play unchanged, a state after
// loading stays small, and a fixed seed repeats the draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "play_state.h"
#include "script_player.h"
#include "state_edits.h"

namespace {

// Lessons that between them keep every kind of play state: cursors of scenes, actions,
// inputs, switches and branches, answer and click counts, input marks, last-action flags,
// draws of both forms (nested, overlapping, past the children), and a placement score.
const char* const kLessons[] = {
    // Two plain actions, an act straight in the scene.
    R"(<document><cast><txt id="a1" text="one"/></cast><scene id="s">
       <action id="x"><act id="a1"/><act id="a2"/></action>
       <action id="y"><act id="a3"/></action><act id="loose"/></scene></document>)",
    // An input with every branch kind, a maxcount and acts that count their clicks.
    R"(<document><cast><txt id="yes" text="oui"/></cast><scene id="s">
       <action id="q1"><act id="A"/>
        <input id="I" maxcount="2" type="text"><act id="P" count="1" maxcount="3"/>
         <switch><case value="yes"><act id="R" count="1"/><endinput/></case>
          <case value="go"><act id="G"/></case>
          <default><act id="W" count="2"/><rewind/></default></switch>
         <noinput><act id="Q"/><rewind/></noinput>
         <onmaxcount><act id="X" hiindex="1"/><endinput/></onmaxcount></input>
        <act id="B"/></action>
       <action id="q2"><input id="J"><act id="P2"/><switch><default><act id="D2"/></default>
        </switch></input></action>
       <action id="q3"><switch><case value="a"><act id="S1"/><act id="S2"/></case>
        <default><rewind/></default></switch><act id="E"/></action></scene></document>)",
    // Random groups: plain and listed forms, nested, ranges past the children.
    R"(<document><scene id="s"><action id="first"><act id="f"/></action>
       <actionrandom id="r1" need="2"><action id="c"><act id="c1"/></action>
        <action id="d"><act id="d1"/><input id="di"><act id="dp"/><switch><default>
         <act id="dr"/><endinput/></default></switch></input></action>
        <action id="e"><act id="e1"/></action>
        <actionrandom id="inner" need="1"><action id="g"><act id="g1"/></action>
         <action id="h"><act id="h1"/></action></actionrandom></actionrandom>
       <actionrandom id="r2" need="2" randomlist="0;2|1;2|3;9|x"><action id="k"/>
        <action id="l"><act id="l1"/></action><action id="m"><act id="m1"/></action>
       </actionrandom><action id="last"><act id="z"/></action></scene></document>)",
    // A placement test: levels of two actions, one wrong answer allowed.
    R"(<document type="PlacementTest"><ptgrade ans="1" levelcount="2" grade="3"/>
       <scene id="s"><action id="p0"><act id="p0a"/></action><action id="p1"><act id="p1a"/>
       </action><action id="p2"><act id="p2a"/></action><action id="p3"><act id="p3a"/>
       </action><action id="p4"/></scene></document>)",
};

// What one call answered, and the texts of any callback it made.
std::string Call(ScriptPlayer& player, const std::string& call) {
    std::string seen;
    const StepCallback callback = [&seen](const StepTexts* texts) {
        seen += texts == nullptr ? std::string("(none)")
                                 : texts->id + "|" + texts->json + "|" + texts->cast;
    };
    int result = 0;
    if (call == "start") {
        result = player.Start(callback);
    } else if (call == "next") {
        result = player.PlayNext(callback);
    } else if (call == "nextaction") {
        result = player.PlayNextAction();
    } else if (call == "preaction") {
        result = player.PlayPreAction();
    } else if (call == "replay") {
        result = player.ReplayAction();
    } else {
        // "Notify" with a command and an argument split at ':'.
        const size_t colon = call.find(':');
        const std::string command = call.substr(0, colon);
        const std::string argument = colon == std::string::npos ? "" : call.substr(colon + 1);
        result = player.DispatchNotify(command.c_str(), argument.c_str());
    }
    // What a user interface could ask after any call.
    for (const char* query : {"GetActionCount", "GetInputCount", "GetRecommendLevel"}) {
        seen += " " + std::to_string(player.DispatchNotify(query, ""));
    }
    seen += " " + std::to_string(player.DispatchNotify("GetPTGrade", "index"));
    return std::to_string(result) + " " + seen;
}

std::vector<std::string> RandomCalls(std::mt19937& random, size_t count) {
    static const char* const kCalls[] = {
        "next",
        "next",
        "next",
        "next",
        "next",
        "next",
        "nextaction",
        "preaction",
        "replay",
        "SetInput:yes",
        "SetInput:no",
        "SetInput:go",
        "SetInput:oui",
        "SetInput:a",
        "SetNoInput",
        "SetLastAction",
        "ActionWrong",
        "ActionRight",
        "SetInputAct:true",
        "GetActionIndex",
        "start",
    };
    std::vector<std::string> calls{"start"};
    while (calls.size() < count)
        calls.push_back(kCalls[random() % (sizeof kCalls / sizeof kCalls[0])]);
    return calls;
}

// Plays `calls` straight through with one player (saving after every call, which must
// change nothing), and for every k, with a second player that loads the lesson afresh and
// restores the state saved after call k: the answers after k are the same.
void ExpectRestoredPlayGoesOn(const std::string& xml, const std::vector<std::string>& calls) {
    ScriptPlayer straight;
    ScriptPlayer saving;
    ASSERT_EQ(straight.LoadText(xml), 0);
    ASSERT_EQ(saving.LoadText(xml), 0);
    // The same draws for both: the state of the saving player, taken before any call.
    ASSERT_EQ(straight.RestoreState(saving.SaveState()), 0);
    std::vector<std::string> answers;
    std::vector<std::string> states{saving.SaveState()};
    for (const std::string& call : calls) {
        answers.push_back(Call(straight, call));
        ASSERT_EQ(Call(saving, call), answers.back()) << "saving changed play at " << call;
        states.push_back(saving.SaveState());
    }
    for (size_t k = 0; k < states.size(); ++k) {
        ScriptPlayer restored;
        ASSERT_EQ(restored.LoadText(xml), 0);
        ASSERT_EQ(restored.RestoreState(states[k]), 0) << states[k];
        EXPECT_EQ(restored.SaveState(), states[k]);
        for (size_t i = k; i < calls.size(); ++i) {
            ASSERT_EQ(Call(restored, calls[i]), answers[i])
                << "restored after call " << k << ", call " << i << " (" << calls[i] << ")\n"
                << states[k];
        }
        EXPECT_EQ(restored.SaveState(), states.back());
    }
}

TEST(StateTest, RestoredPlayGoesOnAsTheSavedOne) {
    std::mt19937 random(19);
    for (const char* lesson : kLessons) {
        SCOPED_TRACE(lesson);
        for (int run = 0; run < 20; ++run) {
            ExpectRestoredPlayGoesOn(lesson, RandomCalls(random, 80));
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(StateTest, WithoutALessonThereIsNoStateAndNothingToRestore) {
    ScriptPlayer player;
    EXPECT_EQ(player.SaveState(), "");
    ScriptPlayer other;
    ASSERT_EQ(other.LoadText(kLessons[0]), 0);
    EXPECT_EQ(player.RestoreState(other.SaveState()), -1);
    player.LoadText(kLessons[0]);
    player.Clear();
    EXPECT_EQ(player.RestoreState(other.SaveState()), -1);
}

TEST(StateTest, AStateThatDoesNotFitIsRefusedAndPlayGoesOn) {
    const std::string lesson = kLessons[1];
    const std::vector<std::string> opening = {"start", "next",        "next",
                                              "next",  "SetInput:no", "next"};
    ScriptPlayer player;
    ASSERT_EQ(player.LoadText(lesson), 0);
    for (const std::string& call : opening) Call(player, call);
    const std::string state = player.SaveState();
    // The input (number 6) answered, playing the default (number 14), whose act W (15)
    // has been handed out once.
    ASSERT_NE(state.find("\nnode 6 16 4 1 14 1 0 0\n"), std::string::npos) << state;
    ASSERT_NE(state.find("\nnode 14 24 1\n"), std::string::npos) << state;

    ScriptPlayer other;
    ASSERT_EQ(other.LoadText(kLessons[0]), 0);
    Call(other, "start");
    ScriptPlayer edited;  // the same lesson with one attribute changed
    std::string changed = lesson;
    changed.replace(changed.find("maxcount=\"2\""), 12, "maxcount=\"3\"");
    ASSERT_EQ(edited.LoadText(changed), 0);
    for (const std::string& call : opening) Call(edited, call);
    ScriptPlayer crlf;  // and with a line end written differently
    std::string lineEnds = lesson;
    lineEnds.replace(lineEnds.find('\n'), 1, "\r\n");
    ASSERT_EQ(crlf.LoadText(lineEnds), 0);

    const std::vector<std::pair<const char*, std::string>> refused = {
        {"another lesson's state", other.SaveState()},
        {"the state before the file changed", edited.SaveState()},
        {"the state before a line end changed", crlf.SaveState()},
        {"empty", ""},
        {"not a state", "hello\n"},
        {"cut short", state.substr(0, state.size() / 2)},
        {"cut at a line", state.substr(0, state.find("node 14"))},
        {"without its check", state.substr(0, state.find("end "))},
        {"one character changed", state.substr(0, 20) + "x" + state.substr(21)},
        {"a later version", Edited(state, "mirelo-state 1", "mirelo-state 2")},
        {"a cursor past the end", Edited(state, "node 14 24 1", "node 14 24 3")},
        {"an input cursor past its children", Edited(state, "node 6 16 4", "node 6 16 5")},
        {"a negative count", Edited(state, "node 6 16 4 1 14 1", "node 6 16 4 1 14 -1")},
        {"a flag of 2", Edited(state, "node 6 16 4 1", "node 6 16 4 2")},
        {"a branch another input owns", Edited(state, "node 6 16 4 1 14", "node 6 16 4 1 28")},
        {"an unanswered input with a branch", Edited(state, "node 6 16 4 1", "node 6 16 4 0")},
        {"a branch that is an act", Edited(state, "node 6 16 4 1 14", "node 6 16 4 1 15")},
        {"the wrong type", Edited(state, "node 14 24 1", "node 14 23 1")},
        {"a node past the lesson", Edited(state, "node 14 24 1", "node 99 24 1")},
        {"a field too many", Edited(state, "node 14 24 1", "node 14 24 1 0")},
        {"nodes out of order", Edited(state, "node 6 16", "node 16 16")},
        {"a last node that cannot be handed out", Edited(state, "last 15", "last 8")},
        {"a last node before the start", Edited(state, "started 1", "started 0")},
        {"a score out of range", Edited(state, "document 0 0 0 0", "document 0 -4 0 0")},
        {"a stop flag of 2", Edited(state, "document 0 0 0 0", "document 0 0 0 2")},
        {"an action number past the lesson", Edited(state, "document 0 0 0 0", "document 3 0 0 0")},
        {"a leading zero", Edited(state, "node 14 24 1", "node 14 24 01")},
        {"a non-ASCII byte", Edited(state, "node 14 24 1", "node 14 24 1\xc3\xa9")},
    };
    // A player that gets every refused state goes on as one that got none.
    ScriptPlayer control;
    ASSERT_EQ(control.LoadText(lesson), 0);
    ASSERT_EQ(control.RestoreState(state), 0);
    ASSERT_EQ(player.SaveState(), state);
    for (const auto& [what, text] : refused) {
        EXPECT_EQ(player.RestoreState(text), -1) << what << ":\n" << text;
        EXPECT_EQ(player.SaveState(), state) << what;
    }
    for (const char* call : {"next", "next", "SetInput:yes", "next", "next", "next"}) {
        EXPECT_EQ(Call(player, call), Call(control, call)) << call;
    }
}

// About 2 MB of actions with inputs and branches, and a cast.
std::string BigLesson() {
    std::string xml = "<document><cast>";
    for (int i = 0; i < 2000; ++i)
        xml += "<txt id=\"t" + std::to_string(i) + "\" text=\"A sentence to read\"/>";
    xml += "</cast><scene id=\"s\">";
    for (int i = 0; xml.size() < (size_t{2} << 20); ++i) {
        const std::string n = std::to_string(i);
        xml += "<action id=\"a" + n + "\"><act id=\"t" + n + "\"/><input id=\"i" + n +
               "\" maxcount=\"3\"><act id=\"p" + n + "\"/><switch><case value=\"t1\"><act id=\"ok" +
               n + "\"/><endinput/></case><default><act id=\"no" + n +
               "\"/><rewind/></default></switch><noinput><act id=\"n" + n +
               "\"/></noinput></input></action>";
    }
    return xml + "</scene></document>";
}

TEST(StateTest, AStateGrowsWithPlayNotWithTheLesson) {
    const std::string lesson = BigLesson();
    ScriptPlayer player;
    ASSERT_EQ(player.LoadText(lesson), 0);
    EXPECT_LT(player.SaveState().size(), 200u) << player.SaveState();
    Call(player, "start");
    EXPECT_LT(player.SaveState().size(), 200u) << player.SaveState();
    // Passing actions leaves nothing of them in the state; answers leave their click counts.
    for (int i = 0; i < 400; ++i) Call(player, "next");
    EXPECT_LT(player.SaveState().size(), 200u) << player.SaveState();
    Call(player, "start");
    for (int i = 0; i < 4; ++i) Call(player, "next");
    Call(player, "SetInput:no");
    Call(player, "next");
    const std::string answered = player.SaveState();
    EXPECT_NE(answered.find(" 13 1 1\n"), std::string::npos) << answered;  // the act "no0"
    EXPECT_LT(answered.size(), 300u) << answered;
}

// The entries of every random group's line, in order.
std::string Draws(ScriptPlayer& player) {
    const std::string state = player.SaveState();
    std::string draws;
    for (size_t at = state.find("\nnode "); at != std::string::npos;
         at = state.find("\nnode ", at + 1)) {
        const std::string line = state.substr(at + 1, state.find('\n', at + 1) - at - 1);
        if (line.find(" 12 ") != std::string::npos)
            draws += line + ";";
    }
    return draws;
}

TEST(StateTest, ASeedRepeatsTheDrawsOfEveryLaterLoad) {
    ScriptPlayer player;
    player.SetRandomSeed(7);
    ASSERT_EQ(player.LoadText(kLessons[2]), 0);
    const std::string first = Draws(player);
    EXPECT_NE(first, "");
    std::vector<std::string> draws;
    for (unsigned seed = 0; seed < 8; ++seed) {
        player.SetRandomSeed(seed);
        ASSERT_EQ(player.LoadText(kLessons[2]), 0);
        draws.push_back(Draws(player));
        ASSERT_EQ(player.LoadText(kLessons[2]), 0);
        EXPECT_EQ(Draws(player), draws.back()) << "seed " << seed;
    }
    EXPECT_EQ(draws[7], first);
    // Not all seeds draw alike, and the largest seed is a seed like any other.
    EXPECT_NE(std::count(draws.begin(), draws.end(), draws[0]), 8);
    player.SetRandomSeed(4294967295);
    ASSERT_EQ(player.LoadText(kLessons[2]), 0);
    const std::string top = Draws(player);
    ASSERT_EQ(player.LoadText(kLessons[2]), 0);
    EXPECT_EQ(Draws(player), top);
    // A second player on the same thread keeps drawing from the clock.
    ScriptPlayer unseeded;
    ASSERT_EQ(unseeded.LoadText(kLessons[2]), 0);
    player.SetRandomSeed(-1);
    ASSERT_EQ(player.LoadText(kLessons[2]), 0);
}

}  // namespace
