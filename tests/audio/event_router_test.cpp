// The router of audio events between loop threads: each event reaches the consumer whose
// thread opened its sound, events reported during an open wait for it, forgotten sounds
// and departed consumers own nothing, and many posting threads with two consumers at once
// keep each sound's events whole and in order, whichever consumer takes them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio_event_queue.h"
#include "audio_event_record.h"
#include "event_router.h"

namespace {

// A consumer that counts its wake-ups.
struct CTestConsumer {
    CEventConsumer consumer;
    std::atomic<int> nWakes{0};
    std::mutex mutex;
    std::condition_variable cv;

    CTestConsumer() {
        consumer.wake = [](void* pContext) {
            auto* self = static_cast<CTestConsumer*>(pContext);
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                ++self->nWakes;
            }
            self->cv.notify_all();
            return 0;
        };
        consumer.pWakeContext = this;
    }
};

AudioEventRecord* Record(uint32_t handle, int32_t event) {
    return NewAudioEventRecord(handle, event, nullptr, 0);
}

// (handle, event) of each record, in order; frees them.
std::vector<std::pair<uint32_t, int32_t>> Drain(AudioEventRecord* records) {
    std::vector<std::pair<uint32_t, int32_t>> seen;
    for (AudioEventRecord* r = records; r != nullptr; r = r->pNext)
        seen.emplace_back(r->hAudioOut, r->nEvent);
    FreeRecords(records);
    return seen;
}

using Seen = std::vector<std::pair<uint32_t, int32_t>>;

class EventRouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        router.AddConsumer(&a.consumer);
        router.AddConsumer(&b.consumer);
    }
    void TearDown() override {
        router.RemoveConsumer(&a.consumer);
        router.RemoveConsumer(&b.consumer);
    }

    // Posts the records, in order, as the library's threads do.
    void Post(const std::vector<AudioEventRecord*>& records) {
        for (AudioEventRecord* r : records) inbox.Post(r);
    }
    // Posts the records, then `self` takes what is its own.
    AudioEventRecord* PostAndTake(const std::vector<AudioEventRecord*>& records,
                                  CTestConsumer& self) {
        Post(records);
        return router.Take(&self.consumer);
    }

    void Open(uint32_t handle, CTestConsumer& owner) {
        router.BeginOpen();
        router.EndOpen(handle, &owner.consumer);
    }

    CAudioEventQueue inbox;
    CAudioEventRouter router{inbox};
    CTestConsumer a;
    CTestConsumer b;
};

TEST_F(EventRouterTest, EachEventReachesTheConsumerThatOpenedItsSound) {
    Open(1, a);
    Open(2, b);
    Post({Record(1, 1), Record(2, 1), Record(1, 4), Record(2, 4), Record(2, 5)});
    const int wakesOfA = a.nWakes;
    // A takes everything from the inbox: its own events come back, B's are handed to B.
    const Seen mine = Drain(router.Take(&a.consumer));
    EXPECT_EQ(mine, (Seen{{1, 1}, {1, 4}}));
    EXPECT_EQ(a.nWakes, wakesOfA);  // a consumer is not woken for what it takes itself
    EXPECT_GE(b.nWakes, 1);
    EXPECT_EQ(Drain(router.Take(&b.consumer)), (Seen{{2, 1}, {2, 4}, {2, 5}}));
}

TEST_F(EventRouterTest, EventsReportedDuringAnOpenWaitForIt) {
    router.BeginOpen();
    // B looks while A's open is under way: the new sound's event is nobody's yet.
    EXPECT_TRUE(Drain(PostAndTake({Record(7, 1)}, b)).empty());
    const int wakesOfA = a.nWakes;
    router.EndOpen(7, &a.consumer);
    EXPECT_GT(a.nWakes, wakesOfA);  // handled in a later turn of A's loop
    EXPECT_EQ(Drain(router.Take(&a.consumer)), (Seen{{7, 1}}));
}

TEST_F(EventRouterTest, UnknownHandlesGoToWhoeverLooksOnceNoOpenIsUnderWay) {
    // With no open under way the looking consumer takes them; its clock lookup drops them.
    EXPECT_EQ(Drain(PostAndTake({Record(99, 4)}, b)), (Seen{{99, 4}}));
    // During an open they wait; when the last open ends they go to the consumer that ended
    // it, along with its own sound's.
    router.BeginOpen();
    router.BeginOpen();
    EXPECT_TRUE(Drain(PostAndTake({Record(99, 4), Record(5, 1)}, b)).empty());
    router.EndOpen(5, &a.consumer);
    EXPECT_EQ(Drain(router.Take(&a.consumer)), (Seen{{5, 1}}));
    router.EndOpen(6, &b.consumer);
    EXPECT_EQ(Drain(router.Take(&b.consumer)), (Seen{{99, 4}}));
    // An open on a thread without a consumer ends an open too, and owns nothing.
    router.BeginOpen();
    EXPECT_TRUE(Drain(PostAndTake({Record(8, 1)}, a)).empty());
    router.EndOpen(8, nullptr);
    EXPECT_EQ(Drain(PostAndTake({Record(8, 4)}, a)), (Seen{{8, 4}}));
}

