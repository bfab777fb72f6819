// Input nodes: prompt, waiting, answers and their reports, response acts, markers,
// maxcount and onmaxcount, and the bounds on every step.
#include "input.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "branch.h"
#include "case_name.h"
#include "lesson_driver.h"

namespace {

// Action a: act A, the input (attributes and children given), act B; then action n.
std::string Lesson(const std::string& inputAttributes, const std::string& inputChildren) {
    return "<document><scene id='s'><action id='a'><act id='A'/><input id='I' " + inputAttributes +
           ">" + inputChildren +
           "</input><act id='B'/></action><action id='n'><act id='N'/></action></scene>"
           "</document>";
}

// The input of Lesson().
CInput* InputOf(LessonDriver& lesson) {
    CScriptNode* node = lesson.Player().Document()->GetChild(0)->GetChild(0)->GetChild(1);
    return static_cast<CInput*>(node);
}

// One scripted exchange: steps, then a command, and so on.
struct Exchange {
    const char* name;
    const char* attributes;
    const char* children;
    // Parts separated by '|': the ids expected from that many steps, or a "Notify" command
    // with its expected answer, written "Command argument=answer".
    const char* script;
};

void PrintTo(const Exchange& e, std::ostream* os) {
    *os << e.name;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1) {
        pieces.push_back(text.substr(from, at - from));
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

class InputExchanges : public testing::TestWithParam<Exchange> {};

TEST_P(InputExchanges, PlayAsAnswered) {
    const Exchange& e = GetParam();
    LessonDriver lesson(Lesson(e.attributes, e.children));
    ASSERT_EQ(lesson.LoadResult(), 0);
    ASSERT_EQ(lesson.Start().id, "a");
    const std::vector<std::string> parts = SplitAt(e.script, '|');
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].find('=') == std::string::npos) {
            const int count = static_cast<int>(SplitAt(parts[i], ' ').size());
            EXPECT_EQ(lesson.Steps(count), parts[i]) << e.name << ", part " << i;
            continue;
        }
        // "Command argument=answer"; the argument may be empty.
        const size_t eq = parts[i].rfind('=');
        const std::string call = parts[i].substr(0, eq);
        const size_t blank = call.find(' ');
        const std::string command = call.substr(0, blank);
        const std::string argument = blank == std::string::npos ? "" : call.substr(blank + 1);
        EXPECT_EQ(lesson.Notify(command.c_str(), argument.c_str()),
                  std::stoi(parts[i].substr(eq + 1)))
            << e.name << ", " << call;
    }
}

// The switch of the worked example, with a noinput and an onmaxcount branch.
#define WORKED_SWITCH                                                               \
    "<act id='P'/><switch><case value='yes'><act id='R'/><endinput/></case>"        \
    "<default><act id='W'/><rewind/></default></switch>"                            \
    "<noinput><act id='Q'/><rewind/></noinput><onmaxcount><act id='X'/><endinput/>" \
    "</onmaxcount>"

