// Whole playthroughs of generated lessons through ScriptPlayer, callback texts included:
// the cost of a step must not grow with the lesson. Prints the per-step cost of each size
// and the ratios of 10,000 and 100,000 actions to 1,000, for the first playthrough after
// loading (from cold CPU caches) and for the lesson played again, and the allocations of
// a replayed step (counted by this program's operator new).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "action_lesson.h"
#include "script_player.h"

// Every allocation of the program passes here, so a step's can be counted. (GCC takes the
// free in the replaced delete for a mismatch with new.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
std::atomic<long long> g_nAllocations{0};

void* operator new(size_t size) {
    ++g_nAllocations;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

// Allocations per step of the lesson played again, from BM_Replay.
double g_allocationsPerStep = -1;

// Per-step cost of each benchmark and size, for the ratios printed at the end.
std::map<std::string, std::map<int64_t, double>> g_nsPerStep;

struct Lessons {
    std::string path;
    explicit Lessons(int actions) {
        char name[] = "/tmp/playthrough-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
            path = name;
            std::ofstream(path) << ActionLesson(actions);
        }
    }
    ~Lessons() {
        if (!path.empty())
            std::remove(path.c_str());
    }
};

// Start, then PlayNext up to the scene: `steps` steps in all.
void PlayThrough(ScriptPlayer& player, int steps, const StepCallback& callback) {
    player.Start(callback);
    for (int i = 1; i < steps; ++i) player.PlayNext(callback);
}

void SetStepCounters(benchmark::State& state, int steps) {
    state.counters["steps"] = steps;
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(steps) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The lesson played again and again after one playthrough: what a step costs once every
// node has been described.
void BM_Replay(benchmark::State& state) {
    const int actions = static_cast<int>(state.range(0));
    Lessons lesson(actions);
    ScriptPlayer player;
    if (lesson.path.empty() || player.Load(lesson.path) != 0) {
        state.SkipWithError("the generated lesson did not load");
        return;
    }
    const int steps = actions * 4 + 1;  // markers and acts, then the scene
    size_t sink = 0;
    const StepCallback callback = [&sink](const StepTexts* texts) {
        sink += texts->id.size() + texts->json.size() + texts->cast.size();
    };
    PlayThrough(player, steps, callback);
    long long allocations = 0;
    long long played = 0;
    for (auto _ : state) {
        const long long before = g_nAllocations.load();
        PlayThrough(player, steps, callback);
        allocations += g_nAllocations.load() - before;
        played += steps;
    }
    if (played > 0)
        g_allocationsPerStep = static_cast<double>(allocations) / static_cast<double>(played);
    benchmark::DoNotOptimize(sink);
    SetStepCounters(state, steps);
}
BENCHMARK(BM_Replay)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Pushes the lesson out of the CPU caches: a small lesson would otherwise be played
// straight from the caches that loading it has just filled, and a large one not.
void EvictCaches() {
    static std::vector<char> junk(64 << 20);
    for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<char>(junk[i] + 1);
    benchmark::DoNotOptimize(junk.data());
}

// The first playthrough of a freshly loaded lesson (loading not timed).
void BM_FirstPlaythrough(benchmark::State& state) {
    const int actions = static_cast<int>(state.range(0));
    Lessons lesson(actions);
    const int steps = actions * 4 + 1;
    size_t sink = 0;
    const StepCallback callback = [&sink](const StepTexts* texts) {
        sink += texts->id.size() + texts->json.size() + texts->cast.size();
    };
    ScriptPlayer player;
    for (auto _ : state) {
        state.PauseTiming();
        const int loaded = lesson.path.empty() ? -1 : player.Load(lesson.path);
        EvictCaches();
        state.ResumeTiming();
        if (loaded != 0) {
            state.SkipWithError("the generated lesson did not load");
            return;
        }
        PlayThrough(player, steps, callback);
    }
    benchmark::DoNotOptimize(sink);
    SetStepCounters(state, steps);
}
BENCHMARK(BM_FirstPlaythrough)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Keeps each size's per-step cost for the ratio printed at the end.
class StepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("ns_per_step");
            if (it == run.counters.end() || run.error_occurred)
                continue;
            // Counters in kInvert rate form come out in seconds per step.
            g_nsPerStep[run.run_name.function_name][std::stoll(run.run_name.args)] =
                it->second.value * 1e9;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    StepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (auto& [name, sizes] : g_nsPerStep) {
        for (const auto& [actions, ns] : sizes) {
            std::printf("%-20s %7lld actions: %6.0f ns per step\n", name.c_str(),
                        static_cast<long long>(actions), ns);
        }
        // Only the first playthrough starts from cold caches at every size.
        const bool first = name == "BM_FirstPlaythrough";
        for (const auto& [actions, goal] :
             {std::pair<int64_t, double>{10000, 1.2}, {100000, 1.4}}) {
            if (!sizes.count(1000) || !sizes.count(actions))
                continue;
            const double ratio = sizes[actions] / sizes[1000];
            if (first) {
                std::printf("%-20s per-step ratio %lld/1000: %.2f (goal: below %.1f) %s\n",
                            name.c_str(), static_cast<long long>(actions), ratio, goal,
                            ratio < goal ? "met" : "MISSED");
            } else {
                std::printf(
                    "%-20s per-step ratio %lld/1000: %.2f (the small lesson stays in the "
                    "caches)\n",
                    name.c_str(), static_cast<long long>(actions), ratio);
            }
        }
    }
    if (g_allocationsPerStep >= 0) {
        std::printf("BM_Replay            allocations per step: %.3f (goal: 0) %s\n",
                    g_allocationsPerStep, g_allocationsPerStep == 0 ? "met" : "MISSED");
    }
    return 0;
}
