// Forged states at the edges of what a play can reach: scores at the int limit play on
// without overflowing, the longest state a lesson can give is taken, a longer one is refused
// before it is read, and a restore holds at most twice its text in memory (counted by this
// program's operator new).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>

#include "play_state.h"
#include "script_player.h"
#include "state_edits.h"

namespace {

std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};

size_t BlockSize(void* p) {
#ifdef _WIN32
    return _msize(p);
#else
    return malloc_usable_size(p);
#endif
}

void Freed(void* p) {
    if (p != nullptr)
        g_liveBytes -= static_cast<long long>(BlockSize(p));
    std::free(p);
}

}  // namespace

void* operator new(size_t size) {
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    const long long live = g_liveBytes += static_cast<long long>(BlockSize(p));
    long long peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}
void operator delete(void* p) noexcept {
    Freed(p);
}
void operator delete(void* p, size_t) noexcept {
    Freed(p);
}

namespace {

// The bytes a call holds at most beyond what was live before it.
template <typename Call>
long long PeakBytesOf(Call call) {
    const long long before = g_liveBytes.load();
    g_peakBytes = before;
    call();
    return g_peakBytes.load() - before;
}

// A placement test whose one level is a random group: its action numbers come from the
// draw, so a restore cannot bound the action index by the lesson's actions.
const char kDrawnTest[] =
    R"(<document type="PlacementTest"><ptgrade ans="0" levelcount="1" grade="1"/>
       <scene id="s"><actionrandom id="r" need="1"><action id="a"><act id="a1"/></action>
       </actionrandom></scene></document>)";
const char kPlainTest[] =
    R"(<document type="PlacementTest"><ptgrade ans="1" levelcount="2" grade="3"/>
       <scene id="s"><action id="p0"><act id="p0a"/></action><action id="p1"><act id="p1a"/>
       </action></scene></document>)";

TEST(StateBoundsTest, ScoresAtTheIntLimitPlayOnWithoutOverflowing) {
    struct Case {
        const char* lesson;
        const char* document;  // the forged score line
        const char* command;
        int answer;
    };
    const Case cases[] = {
        {kPlainTest, "document 0 2147483647 0 0", "ActionWrong", 2147483647},
        {kPlainTest, "document 0 0 2147483647 0", "ActionRight", 2147483647},
        {kPlainTest, "document 0 2147483646 0 0", "ActionWrong", 2147483647},
        {kDrawnTest, "document 2147483647 0 0 0", "GetRecommendLevel", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " " + c.command);
        ScriptPlayer player;
        ASSERT_EQ(player.LoadText(c.lesson), 0);
        player.Start(nullptr);
        const std::string forged = Edited(player.SaveState(), "document 0 0 0 0", c.document);
        ASSERT_EQ(player.RestoreState(forged), 0);
        EXPECT_EQ(player.DispatchNotify(c.command, ""), c.answer);
        EXPECT_EQ(player.DispatchNotify(c.command, ""), c.answer);
        // What is saved after it is a state like any other.
        const std::string after = player.SaveState();
        ScriptPlayer again;
        ASSERT_EQ(again.LoadText(c.lesson), 0);
        EXPECT_EQ(again.RestoreState(after), 0) << after;
        EXPECT_EQ(again.SaveState(), after);
    }
}

// A group that draws its one action again and again, up to the most entries a draw keeps,
// beside acts and an answered input: the longest kind of state line there is.
std::string LongestDrawLesson() {
    std::string list = "0;1";
    for (int i = 1; i < 70000; ++i) list += "|0;1";
    return R"(<document><scene id="s"><action id="q"><input id="i"><act id="p"/><switch>
       <default><act id="w"/></default></switch></input></action>
       <actionrandom id="r" need="70000" randomlist=")" +
           list + R"("><action id="a"><act id="a1"/></action></actionrandom></scene></document>)";
}

TEST(StateBoundsTest, TheLongestStateALessonGivesIsTakenAndALongerOneIsNot) {
    const std::string lesson = LongestDrawLesson();
    ScriptPlayer player;
    EXPECT_EQ(player.MaxStateSize(), 0u);
    player.SetRandomSeed(3);
    ASSERT_EQ(player.LoadText(lesson), 0);
    for (const char* call : {"start", "next", "next", "next"}) {
        if (std::string(call) == "start") {
            player.Start(nullptr);
        } else {
            player.PlayNext(nullptr);
        }
    }
    player.DispatchNotify("SetInput", "anything");
    player.PlayNext(nullptr);
    const std::string state = player.SaveState();
    ASSERT_GT(state.size(), 65536u * 2) << state.substr(0, 400);
    EXPECT_LE(state.size(), player.MaxStateSize());

    ScriptPlayer restored;
    ASSERT_EQ(restored.LoadText(lesson), 0);
    EXPECT_EQ(restored.RestoreState(state), 0);
    EXPECT_EQ(restored.SaveState(), state);
    // Past the longest by one byte, whatever the bytes: refused, and play unchanged.
    const std::string longer =
        Resealed(state.substr(0, state.rfind("end ")) +
                 std::string(restored.MaxStateSize() + 1 - state.size(), 'x') + "\n");
    EXPECT_EQ(restored.RestoreState(longer), -1);
    EXPECT_EQ(restored.SaveState(), state);
}

TEST(StateBoundsTest, ARestoreHoldsAtMostTwiceItsText) {
    const std::string lesson = LongestDrawLesson();
    ScriptPlayer saving;
    saving.SetRandomSeed(3);
    ASSERT_EQ(saving.LoadText(lesson), 0);
    saving.Start(nullptr);
    const std::string state = saving.SaveState();
    ScriptPlayer player;
    ASSERT_EQ(player.LoadText(lesson), 0);
    // The first restore makes the lesson's table of nodes, which stays with the lesson.
    ASSERT_EQ(player.RestoreState(state), 0);
    player.Clear();
    ASSERT_EQ(player.LoadText(lesson), 0);
    player.RestoreState("");

    long long peak = PeakBytesOf([&] { EXPECT_EQ(player.RestoreState(state), 0); });
    EXPECT_LE(peak, static_cast<long long>(state.size()) * 2) << state.size();

    // A lesson of many groups takes long states; a long text of it that passes every check
    // up to its first node line past the lesson is refused there.
    std::string groups = "<document><scene id=\"s\">";
    for (int i = 0; i < 24; ++i) {
        const std::string n = std::to_string(i);
        groups +=
            "<actionrandom id=\"g" + n + "\" need=\"1\"><action id=\"b" + n + "\"/></actionrandom>";
    }
    groups += "</scene></document>";
    ASSERT_EQ(player.LoadText(groups), 0);
    std::string body = player.SaveState();
    body.resize(body.rfind("end "));
    while (body.size() < (size_t{16} << 20)) body += "node 99999999 16 0 0 -1 0 0 0\n";
    const std::string forged = Resealed(body);
    ASSERT_LE(forged.size(), player.MaxStateSize());
    const std::string before = player.SaveState();
    peak = PeakBytesOf([&] { EXPECT_EQ(player.RestoreState(forged), -1); });
    EXPECT_LE(peak, static_cast<long long>(forged.size()) * 2);
    EXPECT_EQ(player.SaveState(), before);
}

}  // namespace
