// Replays the sound fuzzer's seed corpus and every input it found failing through the same
// run of calls, so that each stays fixed (and is checked under the sanitizers).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "sound_input.h"

namespace {

namespace fs = std::filesystem;

using corpus_files::FilesIn;

void Replay(const fs::path& file) {
    const std::string bytes = corpus_files::ReadBytes(file);
    sound_input::RunSoundInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(SoundReplay, SeedCorpusAndRegressions) {
    const std::vector<fs::path> seeds = FilesIn(fs::path(SOUND_FUZZ_DIR) / "corpus" / "sound");
    EXPECT_GE(seeds.size(), 10u);
    std::vector<fs::path> files = FilesIn(fs::path(SOUND_FUZZ_DIR) / "regressions" / "sound");
    files.insert(files.end(), seeds.begin(), seeds.end());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Replay(file);
    }
}

}  // namespace
