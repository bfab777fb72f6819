// Replays the play fuzzer's seed corpus and every input it ever found failing, so that
// each stays fixed (and is checked under the sanitizers with the rest of the suite).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/play_input.h"

namespace {

namespace fs = std::filesystem;

// The fixture folder is tests/fixtures; the fuzz folder sits beside tests.
const fs::path kFuzzDir = fs::path(LESSON_FIXTURE_DIR).parent_path().parent_path() / "fuzz";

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
    play_input::RunPlayInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(PlayReplay, SeedCorpus) {
    const std::vector<fs::path> files = InputsIn(kFuzzDir / "corpus" / "play");
    EXPECT_GE(files.size(), 10u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        Replay(file);
    }
}

// A host that keeps each node's texts and hands them on again while the node's key says
// they are current must see, at every step, the texts the engine writes afresh.
TEST(PlayReplay, KeptTextsAreTheWrittenTexts) {
    std::vector<fs::path> files = InputsIn(kFuzzDir / "corpus" / "play");
    for (const fs::path& file : InputsIn(kFuzzDir / "regressions" / "play")) files.push_back(file);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::vector<std::string> written = play_input::StepLog(data, bytes.size(), false);
        EXPECT_EQ(play_input::StepLog(data, bytes.size(), true), written);
    }
}

TEST(PlayReplay, Regressions) {
    for (const fs::path& file : InputsIn(kFuzzDir / "regressions" / "play")) {
        SCOPED_TRACE(file.filename().string());
        Replay(file);
    }
}

}  // namespace
