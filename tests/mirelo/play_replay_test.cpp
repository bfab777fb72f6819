// Replays the play fuzzer's seed corpus and every input it ever found failing, so that
// each stays fixed (and is checked under the sanitizers with the rest of the suite).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/corpus_files.h"
#include "../../fuzz/play_input.h"

namespace {

namespace fs = std::filesystem;

// The fixture folder is tests/fixtures; the fuzz folder sits beside tests.
const fs::path kFuzzDir = fs::path(LESSON_FIXTURE_DIR).parent_path().parent_path() / "fuzz";

using corpus_files::FilesIn;

void Replay(const fs::path& file) {
    const std::string bytes = corpus_files::ReadBytes(file);
    play_input::RunPlayInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(PlayReplay, SeedCorpus) {
    const std::vector<fs::path> files = FilesIn(kFuzzDir / "corpus" / "play");
    EXPECT_GE(files.size(), 10u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Replay(file);
    }
}

// A host that keeps each node's texts and hands them on again while the node's key says
// they are current must see, at every step, the texts the engine writes afresh.
TEST(PlayReplay, KeptTextsAreTheWrittenTexts) {
    std::vector<fs::path> files = FilesIn(kFuzzDir / "corpus" / "play");
    for (const fs::path& file : FilesIn(kFuzzDir / "regressions" / "play")) files.push_back(file);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = corpus_files::ReadBytes(file);
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::vector<std::string> written = play_input::StepLog(data, bytes.size(), false);
        EXPECT_EQ(play_input::StepLog(data, bytes.size(), true), written);
    }
}

TEST(PlayReplay, Regressions) {
    for (const fs::path& file : FilesIn(kFuzzDir / "regressions" / "play")) {
        SCOPED_TRACE(file.filename().string());
        Replay(file);
    }
}

}  // namespace
