// brisola's core object: each loop thread that joins gets the events and clocks of the
// sounds it opened, a loop that leaves takes its sounds with it, and the library reports
// to the latest core made while it lives. Each test makes its own core.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio_calls.h"
#include "audio_core.h"
#include "sonolux_standin.h"

namespace {

struct CWakes {
    int nWakes = 0;
    static int Count(void* pContext) {
        ++static_cast<CWakes*>(pContext)->nWakes;
        return 0;
    }
};

using Seen = std::vector<std::pair<uint32_t, int32_t>>;

// (handle, code) of each record the loop takes, handled by its clocks; frees them.
Seen TakeAndHandle(CAudioCore& core, CAudioLoop* loop) {
    Seen seen;
    for (AudioEventRecord* r = core.TakeEvents(loop); r != nullptr;) {
        AudioEventRecord* next = r->pNext;
        if (loop->clocks.HandleAudioEvent(*r).nArgs > 0)
            seen.emplace_back(r->hAudioOut, r->nEvent);
        FreeAudioEventRecord(r);
        r = next;
    }
    return seen;
}

class AudioCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Standin() = StandinState();
        m_pA = m_core.Join(&CWakes::Count, &m_wakesA);
        m_pB = m_core.Join(&CWakes::Count, &m_wakesB);
    }

    CWakes m_wakesA;
    CWakes m_wakesB;
    CAudioCore m_core;
    CAudioLoop* m_pA = nullptr;
    CAudioLoop* m_pB = nullptr;
};

TEST_F(AudioCoreTest, EachLoopGetsTheEventsAndClocksOfTheSoundsItOpened) {
    const uint32_t first = OpenSound(m_core, m_pA, -1, u"a.wav", nullptr);
    const uint32_t second = OpenSound(m_core, m_pB, -1, u"b.wav", nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(m_pA->clocks.Size(), 1u);
    EXPECT_EQ(m_pB->clocks.Size(), 1u);
    for (int32_t code : {1, 2, 3}) {
        StandinSignal(first, code, nullptr, 0);
        StandinSignal(second, code, nullptr, 0);
    }
    const int wakesOfB = m_wakesB.nWakes;
    // A looks first and takes everything: B's events are handed on and B is woken.
    EXPECT_EQ(TakeAndHandle(m_core, m_pA), (Seen{{first, 1}, {first, 2}, {first, 3}}));
    EXPECT_GT(m_wakesB.nWakes, wakesOfB);
    EXPECT_EQ(TakeAndHandle(m_core, m_pB), (Seen{{second, 1}, {second, 2}, {second, 3}}));
    // A seek moves the clock of the sound's own loop only.
    EXPECT_TRUE(SeekSound(m_core, m_pA, first, 700));
    EXPECT_EQ(m_pA->clocks.Find(first)->dwBaseMs, 700u);
    EXPECT_EQ(m_pB->clocks.Find(second)->dwBaseMs, 0u);
}

TEST_F(AudioCoreTest, ALoopThatLeavesTakesItsSoundsWithIt) {
    const uint32_t handle = OpenSound(m_core, m_pA, -1, u"a.wav", nullptr);
    StandinSignal(handle, 1, nullptr, 0);
    EXPECT_TRUE(TakeAndHandle(m_core, m_pB).empty());  // handed to A, never taken
    m_core.Leave(m_pA);  // frees what A was handed: the leak checker sees it
    // Nobody owns the sound now: whoever looks takes its events, and its clocks drop them.
    StandinSignal(handle, 4, nullptr, 0);
    EXPECT_TRUE(TakeAndHandle(m_core, m_pB).empty());
    // The last loop to leave closes the inbox.
    m_core.Leave(m_pB);
    EXPECT_EQ(StandinSignal(handle, 4, nullptr, 0), CAudioEventQueue::kClosed);
}

TEST(AudioCoreReceiverTest, TheLatestCoreReceivesTheLibrarysEventsWhileItLives) {
    CWakes wakes;
    CAudioCore older;
    CAudioLoop* olderLoop = older.Join(&CWakes::Count, &wakes);
    {
        CAudioCore latest;
        CAudioLoop* loop = latest.Join(&CWakes::Count, &wakes);
        EXPECT_EQ(CAudioCore::OnAudioOutEvent(9, nullptr, 2, nullptr, 0), 0);
        AudioEventRecord* records = latest.TakeEvents(loop);
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(records->nEvent, 2);
        FreeRecords(records);
        // Ends with a loop still joined and an event still queued: both freed.
        CAudioCore::OnAudioOutEvent(9, nullptr, 3, nullptr, 0);
    }
    EXPECT_EQ(CAudioCore::OnAudioOutEvent(9, nullptr, 4, nullptr, 0), CAudioEventQueue::kClosed);
    EXPECT_EQ(older.TakeEvents(olderLoop), nullptr);
}

}  // namespace
