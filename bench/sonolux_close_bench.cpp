// How long closing takes while sounds play: one AudioOutClose, and UnInitSonolux with many
// sounds open, on files at 1 Hz where one block of output lasts a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sonolux.h"

namespace {

int32_t Ignore(uint32_t, void*, int32_t, const void*, int32_t) {
    return 0;
}

// A 16-bit mono WAV of a minute at 1 Hz.
std::u16string SlowWav() {
    static std::string path;
    if (path.empty()) {
        char dir[] = "/tmp/sonolux-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            std::abort();
        path = std::string(dir) + "/slow.wav";
        FILE* f = std::fopen(path.c_str(), "wb");
        const unsigned char header[44] = {'R', 'I', 'F', 'F', 36 + 120, 0, 0, 0, 'W', 'A', 'V', 'E',
                                          'f', 'm', 't', ' ', 16,       0, 0, 0, 1,   0,   1,   0,
                                          1,   0,   0,   0,   2,        0, 0, 0, 2,   0,   16,  0,
                                          'd', 'a', 't', 'a', 120,      0, 0, 0};
        std::fwrite(header, 1, sizeof header, f);
        for (int i = 0; i < 120; ++i) std::fputc(i, f);
        std::fclose(f);
    }
    return std::u16string(path.begin(), path.end());
}

std::vector<uint32_t> StartPlaying(int count) {
    const std::u16string path = SlowWav();
    std::vector<uint32_t> handles;
    for (int i = 0; i < count; ++i) {
        const uint32_t h = AudioOutFileOpen(kSonoluxNullDevice, path.c_str(), Ignore, nullptr);
        AudioOutPlay(h, 0);
        handles.push_back(h);
    }
    usleep(20000);  // every thread is inside its first block
    return handles;
}

void BM_CloseWhilePlaying(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<uint32_t> handles = StartPlaying(1);
        state.ResumeTiming();
        AudioOutClose(handles.front());
    }
}
BENCHMARK(BM_CloseWhilePlaying)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnInitWhilePlaying(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        StartPlaying(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        UnInitSonolux();
    }
}
BENCHMARK(BM_UnInitWhilePlaying)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
