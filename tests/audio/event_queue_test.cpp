// The event queue between the library's threads and the loop thread, through the core:
// records, wake-ups, closing, and many threads signalling at once through the stand-in
// library.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_calls.h"
#include "audio_core.h"
#include "sonolux_standin.h"

namespace {

// Joins one loop to a fresh core and counts its wake-ups. The mutex and condition variable are
// declared before m_core, so the core is destroyed first and cannot call Wake once they are gone.
class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        Standin() = StandinState();
        m_pLoop = m_core.Join(&EventQueueTest::Wake, this);
    }

    // Runs on whichever thread posts the event. The count changes under the mutex so that the
    // waiting test cannot check it and then miss the notify; the result goes back to the poster.
    static int Wake(void* pContext) {
        auto* self = static_cast<EventQueueTest*>(pContext);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            ++self->m_nWakes;
        }
        self->m_cv.notify_one();
        return self->m_nWakeResult;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nWakes = 0;
    int m_nWakeResult = 0;
    CAudioCore m_core;
    CAudioLoop* m_pLoop = nullptr;
};

// Builds an 18-byte format with the rate at offsets 8 to 11, low byte first: 1000 is 0x3E8, so the
// bytes there are E8 03 00 00.
std::vector<uint8_t> WaveFormat(uint32_t bytesPerSec) {
    std::vector<uint8_t> format(18, 0);
    for (int i = 0; i < 4; ++i) format[8 + i] = static_cast<uint8_t>(bytesPerSec >> (8 * i));
    return format;
}

void FreeAll(AudioEventRecord* record) {
    while (record != nullptr) {
        AudioEventRecord* next = record->pNext;
        FreeAudioEventRecord(record);
        record = next;
    }
}

// Six sounds get one event 1 and 100000 events 4 each, 600006 in all, while this thread takes them
// concurrently. The workers only count failed sends in an atomic; the assertions stay on this
// thread.
TEST_F(EventQueueTest, ManyThreadsSignallingAreAllDeliveredEachInItsOrder) {
    constexpr int kThreads = 6;
    constexpr int kEvents = 100000;
    std::vector<uint32_t> handles;
    for (int t = 0; t < kThreads; ++t)
        handles.push_back(OpenSound(m_core, m_pLoop, -1, u"x.wav", nullptr));

    // Each thread: its event 1 at 1000 bytes per second, then events 4 of one byte each,
    // so the n-th event 4 of a sound reports position n.
    std::atomic<int> failedSends{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The handle is copied at creation because t moves on while the thread runs.
        threads.emplace_back([&, handle = handles[t]] {
            const std::vector<uint8_t> format = WaveFormat(1000);
            if (StandinSignal(handle, 1, format.data(), 18) != 0)
                ++failedSends;
            const uint8_t byte = 0;
            for (int i = 0; i < kEvents; ++i) {
                if (StandinSignal(handle, 4, &byte, 1) != 0)
                    ++failedSends;
            }
        });
    }

    // Handles index these vectors directly, hence one slot more than there are threads; the
    // ASSERT_LE below guards the range.
    std::vector<int> lastPosition(kThreads + 1, 0);
    std::vector<int> starts(kThreads + 1, 0);
    long delivered = 0;
    const long expected = static_cast<long>(kThreads) * (kEvents + 1);
    while (delivered < expected) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_nWakes > 0; });
            // Cleared before the take, so a wake-up that arrives during it still counts for the
            // next turn.
            m_nWakes = 0;
        }
        for (AudioEventRecord* record = m_core.TakeEvents(m_pLoop); record != nullptr;) {
            AudioEventRecord* next = record->pNext;
            const AudioDelivery delivery = m_pLoop->clocks.HandleAudioEvent(*record);
            const uint32_t handle = record->hAudioOut;
            ASSERT_LE(handle, static_cast<uint32_t>(kThreads));
            if (record->nEvent == 1) {
                ASSERT_EQ(delivery.nArgs, 1);
                ASSERT_EQ(lastPosition[handle], 0) << "event 1 came after an event 4";
                ++starts[handle];
            } else {
                ASSERT_EQ(delivery.nArgs, 2);
                // One byte at 1000 bytes per second is 1 ms, so a lost or doubled event breaks the
                // step of exactly 1.
                ASSERT_EQ(delivery.nPosition, lastPosition[handle] + 1) << "sound " << handle;
                lastPosition[handle] = delivery.nPosition;
            }
            FreeAudioEventRecord(record);
            ++delivered;
            record = next;
        }
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failedSends.load(), 0);
    EXPECT_EQ(m_core.TakeEvents(m_pLoop), nullptr);
    for (uint32_t handle : handles) {
        EXPECT_EQ(starts[handle], 1);
        EXPECT_EQ(lastPosition[handle], kEvents);
    }
}

