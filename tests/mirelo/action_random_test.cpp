// Random action groups: the draw in both forms, its bounds, the walk over the drawn
// actions and the scene's moves through them.
#include "action_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lesson_driver.h"

namespace {

// A generator that hands out the given numbers, then zeros.
std::function<int()> Fixed(std::vector<int> numbers) {
    auto index = std::make_shared<size_t>(0);
    return [numbers, index] { return *index < numbers.size() ? numbers[(*index)++] : 0; };
}

TEST(SplitText, KeepsEmptyPieces) {
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"0;3|3;2|", {"0;3", "3;2", ""}}, {"", {""}}, {"abc", {"abc"}}, {"|", {"", ""}},
        {"||a", {"", "", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitText(c.text, '|'), c.pieces) << c.text;
}

TEST(DrawSelection, FixedDrawsGiveTheListedShapes) {
    const struct {
        const char* name;
        int need;
        int children;
        const char* list;
        std::vector<int> numbers;
        std::vector<int> selection;
    } cases[] = {
        // Candidates left keep their order: 7 % 5 = 2 takes position 2 of 0..4, then
        // 1 takes position 1 of 0,1,3,4, then 5 % 3 = 2 takes 4.
        {"plain form", 3, 5, "", {7, 1, 5}, {2, 1, 4}},
        {"need above the children", 9, 3, "", {0, 0, 0, 0}, {0, 1, 2}},
        {"need 0 draws nothing", 0, 3, "", {}, {}},
        {"negative need draws nothing", -2, 3, "", {}, {}},
        {"third group, then the first", 2, 5, "0;2|2;2|4;1", {2, 0}, {4, 0, 1}},
        {"a range past the children", 1, 5, "7;2", {}, {7, 8}},
        {"unusable groups still use up their draws", 3, 5, "1|;|0;1;2|2;2", {0, 0, 0}, {}},
        {"a count of 0 or less adds nothing", 2, 5, "1;0|2;-3", {}, {}},
        {"atoi reading of the numbers", 1, 9, " 3x; 2y", {}, {3, 4}},
        {"overlapping ranges", 2, 5, "0;3|1;2", {0, 0}, {0, 1, 2, 1, 2}},
        {"a negative start", 1, 3, "-2;4", {}, {-2, -1, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DrawSelection(c.need, c.children, c.list, Fixed(c.numbers)), c.selection)
            << c.name;
    }
}

TEST(DrawSelection, HugeRangesStayBounded) {
    // Every child is still named, in order; the positions past them are cut short.
    const std::vector<int> selection = DrawSelection(1, 3, "-2000000000;2147483647", Fixed({}));
    ASSERT_LT(selection.size(), size_t{10000});
    std::vector<int> named;
    for (int p : selection) {
        if (p >= 0 && p < 3)
            named.push_back(p);
    }
    EXPECT_EQ(named, (std::vector<int>{0, 1, 2}));
    EXPECT_LT(DrawSelection(1000, 3, "0;2147483647|5;2147483647", Fixed({})).size(), size_t{10000});
    // Positions beyond INT_MAX stay past the children rather than wrapping round.
    for (int p : DrawSelection(1, 3, "2147483646;5", Fixed({}))) EXPECT_GE(p, 3);
}

TEST(DrawSelection, RealDrawsHaveTheRightShape) {
    for (int round = 0; round < 50; ++round) {
        std::srand(static_cast<unsigned>(round));
        const auto rnd = [] { return std::rand(); };
        const std::vector<int> plain = DrawSelection(3, 5, "", rnd);
        EXPECT_EQ(std::set<int>(plain.begin(), plain.end()).size(), 3u);
        for (int p : plain) EXPECT_TRUE(p >= 0 && p < 5);

        std::vector<int> all = DrawSelection(8, 5, "", rnd);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4}));

        // Two different groups of "0;2|2;2|4;1", concatenated whole.
        const std::vector<int> groups = DrawSelection(2, 5, "0;2|2;2|4;1", rnd);
        const std::vector<std::vector<int>> ranges = {{0, 1}, {2, 3}, {4}};
        bool found = false;
        for (const auto& first : ranges) {
            for (const auto& second : ranges) {
                if (first == second)
                    continue;
                std::vector<int> joined = first;
                joined.insert(joined.end(), second.begin(), second.end());
                found = found || joined == groups;
            }
        }
        EXPECT_TRUE(found) << "round " << round;
    }
}

unsigned g_nSeed = 1;
unsigned FixedSeed() {
    return g_nSeed;
}

