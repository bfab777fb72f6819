// Replays the sound fuzzer's seed corpus and every input it found failing through the same
// run of calls, so that each stays fixed (and is checked under the sanitizers).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound_input.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    return files;
}

void Replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sound_input::RunSoundInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(SoundReplay, SeedCorpusAndRegressions) {
    const std::vector<fs::path> seeds = InputsIn(fs::path(SOUND_FUZZ_DIR) / "corpus" / "sound");
    EXPECT_GE(seeds.size(), 10u);
    std::vector<fs::path> files = InputsIn(fs::path(SOUND_FUZZ_DIR) / "regressions" / "sound");
    files.insert(files.end(), seeds.begin(), seeds.end());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Replay(file);
    }
}

}  // namespace