// The first event finds the queue empty, wakes the loop and returns its 7; the next two return 0
// without a wake-up. Taking empties the queue, so event 5 wakes the loop again.
TEST_F(EventQueueTest, WakesOnlyWhenTheQueueTurnsNonEmptyAndReturnsTheWakeResult) {
    m_nWakeResult = 7;
    EXPECT_EQ(CAudioCore::OnAudioOutEvent(1, nullptr, 2, nullptr, 0), 7);
    EXPECT_EQ(CAudioCore::OnAudioOutEvent(1, nullptr, 3, nullptr, 0), 0);
    EXPECT_EQ(CAudioCore::OnAudioOutEvent(1, nullptr, 4, nullptr, 0), 0);
    EXPECT_EQ(m_nWakes, 1);
    AudioEventRecord* records = m_core.TakeEvents(m_pLoop);
    int codes[3] = {0, 0, 0};
    int n = 0;
    for (AudioEventRecord* r = records; r != nullptr && n < 3; r = r->pNext) codes[n++] = r->nEvent;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(codes[0], 2);
    EXPECT_EQ(codes[1], 3);
    EXPECT_EQ(codes[2], 4);
    FreeAll(records);
    EXPECT_EQ(CAudioCore::OnAudioOutEvent(1, nullptr, 5, nullptr, 0), 7);
    EXPECT_EQ(m_nWakes, 2);
}

// Only the first event wakes the loop: the second finds the queue non-empty, and neither the
// refused one nor the new join wakes anybody, so the count ends at 1.
TEST_F(EventQueueTest, ClosingFreesWhatIsQueuedAndRefusesLaterEvents) {
    const char text[] = "queued";
    CAudioCore::OnAudioOutEvent(1, nullptr, 6, text, sizeof text);
    CAudioCore::OnAudioOutEvent(1, nullptr, 4, text, sizeof text);
    m_core.Leave(m_pLoop);  // the last to leave closes: the leak checker sees both freed
    EXPECT_EQ(CAudioCore::OnAudioOutEvent(1, nullptr, 4, text, sizeof text),
              CAudioEventQueue::kClosed);
    m_pLoop = m_core.Join(&EventQueueTest::Wake, this);
    EXPECT_EQ(m_core.TakeEvents(m_pLoop), nullptr);
    EXPECT_EQ(m_nWakes, 1);
}

TEST(AudioEventRecordTest, CopiesThePayloadIntoItsOwnBlock) {
    char data[40];
    std::memset(data, 'a', sizeof data);
    AudioEventRecord* record = NewAudioEventRecord(9, 4, data, sizeof data);
    ASSERT_NE(record, nullptr);
    data[0] = 'b';
    EXPECT_EQ(record->hAudioOut, 9u);
    EXPECT_EQ(record->nEvent, 4);
    EXPECT_EQ(record->nDataLen, 40);
    ASSERT_NE(record->pData, nullptr);
    EXPECT_EQ(record->pData[0], 'a');
    EXPECT_EQ(record->pData[39], 'a');
    // The payload starts right behind the record in the same allocation, so freeing the record
    // frees both.
    EXPECT_EQ(record->pData, reinterpret_cast<const uint8_t*>(record + 1));
    FreeAudioEventRecord(record);
    for (int32_t length : {0, -5}) {
        // The data is not read when there is no payload.
        record = NewAudioEventRecord(9, 4, nullptr, length);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->pData, nullptr);
        // The length is kept as given, even -5, so a null pData is what tells that there is no
        // payload.
        EXPECT_EQ(record->nDataLen, length);
        FreeAudioEventRecord(record);
    }
}

}  // namespace
