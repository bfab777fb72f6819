// The protected lesson-file format's speed: the key stream in memory (Google Benchmark),
// then "EncryptFile" of a 256 MiB file against copying the same file with cp, each
// followed by a flush to disk, in alternating rounds.
//
// The files go to $CIPHER_BENCH_DIR (default: $TMPDIR or /tmp); put it on the disk that
// lessons live on. The copy runs `cp SOURCE COPY` and then `sync COPY` (an fsync of that
// one file), because EncryptScriptFile flushes its result to disk before it answers.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher.h"
#include "file_cipher.h"

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;

std::string g_strDir;

void KeyStream(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(state.range(0)), 0x5a);
    std::uint8_t seed[256];
    for (int i = 0; i < 256; ++i) seed[i] = static_cast<std::uint8_t>(i * 13 + 1);
    CFileCipher cipher(ModuleCipherKey());
    cipher.DeriveKeyBlock(seed);
    for (auto _ : state) {
        cipher.ApplyKeyStream(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(KeyStream)->Arg(4 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

std::string BenchPath(const char* name) {
    return g_strDir + "/" + name;
}

// Runs a program with its arguments (no shell) and answers whether it exited with 0.
bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void MakeSourceFile() {
    std::vector<std::uint8_t> block(1 << 20);
    std::FILE* file = std::fopen(BenchPath("source").c_str(), "wb");
    for (std::size_t done = 0; file != nullptr && done < kFileSize; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>((done + i) * 2654435761u >> 24);
        std::fwrite(block.data(), 1, block.size(), file);
    }
    if (file != nullptr)
        std::fclose(file);
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One timed cp + sync, or one EncryptScriptFile, into a new file; seconds, or -1 when it
// failed.
double TimeCopy() {
    const std::string copy = BenchPath("copy");
    unlink(copy.c_str());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Run({"cp", "--", BenchPath("source"), copy}) && Run({"sync", "--", copy});
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    unlink(copy.c_str());
    return ok ? seconds : -1;
}

double TimeEncrypt() {
    const std::string sealed = BenchPath("sealed");
    unlink(sealed.c_str());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = EncryptScriptFile(BenchPath("source"), sealed) == 1;
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    unlink(sealed.c_str());
    return ok ? seconds : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The two run in turns, the order swapping each round, so that a disk that slows down
// for a while weighs on both; the medians are compared.
int CompareWithCopy(int rounds) {
    std::vector<double> copy, encrypt;
    for (int round = 0; round < rounds; ++round) {
        const bool copyFirst = round % 2 == 0;
        const double first = copyFirst ? TimeCopy() : TimeEncrypt();
        const double second = copyFirst ? TimeEncrypt() : TimeCopy();
        if (first < 0 || second < 0) {
            std::fprintf(stderr, "cp, sync or EncryptScriptFile failed\n");
            return 1;
        }
        copy.push_back(copyFirst ? first : second);
        encrypt.push_back(copyFirst ? second : first);
    }
    const double c = Median(copy), e = Median(encrypt);
    std::printf(
        "\nFile of 256 MiB in %s, %d rounds, medians:\n"
        "  EncryptScriptFile (read, encrypt, write, fsync, rename): %.0f ms\n"
        "  cp SOURCE COPY && sync COPY:                            %.0f ms\n"
        "  ratio EncryptFile / copy: %.2f (goal: 1.5 or less)\n",
        g_strDir.c_str(), rounds, e * 1e3, c * 1e3, e / c);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("CIPHER_BENCH_DIR");
    if (base == nullptr)
        base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/cipher-bench-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    g_strDir = pattern;
    MakeSourceFile();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const int rc = CompareWithCopy(7);
    unlink(BenchPath("source").c_str());
    rmdir(g_strDir.c_str());
    return rc;
}