INSTANTIATE_TEST_SUITE_P(
    Exchanges, InputExchanges,
    testing::Values(
        Exchange{"only acts: each once, then the input waits; answers reach nothing", "",
                 "<act id='P1'/><act id='P2'/>", "A P1 P2 I I|SetInput yes=0|I|SetNoInput=0|I I"},
        Exchange{"no children: the input at once", "", "", "A I I|SetInput x=0|SetNoInput=0|I"},
        Exchange{"a filled marker ends the prompt", "", "<act id='P1'/><filled/><act id='P2'/>",
                 "A P1 I I"},
        Exchange{"a rewind marker ends the prompt", "", "<act id='P1'/><rewind/><act id='P2'/>",
                 "A P1 I I"},
        Exchange{"an endinput marker ends the prompt", "",
                 "<act id='P1'/><endinput/><act id='P2'/>", "A P1 I I"},
        Exchange{"a control ends the prompt", "", "<act id='P1'/><control/><act id='P2'/>",
                 "A P1 I I"},
        Exchange{"a switch ends the prompt", "", "<act id='P1'/><switch/><act id='P2'/>",
                 "A P1 I I"},
        Exchange{"worked sequence", "maxcount='2'", WORKED_SWITCH,
                 "A P I I|SetInput no=1|W P I|SetInput no=1|W X B a/end n"},
        Exchange{"worked sequence, answer yes", "maxcount='2'", WORKED_SWITCH,
                 "A P I|SetInput no=1|W P I|SetInput yes=2|R B a/end"},
        Exchange{"worked sequence, no answer does not count", "maxcount='2'", WORKED_SWITCH,
                 "A P I|SetNoInput=1|Q P I|SetInput no=1|W P I|SetNoInput=1|Q P I|"
                 "SetInput no=1|W X B"},
        Exchange{"an answer sent while a prompt act is shown reaches the input", "maxcount='2'",
                 WORKED_SWITCH, "A P|SetInput yes=2|R B a/end"},
        Exchange{"no answer while prompt acts remain plays them first", "",
                 "<act id='P1'/><act id='P2'/><noinput><act id='Q'/><endinput/></noinput>",
                 "A P1|SetNoInput=2|P2 Q B"},
        Exchange{"an answer sent while a response act is shown is lost", "", WORKED_SWITCH,
                 "A P I|SetInput no=1|W|SetInput yes=0|P I"},
        Exchange{"two answers before the next step count twice", "maxcount='2'", WORKED_SWITCH,
                 "A P I|SetInput no=1|SetInput no=1|W X B"},
        Exchange{"an unmatched answer without default keeps the input waiting", "",
                 "<switch><case value='yes'><act id='R'/></case></switch>",
                 "A I|SetInput no=0|I I|SetInput yes=0|R B"},
        Exchange{"a branch holding both markers reports the rewind", "",
                 "<switch><case value='x'><act id='R'/><rewind/><endinput/></case></switch>",
                 "A I|SetInput x=1|R I"},
        Exchange{"a branch without markers plays its acts, then the input finishes", "",
                 "<switch><default><act id='R1'/><act id='R2'/></default></switch>",
                 "A I|SetInput x=0|R1 R2 B a/end n"},
        Exchange{"maxcount 1: the first rewind leads to onmaxcount at once", "maxcount='1'",
                 WORKED_SWITCH, "A P I|SetInput no=1|W X B"},
        Exchange{"maxcount 0: the question is asked again every time", "maxcount='0'",
                 WORKED_SWITCH, "A P I|SetInput no=1|W P I|SetInput no=1|W P I|SetInput no=1|W P"},
        Exchange{"a rewind at the limit without onmaxcount finishes the input", "maxcount='1'",
                 "<switch><default><act id='W'/><rewind/></default></switch>",
                 "A I|SetInput no=1|W B a/end"},
        Exchange{"an onmaxcount that only rewinds finishes the input", "maxcount='1'",
                 "<act id='P'/><switch><default><act id='W'/><rewind/></default></switch>"
                 "<onmaxcount><rewind/></onmaxcount>",
                 "A P I|SetInput no=1|W B a/end"},
        Exchange{"an onmaxcount whose act is followed by a rewind plays it again", "maxcount='1'",
                 "<switch><default><act id='W'/><rewind/></default></switch>"
                 "<onmaxcount><act id='X'/><rewind/></onmaxcount>",
                 "A I|SetInput no=1|W X X X"},
        Exchange{"an empty onmaxcount ends the input", "maxcount='1'",
                 "<switch><default><rewind/></default></switch><onmaxcount/>",
                 "A I|SetInput no=1|B a/end"},
        Exchange{"an empty branch asks the question again", "",
                 "<act id='P'/><switch><default/></switch>", "A P I|SetInput no=0|P I"},
        Exchange{"a rewind straight away asks again within the step", "",
                 "<act id='P'/><switch><default><rewind/></default></switch>",
                 "A P I|SetInput no=1|P I"},
        Exchange{"a noinput with an endinput reports 2", "",
                 "<noinput><act id='Q'/><endinput/></noinput>", "A I|SetNoInput=2|Q B"},
        Exchange{"a noinput without markers reports 0", "", "<noinput><act id='Q'/></noinput>",
                 "A I|SetNoInput=0|Q B"}),
    CaseName());

TEST(Input, DescriptionWithoutAttributes) {
    LessonDriver lesson(Lesson("", ""));
    lesson.Start();
    EXPECT_EQ(lesson.Steps(1), "A");
    const Step step = lesson.Next();
    ASSERT_EQ(step.id, "I");
    EXPECT_EQ(step.json.getMemberNames(),
              (std::vector<std::string>{"exercise", "id", "input", "inputtime", "maxcount", "type",
                                        "voice"}));
    EXPECT_EQ(step.json["input"], "true");
    EXPECT_EQ(step.json["type"], "");
    EXPECT_EQ(step.json["maxcount"], 0);
    EXPECT_EQ(step.json["voice"], "false");
    EXPECT_EQ(step.json["exercise"], "false");
    EXPECT_EQ(step.json["inputtime"], 0);
}