// A scene of one group of five actions, each with one act, then action z.
const char* const kFiveActions =
    "<document><scene id='s'><actionrandom id='g' need='3'>"
    "<action id='a0'><act id='x0'/></action><action id='a1'><act id='x1'/></action>"
    "<action id='a2'><act id='x2'/></action><action id='a3'><act id='x3'/></action>"
    "<action id='a4'><act id='x4'/></action></actionrandom>"
    "<action id='z'/></scene></document>";

class RandomGroupPlay : public testing::Test {
protected:
    void SetUp() override { SetActionRandomSeedSource(&FixedSeed); }
    void TearDown() override { SetActionRandomSeedSource(nullptr); }
};

CActionRandom* GroupOf(LessonDriver& lesson) {
    return static_cast<CActionRandom*>(lesson.Player().Document()->GetChild(0)->GetChild(0));
}

TEST_F(RandomGroupPlay, PlaysTheDrawnActionsOnly) {
    LessonDriver lesson(kFiveActions);
    ASSERT_EQ(lesson.LoadResult(), 0);
    const std::vector<int> drawn = GroupOf(lesson)->m_selection;
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(lesson.Player().ActionCount(), 4);  // three drawn, and z
    EXPECT_EQ(lesson.Notify("GetActionCount"), 4);

    std::string expected;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const std::string n = std::to_string(drawn[i]);
        expected += "a" + n + " x" + n + " a" + n + "/end ";
    }
    const Step first = lesson.Start();
    EXPECT_EQ(first.json["index"], 0);  // numbered in drawn order
    EXPECT_EQ("a" + std::to_string(drawn[0]) + " " + lesson.Steps(10), expected + "z/end s");
    EXPECT_EQ(GroupOf(lesson)->Command("GetActionCount", ""), 3);
}

TEST_F(RandomGroupPlay, SameSecondSameDraw) {
    LessonDriver one(kFiveActions);
    LessonDriver two(kFiveActions);
    EXPECT_EQ(GroupOf(one)->m_selection, GroupOf(two)->m_selection);
    // Reloading draws again; Start alone does not.
    g_nSeed = 12345;
    LessonDriver three(kFiveActions);
    const std::vector<int> before = GroupOf(three)->m_selection;
    three.Start();
    three.Start();
    EXPECT_EQ(GroupOf(three)->m_selection, before);
    g_nSeed = 1;
}

// Moves through a group whose draw is fixed by hand.
class RandomGroupMoves : public testing::Test {
protected:
    RandomGroupMoves()
        : lesson(
              "<document><scene id='s'><action id='p'/><actionrandom id='g' need='3'>"
              "<action id='a0'><act id='x0'/></action><action id='a1'><act id='x1'/></action>"
              "<action id='a2'><act id='x2'/></action></actionrandom></scene></document>") {
        GroupOf()->m_selection = {2, 0, 1};
        lesson.Start();
    }
    CActionRandom* GroupOf() {
        return static_cast<CActionRandom*>(lesson.Player().Document()->GetChild(0)->GetChild(1));
    }
    LessonDriver lesson;
};

TEST_F(RandomGroupMoves, NextActionMovesThroughTheDrawThenLetsTheScenePass) {
    // The scene answers 1 while the group moves inside itself.
    EXPECT_EQ(lesson.Steps(2), "a2 x2");
    EXPECT_EQ(lesson.Player().PlayNextAction(), 1);
    EXPECT_EQ(lesson.Steps(2), "a0 x0");
    EXPECT_EQ(lesson.Player().PlayNextAction(), 1);
    EXPECT_EQ(lesson.Steps(1), "a1");
    // The group is the scene's last child: it stays on its last drawn action.
    EXPECT_EQ(lesson.Player().PlayNextAction(), 1);
    EXPECT_EQ(lesson.Steps(2), "x1 a1/end");
    EXPECT_EQ(lesson.Steps(1), "s");
}

TEST_F(RandomGroupMoves, PreActionStepsBackInsideThenOutOfTheGroup) {
    EXPECT_EQ(lesson.Steps(4), "a2 x2 a2/end a0");
    EXPECT_EQ(lesson.Player().PlayPreAction(), 0);
    EXPECT_EQ(lesson.Steps(2), "a2 x2");  // the previous drawn action, from its start
    EXPECT_EQ(lesson.Player().PlayPreAction(), 0);
    EXPECT_EQ(GroupOf()->m_nCursor, -1);
    EXPECT_EQ(lesson.Steps(1), "p/end");  // the scene stepped back to its previous child
}