TEST_F(EventRouterTest, ForgottenSoundsOwnNothing) {
    Open(1, a);
    Open(2, a);
    Open(3, b);
    router.Forget(3, &a.consumer);  // not A's: B keeps it
    router.Forget(1, &a.consumer);
    EXPECT_EQ(Drain(PostAndTake({Record(1, 4), Record(3, 4)}, b)), (Seen{{1, 4}, {3, 4}}));
    router.ForgetAll(&a.consumer);
    EXPECT_EQ(Drain(PostAndTake({Record(2, 4)}, b)), (Seen{{2, 4}}));
    EXPECT_TRUE(Drain(router.Take(&a.consumer)).empty());
}

TEST_F(EventRouterTest, TheInboxIsOpenWhileAConsumerIsThere) {
    Open(1, b);
    const int wakesOfA = a.nWakes;
    const int wakesOfB = b.nWakes;
    EXPECT_EQ(inbox.Post(Record(1, 4)), 0);
    EXPECT_EQ(a.nWakes, wakesOfA + 1);  // everyone looks
    EXPECT_EQ(b.nWakes, wakesOfB + 1);
    // B leaves with an event handed to it still unhandled (the leak checker sees it freed);
    // its sounds are nobody's from then on.
    EXPECT_TRUE(Drain(router.Take(&a.consumer)).empty());
    router.RemoveConsumer(&b.consumer);
    EXPECT_EQ(Drain(PostAndTake({Record(1, 5)}, a)), (Seen{{1, 5}}));
    // The last one to leave closes the inbox; the next to come opens it again.
    router.RemoveConsumer(&a.consumer);
    EXPECT_EQ(inbox.Post(Record(1, 4)), CAudioEventQueue::kClosed);
    router.AddConsumer(&a.consumer);
    router.AddConsumer(&b.consumer);
    EXPECT_EQ(inbox.Post(Record(1, 4)), 0);
    EXPECT_EQ(Drain(router.Take(&a.consumer)), (Seen{{1, 4}}));
}

TEST_F(EventRouterTest, ManyPostersAndTwoConsumersKeepEachSoundWholeAndInOrder) {
    constexpr int kPosters = 4;
    constexpr int kEvents = 2000;  // per poster
    // Sounds 1..4 are A's, 5..8 are B's; each poster reports one sound of each.
    for (uint32_t h = 1; h <= 8; ++h) Open(h, h <= 4 ? a : b);
    std::map<uint32_t, std::vector<int32_t>> seen[2];
    // Each consumer gets half of all events; a lost one ends the wait at the deadline.
    auto consume = [&](CTestConsumer& self, std::map<uint32_t, std::vector<int32_t>>& out) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int total = 0;
        while (total < kPosters * kEvents / 2 && std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock<std::mutex> lock(self.mutex);
                self.cv.wait_for(lock, std::chrono::milliseconds(5));
            }
            for (auto [h, e] : Drain(router.Take(&self.consumer))) {
                out[h].push_back(e);
                ++total;
            }
        }
    };
    std::thread consumerA(consume, std::ref(a), std::ref(seen[0]));
    std::thread consumerB(consume, std::ref(b), std::ref(seen[1]));
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kEvents; ++i) {
                const uint32_t handle = (i % 2 == 0 ? 1 : 5) + p;
                inbox.Post(Record(handle, i));
            }
        });
    }
    for (std::thread& t : posters) t.join();
    consumerA.join();
    consumerB.join();
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(seen[c].size(), static_cast<size_t>(kPosters));
        for (const auto& [handle, events] : seen[c]) {
            EXPECT_EQ(handle <= 4 ? 0 : 1, c) << handle;
            ASSERT_EQ(events.size(), static_cast<size_t>(kEvents / 2)) << handle;
            for (size_t i = 0; i < events.size(); ++i)
                EXPECT_EQ(events[i], static_cast<int32_t>(2 * i + (handle <= 4 ? 0 : 1)));
        }
    }
}

}  // namespace