TEST(Input, AttributesReachItsDescriptionAndTheAction) {
    LessonDriver lesson(
        "<document><scene><action id='a'><act id='A'/>"
        "<input id='I' type='choice' maxcount='3' voice='True' exercise='TRUE' inputtime='7'/>"
        "<input id='J' type='other'/></action></scene></document>");
    const Step start = lesson.Start();
    EXPECT_EQ(start.json["hasInput"], "true");
    EXPECT_EQ(start.json["inputtype"], "choice");
    EXPECT_EQ(start.json["exercise"], "true");
    lesson.Next();
    const Step input = lesson.Next();
    ASSERT_EQ(input.id, "I");
    EXPECT_EQ(input.json["type"], "choice");
    EXPECT_EQ(input.json["maxcount"], 3);
    EXPECT_EQ(input.json["voice"], "true");
    EXPECT_EQ(input.json["exercise"], "true");
    EXPECT_EQ(input.json["inputtime"], 7);
    EXPECT_EQ(input.json.isMember("position"), false);  // no act keys
    CInput* in =
        static_cast<CInput*>(lesson.Player().Document()->GetChild(0)->GetChild(0)->GetChild(1));
    EXPECT_EQ(in->GetInputType(), "choice");
    EXPECT_EQ(in->GetExerciseText(), "true");
}

TEST(Input, ResponseActsAreMarkedAndCountedAsFeedback) {
    LessonDriver lesson(Lesson("",
                               "<act id='P'/><switch><default>"
                               "<act id='W' count='1' maxcount='3'/><rewind/>"
                               "</default></switch>"));
    lesson.Start();
    EXPECT_EQ(lesson.Steps(1), "A");
    const Step prompt = lesson.Next();
    EXPECT_EQ(prompt.json["inputact"], 0);
    EXPECT_EQ(lesson.Steps(1), "I");
    // clickcount runs 1, 2, 3, 1 as W is handed out as feedback again and again.
    for (int expected : {1, 2, 3, 1}) {
        lesson.Notify("SetInput", "any");
        const Step feedback = lesson.Next();
        ASSERT_EQ(feedback.id, "W");
        EXPECT_EQ(feedback.json["inputact"], 1);
        EXPECT_EQ(feedback.json["clickcount"], expected);
        EXPECT_EQ(lesson.Steps(2), "P I");
    }
}

TEST(Input, StateAfterTheBranchEnds) {
    // Ending at an endinput: fresh again, count cleared.
    {
        LessonDriver lesson(Lesson("maxcount='5'", WORKED_SWITCH));
        lesson.Start();
        lesson.Steps(3);
        lesson.Notify("SetInput", "no");
        lesson.Steps(3);  // W P I
        EXPECT_EQ(InputOf(lesson)->m_nAnswerCount, 1);
        lesson.Notify("SetInput", "yes");
        EXPECT_EQ(lesson.Steps(2), "R B");
        EXPECT_EQ(InputOf(lesson)->m_nAnswerCount, 0);
        EXPECT_FALSE(InputOf(lesson)->m_bAnswered);
    }
    // Running out of acts: stays answered and has nothing more until a parent resets it.
    {
        LessonDriver lesson(Lesson("", "<switch><default><act id='R'/></default></switch>"));
        lesson.Start();
        lesson.Steps(2);
        lesson.Notify("SetInput", "x");
        EXPECT_EQ(lesson.Steps(2), "R B");
        CInput* input = InputOf(lesson);
        EXPECT_TRUE(input->m_bAnswered);
        CScriptNode* out = nullptr;
        EXPECT_EQ(input->Query(kQueryNext, &out), kNotFound);
        EXPECT_EQ(input->Query(kQueryNext, &out), kNotFound);
        input->Reset(1);
        EXPECT_EQ(input->Query(kQueryNext, &out), kPlayHold);
        EXPECT_EQ(out, input);
    }
}

TEST(Input, FirstItemComesFromTheFirstChildOnly) {
    LessonDriver lesson(
        "<document><scene><action id='a'><input id='I'><act id='P'/></input></action>"
        "<action id='b'><input id='J'><switch/><act id='P2'/></input></action>"
        "</scene></document>");
    CScriptNode* scene = lesson.Player().Document()->GetChild(0);
    CScriptNode* out = nullptr;
    ASSERT_EQ(scene->GetChild(0)->GetChild(0)->Query(kQueryFirstItem, &out), 0);
    EXPECT_EQ(static_cast<CIdNode*>(out)->m_strId, "P");
    out = nullptr;
    EXPECT_EQ(scene->GetChild(1)->GetChild(0)->Query(kQueryFirstItem, &out), kNotFound);
    EXPECT_EQ(out, nullptr);
    // The action's "actid" follows the same chain.
    EXPECT_EQ(lesson.Start().json["actid"], "P");
}

TEST(Input, AnInputIsNotAnAct) {
    CInput input;
    CScriptNode* out = nullptr;
    EXPECT_EQ(input.Query(kTypeAct, &out), kNotFound);
    EXPECT_EQ(input.Query(kTypeInput, &out), 0);
    EXPECT_EQ(out, &input);
    EXPECT_EQ(input.Command("SetInputAct", "true"), 0);
    EXPECT_EQ(input.m_nInputAct, 0);
}

}  // namespace