TEST_F(RandomGroupMoves, ReplayRestartsTheCurrentDrawnAction) {
    EXPECT_EQ(lesson.Steps(6), "a2 x2 a2/end a0 x0 a0/end");
    EXPECT_EQ(lesson.Steps(1), "a1");
    EXPECT_EQ(lesson.Player().ReplayAction(), 0);
    EXPECT_EQ(lesson.Steps(3), "a1 x1 a1/end");
}

TEST(RandomGroup, AnActInTheGroupIsHandedOutUntilMovedOn) {
    LessonDriver lesson(
        "<document><scene id='s'><actionrandom need='2'><act id='k'/><act id='k'/>"
        "</actionrandom><action id='z'/></scene></document>");
    lesson.Start();
    EXPECT_EQ(lesson.Steps(3), "k k k");
    EXPECT_EQ(lesson.Player().PlayNextAction(), 1);  // moved inside the group
    EXPECT_EQ(lesson.Steps(2), "k k");
    EXPECT_EQ(lesson.Player().PlayNextAction(), 0);  // the group is used up
    EXPECT_EQ(lesson.Steps(1), "z/end");
}

TEST(RandomGroup, DrawsNamingNoChildArePassedOver) {
    for (const char* group :
         {"need='1' randomlist='7;2'", "need='0'", "need='-1'", "", "need='3' randomlist='|;|x'"}) {
        LessonDriver lesson(std::string("<document><scene id='s'><actionrandom ") + group +
                            "><action id='a'/></actionrandom><action id='z'/></scene>"
                            "</document>");
        EXPECT_EQ(lesson.Start().id, "z") << group;
        EXPECT_EQ(lesson.Player().ActionCount(), 1) << group;
    }
}

// A group of `levels` nested groups, each drawing its only child `repeats` times, around
// action x.
std::string NestedGroups(int levels, int repeats) {
    std::string list = "0;1";
    for (int i = 1; i < repeats; ++i) list += "|0;1";
    std::string inner = "<action id='x'><act id='t'/></action>";
    for (int i = 0; i < levels; ++i) {
        inner = "<actionrandom need='" + std::to_string(repeats) + "' randomlist='" + list + "'>" +
                inner + "</actionrandom>";
    }
    return "<document><scene id='s'>" + inner + "</scene></document>";
}

TEST(RandomGroup, ChildrenDrawnAgainAreNumberedOnceUnlessActions) {
    const struct {
        const char* name;
        std::string lesson;
        int actions;
    } cases[] = {
        {"an action drawn twice is numbered twice", NestedGroups(1, 2), 2},
        {"a nested group drawn twice is numbered once", NestedGroups(2, 2), 2},
        // Numbered once per repeat, this took 64^6 numberings and overflowed the count.
        {"deep nesting stays linear", NestedGroups(6, 64), 64},
    };
    for (const auto& c : cases) {
        LessonDriver lesson(c.lesson);
        ASSERT_EQ(lesson.LoadResult(), 0) << c.name;
        EXPECT_EQ(lesson.Player().ActionCount(), c.actions) << c.name;
        EXPECT_EQ(lesson.Start().id, "x") << c.name;
        EXPECT_EQ(lesson.Steps(3), "t x/end s") << c.name;
    }
}

TEST(RandomGroup, AnEmptyDrawAsTheLastChildHoldsNoLastAction) {
    // Reached by "PlayNextAction", the group has drawn nothing that could be the lesson's
    // last action, so the scene may pass it.
    LessonDriver lesson(
        "<document><scene id='s'><action id='a'><act id='t'/></action>"
        "<actionrandom id='g' need='0'><action id='x'/></actionrandom></scene></document>");
    EXPECT_EQ(lesson.Start().id, "a");
    EXPECT_EQ(lesson.Player().PlayNextAction(), 0);
    EXPECT_EQ(lesson.Player().PlayNextAction(), 0);
    EXPECT_EQ(lesson.Steps(1), "s");
}

TEST(RandomGroup, CommandsAndQueries) {
    CActionRandom group;
    group.m_nNeed = 4;
    EXPECT_EQ(group.Command("GetActionCount", "x"), 4);
    EXPECT_EQ(group.Command("getactioncount", ""), 0);
    EXPECT_EQ(group.Command("SetLastAction", ""), 0);
    EXPECT_TRUE(group.m_bLastAction);
    CScriptNode* out = nullptr;
    EXPECT_EQ(group.Query(kTypeActionRandom, &out), 0);
    EXPECT_EQ(out, &group);
    EXPECT_EQ(group.Query(kQueryNext, &out), kNotFound);
    EXPECT_EQ(group.Query(kQueryFirstItem, &out), kNotFound);
    std::string json = "x";
    group.WriteJson(json);
    EXPECT_EQ(json, "");
}

}  // namespace
