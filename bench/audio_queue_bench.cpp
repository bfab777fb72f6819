// brisola's core without a loop: library threads posting events while the consumer takes
// and routes them all at each wake-up, as the loop thread does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "audio_core.h"

namespace {

int NoWake(void*) {
    return 0;
}

void BM_PostAndTakeAll(benchmark::State& state) {
    const int producers = static_cast<int>(state.range(0));
    constexpr int kEvents = 20000;
    CAudioCore core;
    CAudioLoop* loop = core.Join(NoWake, nullptr);
    for (auto _ : state) {
        std::atomic<int> running{producers};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&] {
                const uint8_t payload[16] = {};
                for (int i = 0; i < kEvents; ++i) {
                    CAudioCore::OnAudioOutEvent(1, nullptr, 4, payload, sizeof payload);
                }
                --running;
            });
        }
        long taken = 0;
        while (taken < static_cast<long>(producers) * kEvents) {
            for (AudioEventRecord* r = core.TakeEvents(loop); r != nullptr;) {
                AudioEventRecord* next = r->pNext;
                FreeAudioEventRecord(r);
                ++taken;
                r = next;
            }
        }
        for (std::thread& t : threads) t.join();
    }
    core.Leave(loop);
    state.SetItemsProcessed(state.iterations() * producers * kEvents);
}
BENCHMARK(BM_PostAndTakeAll)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
