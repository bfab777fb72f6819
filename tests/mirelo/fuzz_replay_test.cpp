// Replays the seeds of the cipher, cipher file, description and state fuzzers and every input
// they found failing, so that each stays fixed (and is checked under the sanitizers with the rest
// of the suite).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../fuzz/corpus_files.h"
#ifndef _WIN32
#include "../../fuzz/cipher_file_input.h"
#include "../../fuzz/cipher_input.h"
#endif
#include "../../fuzz/description_input.h"
#include "../../fuzz/state_input.h"

namespace {

namespace fs = std::filesystem;

// The fixture folder is tests/fixtures; the fuzz folder sits beside tests.
const fs::path kFuzzDir = fs::path(LESSON_FIXTURE_DIR).parent_path().parent_path() / "fuzz";

using Runner = std::function<std::string(const std::uint8_t*, std::size_t)>;

// Runs every file of the fuzzer's seeds and findings; the number of files run.
int ReplayAll(const std::string& fuzzer, const Runner& run) {
    int files = 0;
    for (const fs::path& dir : {kFuzzDir / "corpus" / fuzzer, kFuzzDir / "regressions" / fuzzer}) {
        for (const fs::path& file : corpus_files::FilesIn(dir)) {
            const std::string bytes = corpus_files::ReadBytes(file);
            EXPECT_EQ(run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "")
                << file;
            ++files;
        }
    }
    return files;
}

// The cipher fuzzers work with POSIX files (memory files, links, holes).
#ifndef _WIN32

TEST(FuzzReplay, CipherSeedsAndFindings) {
    EXPECT_GE(ReplayAll("cipher", cipher_input::RunCipherInput), 4);
}

TEST(FuzzReplay, CipherFileSeedsAndFindings) {
    EXPECT_GE(ReplayAll("cipher_file", cipher_file_input::RunCipherFileInput), 10);
}

#endif

TEST(FuzzReplay, StateSeedsAndFindings) {
    static const std::vector<std::string> lessons =
        state_input::LessonsIn((kFuzzDir / "corpus" / "play").string());
    ASSERT_GE(lessons.size(), 10u);
    state_input::CStateRun run(lessons);
    EXPECT_GE(ReplayAll("state", [&run](const std::uint8_t* data,
                                        std::size_t size) { return run.Run(data, size); }),
              8);
}

TEST(FuzzReplay, DescriptionSeedsAndFindings) {
    EXPECT_GE(ReplayAll("description", description_input::RunDescriptionInput), 5);
}

}  // namespace
