// The saved play state of the engine without JS: SaveState after a whole playthrough of a
// lesson of 10,000 actions, against the cost of 20 of that playthrough's steps (goal: at
// most 1), and RestoreState of that state right after "Load", against the load (goal: at
// most 5%). Seven rounds each, the best of each figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "action_lesson.h"
#include "script_player.h"

namespace {

double NsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

const char* Verdict(double ratio, double goal) {
    return ratio <= goal ? "met" : "MISSED";
}

}  // namespace

int main() {
    constexpr int kActions = 10000;
    constexpr int kSteps = kActions * 4 + 1;
    char path[] = "/tmp/state-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 1;
    close(fd);
    std::ofstream(path) << ActionLesson(kActions);

    size_t sink = 0;
    const StepCallback callback = [&sink](const StepTexts* texts) {
        sink += texts->id.size() + texts->json.size() + texts->cast.size();
    };
    ScriptPlayer player;
    double load = 1e300, step = 1e300, save = 1e300, restore = 1e300;
    std::string state;
    for (int round = 0; round < 7; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (player.Load(path) != 0) {
            std::remove(path);
            return 1;
        }
        load = std::min(load, NsSince(start));
        start = std::chrono::steady_clock::now();
        player.Start(callback);
        for (int i = 1; i < kSteps; ++i) player.PlayNext(callback);
        step = std::min(step, NsSince(start) / kSteps);
        start = std::chrono::steady_clock::now();
        state = player.SaveState();
        save = std::min(save, NsSince(start));
    }
    for (int round = 0; round < 7; ++round) {
        player.Load(path);
        const auto start = std::chrono::steady_clock::now();
        if (player.RestoreState(state) != 0) {
            std::remove(path);
            return 1;
        }
        restore = std::min(restore, NsSince(start));
    }
    std::remove(path);
    benchmark::DoNotOptimize(sink);

    const double saveRatio = save / (20 * step);
    const double restoreRatio = restore / load;
    std::printf("state of %d actions after a playthrough: %zu bytes\n", kActions, state.size());
    std::printf(
        "SaveState after a playthrough: %.0f ns, ratio %.2f to 20 steps of %.0f ns "
        "(goal: at most 1) %s\n",
        save, saveRatio, step, Verdict(saveRatio, 1));
    std::printf(
        "RestoreState after Load: %.0f us, ratio %.4f to the load's %.1f ms (goal: at "
        "most 0.05) %s\n",
        restore / 1e3, restoreRatio, load / 1e6, Verdict(restoreRatio, 0.05));
    return 0;
}
