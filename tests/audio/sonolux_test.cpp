// Our Sonolux library on its null output: what it reports while playing written WAV files,
// the play range, speeds, the event mask, and the values it refuses.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "failing_new.h"
#include "sonolux.h"

namespace {

// Plays short files through the Sonolux library on its null device and checks the events that come
// back. A test typically writes a file into the suite's temporary folder, opens it with a Recorder
// as the callback's user pointer, starts it and waits for a code. The library's threads append
// events under the Recorder's mutex while the test thread waits on its condition variable, so a
// Recorder has to live as long as its sound can still report. Threads and descriptors counted
// through /proc show what a sound holds on to.
struct Event {
    // As the tests below use them: 1 brings the format at a start, 2 follows a pause, 3 a resume,
    // 4 brings a played block, 5 is the end and 6 a failure.
    int32_t code;
    std::vector<uint8_t> data;
};

// Collects the events of one sound; the callback runs on the library's threads.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
    uint32_t handle = 0;
    bool wrongHandle = false;

    static int32_t Callback(uint32_t hAudioOut, void* user, int32_t code, const void* data,
                            int32_t length) {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        // While handle is 0 the open has not returned yet, so an event that early has nothing to
        // be compared with.
        if (hAudioOut != self->handle && self->handle != 0)
            self->wrongHandle = true;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // Copied, because the test looks at the bytes after the callback has returned. A length of
        // 0 or less gives an empty event.
        self->events.push_back(
            {code, std::vector<uint8_t>(bytes, bytes + (length > 0 ? length : 0))});
        self->cv.notify_all();
        return 0;
    }
    // The count covers the Recorder's whole life, not the time since this call: after a second
    // play the test waits for (5, 2), as the first end is still in the list. Returns false after 5
    // seconds, so a sound that hangs fails its test instead of blocking it.
    bool WaitFor(int32_t code, int count = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] {
            int n = 0;
            for (const Event& e : events) n += e.code == code;
            return n >= count;
        });
    }
    std::vector<int32_t> Codes() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int32_t> codes;
        for (const Event& e : events) codes.push_back(e.code);
        return codes;
    }
    // Bytes reported by events 4 after the last event 1.
    uint64_t PlayedBytes() {
        // Starting over at event 1 separates one play from the next: blocks of 10 and 6 bytes, an
        // event 1 and a block of 8 give 8, not 24.
        std::lock_guard<std::mutex> lock(mutex);
        uint64_t bytes = 0;
        for (const Event& e : events) {
            if (e.code == 1)
                bytes = 0;
            if (e.code == 4)
                bytes += e.data.size();
        }
        return bytes;
    }
};

// The entries of a /proc/self folder: open descriptors or running threads.
std::set<int> ProcEntries(const char* folder) {
    std::set<int> entries;
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return entries;
    // Reading /proc/self/fd lists the descriptor that opendir itself holds; it is taken out again
    // below so that two counts can be compared.
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            entries.insert(std::atoi(entry->d_name));
    }
    closedir(dir);
    entries.erase(own);
    return entries;
}

// Waits until the process has no more threads than `count` (a sound's thread ends a little
// after its last event).
bool ThreadsDropTo(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ProcEntries("/proc/self/task").size() > count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The caller makes sure that four bytes follow `at`. The top byte is cast before its shift, as it
// would otherwise be an int, and a value of 128 or more would reach the sign bit. 22050 is stored
// as 0x22, 0x56, 0, 0.
uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

class SonoluxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An array, not a literal, because mkdtemp writes the chosen name over the X characters.
        char dir[] = "/tmp/sonolux-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        s_dir = dir;
    }
    static void TearDownTestSuite() {
        std::error_code error;
        std::filesystem::remove_all(s_dir, error);
    }
    // An ASSERT can leave a test before it closes its sounds; this drops them, so that the next
    // test starts with none.
    void TearDown() override { UnInitSonolux(); }

    // Widens byte by byte, which is right for ASCII paths like the ones used here.
    static std::u16string Wide(const std::string& path) {
        return std::u16string(path.begin(), path.end());
    }

    // A 16-bit PCM WAV file of `frames` frames; its header may claim more (`claimed`).
    static std::u16string WriteWav(const char* name, unsigned rate, unsigned channels,
                                   unsigned frames, uint32_t claimed = 0) {
        const std::string path = s_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        uint32_t dataBytes = frames * channels * 2;
        auto put32 = [f](uint32_t v) {
            for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
        };
        auto put16 = [f](unsigned v) {
            std::fputc(static_cast<int>(v & 0xFF), f);
            std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
        };
        std::fputs("RIFF", f);
        // The RIFF size leaves out its own 8 leading bytes: 4 for WAVE, 24 for the fmt chunk and 8
        // for the data chunk's head make 36, plus the data. A claimed size goes into both size
        // fields, while the samples written stay those of `frames`.
        put32(36 + (claimed != 0 ? claimed : dataBytes));
        std::fputs("WAVEfmt ", f);
        put32(16);
        put16(1);
        put16(channels);
        put32(rate);
        put32(rate * channels * 2);
        put16(channels * 2);
        put16(16);
        std::fputs("data", f);
        put32(claimed != 0 ? claimed : dataBytes);
        // A repeating ramp of values below 16384, so the file holds sound and not silence.
        for (uint32_t i = 0; i < dataBytes / 2; ++i) put16((i * 37) & 0x3FFF);
        std::fclose(f);
        return std::u16string(path.begin(), path.end());
    }

    // The library keeps the address of r, so r must not move while the sound is in use. Opening a
    // second sound on the same Recorder replaces the handle that the callback checks against.
    uint32_t Open(Recorder& r, const std::u16string& path) {
        r.handle = AudioOutFileOpen(kSonoluxNullDevice, path.c_str(), Recorder::Callback, &r);
        return r.handle;
    }

    static std::string s_dir;
};

std::string SonoluxTest::s_dir;

TEST_F(SonoluxTest, PlaysToTheEndReportingTheFormatEveryByteAndTheEnd) {
    const std::u16string path = WriteWav("stereo.wav", 22050, 2, 4410);  // 200 ms
    Recorder r;
    const uint32_t handle = Open(r, path);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(AudioOutGetWholeDuration(handle), 200u);
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5));
    const std::vector<int32_t> codes = r.Codes();
    EXPECT_EQ(codes.front(), 1);
    EXPECT_EQ(codes.back(), 5);
    // The start, the end and at least three blocks: 200 ms must not arrive in one piece.
    EXPECT_GE(codes.size(), 5u);
    for (size_t i = 1; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], 4);
    // 4410 frames of two 16-bit channels are 17640 bytes.
    EXPECT_EQ(r.PlayedBytes(), 4410u * 4);
    EXPECT_FALSE(r.wrongHandle);

    // Read without the mutex, which works because the sound has ended and adds no event until it
    // is played again.
    const std::vector<uint8_t> format = r.events.front().data;
    ASSERT_EQ(format.size(), 18u);
    EXPECT_EQ(format[0] | format[1] << 8, 1);     // PCM
    EXPECT_EQ(format[2] | format[3] << 8, 2);     // channels
    EXPECT_EQ(Le32(format, 4), 22050u);           // frames per second
    EXPECT_EQ(Le32(format, 8), 22050u * 4);       // bytes per second
    EXPECT_EQ(format[12] | format[13] << 8, 4);   // block align
    EXPECT_EQ(format[14] | format[15] << 8, 16);  // bits
    EXPECT_EQ(format[16] | format[17] << 8, 0);

    // Played again after its end: from the start, with a new event 1.
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5, 2));
    EXPECT_EQ(r.PlayedBytes(), 4410u * 4);
    EXPECT_EQ(AudioOutClose(handle), 1);
    // The first close has given up the handle, so a second one is refused.
    EXPECT_EQ(AudioOutClose(handle), 0);
}

TEST_F(SonoluxTest, PlaysEveryFrameOfAVerySlowSound) {
    // 10 frames a second: fewer than one frame per block of output.
    const std::u16string path = WriteWav("slow.wav", 10, 1, 2);  // 200 ms
    Recorder r;
    const uint32_t handle = Open(r, path);
    ASSERT_EQ(AudioOutGetWholeDuration(handle), 200u);
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5));
    // Both frames count, 4 bytes in all, even though a block's share of frames would round down to
    // 0 at this rate.
    EXPECT_EQ(r.PlayedBytes(), 2u * 2);
}

TEST_F(SonoluxTest, PlaysMp3) {
    // Written with libsndfile's own MPEG encoder; read back, it plays every decoded frame.
    const std::string path = s_dir + "/tone.mp3";
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (sf_format_check(&info) == 0)
        GTEST_SKIP() << "libsndfile without MP3";
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> samples(16000 * 3 / 10);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 91) % 8000);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // The expected length comes from reading the file back, not from the 4800 samples written,
    // since MP3 stores whole frames of its own size and the decoded count can differ.
    SF_INFO readInfo{};
    file = sf_open(path.c_str(), SFM_READ, &readInfo);
    ASSERT_NE(file, nullptr);
    sf_close(file);

    Recorder r;
    const uint32_t handle = Open(r, std::u16string(path.begin(), path.end()));
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(AudioOutGetWholeDuration(handle), readInfo.frames * 1000 / 16000);
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5));
    EXPECT_EQ(r.Codes().front(), 1);
    EXPECT_EQ(r.PlayedBytes(), static_cast<uint64_t>(readInfo.frames) * 2);
}

TEST_F(SonoluxTest, ReportsADecodingFailureOnceAndEnds) {
    const std::string path = s_dir + "/broken.flac";
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (sf_format_check(&info) == 0)
        GTEST_SKIP() << "libsndfile without FLAC";
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> samples(16000 / 2);  // 500 ms of noise, which FLAC cannot shrink
    // A fixed seed gives the same noise, and so the same file, on each run.
    uint32_t seed = 1;
    for (int16_t& s : samples) s = static_cast<int16_t>((seed = seed * 1103515245 + 12345) >> 16);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // Garbage three quarters in, past the first blocks.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // 8000 samples of noise take about 16000 bytes, so the damage starts near byte 12000 and its
    // 400 bytes stay within the file.
    std::fseek(f, std::ftell(f) * 3 / 4, SEEK_SET);
    for (int i = 0; i < 400; ++i) std::fputc(i % 2 == 0 ? 0x00 : 0xFF, f);
    std::fclose(f);

    // Once at normal speed and once stretched, so the failure is met on both ways through the
    // player.
    for (int32_t speed : {100, 150}) {
        Recorder r;
        const uint32_t handle = Open(r, std::u16string(path.begin(), path.end()));
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(AudioOutSetSpeed(handle, speed), 1);
        ASSERT_EQ(AudioOutPlay(handle, 0), 1);
        ASSERT_TRUE(r.WaitFor(5)) << speed;
        const std::vector<int32_t> codes = r.Codes();
        // The failure is reported a single time, and the end still follows it as the last event.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 6), 1) << speed;
        EXPECT_EQ(codes.back(), 5) << speed;
        AudioOutClose(handle);
    }
}

TEST_F(SonoluxTest, EverySpeedPlaysEveryByteOnce) {
    const std::u16string path = WriteWav("mono.wav", 16000, 1, 16000 * 16 / 100);  // 160 ms
    // 25 and 400 are the ends of the accepted range; RefusesWhatItCannotDo checks 24 and 401.
    for (int32_t speed : {25, 50, 80, 100, 150, 200, 400}) {
        Recorder r;
        const uint32_t handle = Open(r, path);
        ASSERT_EQ(AudioOutSetSpeed(handle, speed), 1);
        ASSERT_EQ(AudioOutPlay(handle, 0), 1);
        ASSERT_TRUE(r.WaitFor(5)) << speed;
        // Event 4 counts bytes of the file, not of the stretched output: 2560 frames give 5120
        // bytes at speed 200 just as at 25.
        EXPECT_EQ(r.PlayedBytes(), 16000u * 16 / 100 * 2) << speed;
        AudioOutClose(handle);
    }
}

TEST_F(SonoluxTest, ChangingSpeedWhilePlayingLosesNothing) {
    const std::u16string path = WriteWav("change.wav", 16000, 1, 16000 * 4 / 10);
    Recorder r;
    const uint32_t handle = Open(r, path);
    ASSERT_EQ(AudioOutSetSpeed(handle, 200), 1);
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    // Waiting for blocks puts each change of speed in the middle of playback. Sound still held by
    // the stretcher at the change must be counted too, or the total falls short of 12800 bytes.
    ASSERT_TRUE(r.WaitFor(4, 2));
    ASSERT_EQ(AudioOutSetSpeed(handle, 100), 1);
    ASSERT_TRUE(r.WaitFor(4, 4));
    ASSERT_EQ(AudioOutSetSpeed(handle, 150), 1);
    ASSERT_TRUE(r.WaitFor(5));
    EXPECT_EQ(r.PlayedBytes(), 16000u * 4 / 10 * 2);
}

TEST_F(SonoluxTest, RangeSeekPauseAndMask) {
    const std::u16string path = WriteWav("range.wav", 8000, 1, 8000 / 2);  // 500 ms
    Recorder r;
    const uint32_t handle = Open(r, path);
    ASSERT_EQ(AudioOutSetDuration(handle, 100, 300), 1);
    EXPECT_EQ(r.Codes(), std::vector<int32_t>{1});  // reported before the call returns
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5));
    // From 100 to 300 ms at 8 frames a millisecond and 2 bytes a frame: 3200 bytes.
    EXPECT_EQ(r.PlayedBytes(), 200u * 8 * 2);

    ASSERT_EQ(AudioOutSeek(handle, 200), 1);  // within the range, up to its bound
    // Taken before playing, so that the wait below asks for one block more than the first play
    // reported.
    const std::vector<int32_t> codes = r.Codes();
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(4, static_cast<int>(std::count(codes.begin(), codes.end(), 4)) + 1));
    // Flag 1 pauses, which event 2 confirms; flag 0 then resumes with event 3.
    ASSERT_EQ(AudioOutPlay(handle, 1), 1);
    ASSERT_TRUE(r.WaitFor(2));
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(3));
    ASSERT_TRUE(r.WaitFor(5, 2));
    // From 200 ms to the bound at 300 ms: 1600 bytes. The blocks before the pause are included,
    // since resuming sends event 3 and no new event 1.
    EXPECT_EQ(r.PlayedBytes(), 100u * 8 * 2);

    // With event 5 alone let through, the new range and the whole play that follows add one event
    // to the list, where the format and the blocks would otherwise show up as well.
    ASSERT_EQ(AudioOutSetEventMask(handle, SONOLUX_EVENT_BIT(5)), 1);
    const size_t before = r.Codes().size();
    ASSERT_EQ(AudioOutSetDuration(handle, 0, -1), 1);
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5, 3));
    EXPECT_EQ(r.Codes().size(), before + 1);
}

TEST_F(SonoluxTest, RefusesWhatItCannotDo) {
    const std::u16string path = WriteWav("refuse.wav", 8000, 1, 800);  // 100 ms
    Recorder r;
    EXPECT_EQ(AudioOutFileOpen(kSonoluxNullDevice, u"/nonexistent/a.wav", Recorder::Callback, &r),
              0u);
    EXPECT_EQ(AudioOutFileOpen(kSonoluxNullDevice, nullptr, Recorder::Callback, &r), 0u);
    EXPECT_EQ(AudioOutFileOpen(-3, path.c_str(), Recorder::Callback, &r), 0u);
    EXPECT_EQ(AudioOutFileOpen(1000, path.c_str(), Recorder::Callback, &r), 0u);
    const uint32_t handle = Open(r, path);
    ASSERT_NE(handle, 0u);
    EXPECT_NE(Open(r, path), handle);  // every open is a sound of its own
    // The calls run in the order written, while the array is being filled; the loop below merely
    // checks their results.
    struct {
        int32_t result;
        const char* what;
    } cases[] = {
        {AudioOutPlay(handle, 2), "play flag 2"},
        {AudioOutSetSpeed(handle, 24), "speed 24"},
        {AudioOutSetSpeed(handle, 401), "speed 401"},
        {AudioOutSeek(handle, -1), "seek -1"},
        {AudioOutSeek(handle, 101), "seek past the end"},
        {AudioOutSetDuration(handle, 50, 50), "empty range"},
        {AudioOutSetDuration(handle, -1, 50), "negative start"},
        {AudioOutPlay(0, 0), "handle 0"},
        {AudioOutSeek(12345, 0), "unknown handle"},
        {AudioOutClose(0), "close handle 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_EQ(AudioOutGetWholeDuration(0), 0u);
    EXPECT_EQ(InitSonolux(), 1);
    EXPECT_EQ(UnInitSonolux(), 1);
    EXPECT_EQ(AudioOutPlay(handle, 0), 0);  // forgotten by UnInitSonolux
}

TEST_F(SonoluxTest, AFormatTheStretcherRefusesKeepsPlayingAtItsOwnSpeed) {
    // SoundTouch takes at most 192 kHz and fewer than 16 channels.
    struct {
        unsigned rate, channels;
        bool stretches;
    } cases[] = {
        {384000, 1, false},
        {192000, 1, true},
        {8000, 16, false},
        {8000, 15, true},
    };
    for (const auto& c : cases) {
        const std::string name =
            "stretch-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav";
        // A tenth of the rate: 384000 Hz gives 38400 frames, or 76800 bytes on one channel.
        const unsigned frames = c.rate / 10;  // 100 ms
        const std::u16string path = WriteWav(name.c_str(), c.rate, c.channels, frames);
        Recorder r;
        const uint32_t handle = Open(r, path);
        ASSERT_NE(handle, 0u) << name;
        // A refused speed is reported by the result 0, and the sound then still has to play
        // through in full.
        EXPECT_EQ(AudioOutSetSpeed(handle, 150), c.stretches ? 1 : 0) << name;
        ASSERT_EQ(AudioOutPlay(handle, 0), 1);
        ASSERT_TRUE(r.WaitFor(5)) << name;
        EXPECT_EQ(r.PlayedBytes(), frames * c.channels * 2u) << name;
        EXPECT_EQ(AudioOutClose(handle), 1);
    }
}

TEST_F(SonoluxTest, RefusesAbsurdFormatsAndKeepsBlocksSmall) {
    struct {
        unsigned rate, channels;
        bool opens;
    } cases[] = {
        {2147483647, 1024, false},  // 2^31-1 Hz: 40 ms would be 86 M frames
        {2147483647, 1, false},
        {768000, 1, true},
        {48000, 1024, true},
    };
    for (const auto& c : cases) {
        const std::string name =
            "format-" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav";
        // The header claims far more than the 64 frames present, so the player has to end at the
        // real end of the data.
        const std::u16string path = WriteWav(name.c_str(), c.rate, c.channels, 64,
                                             0x7FFFFF00u);  // claims 2 GB
        Recorder r;
        const uint32_t handle = Open(r, path);
        EXPECT_EQ(handle != 0, c.opens) << name;
        if (handle == 0)
            continue;
        ASSERT_EQ(AudioOutPlay(handle, 0), 1);
        ASSERT_TRUE(r.WaitFor(5)) << name;
        std::lock_guard<std::mutex> lock(r.mutex);
        // At 48000 Hz and 1024 channels 40 ms would be 1920 frames of 2048 bytes, almost 4 MB, so
        // the block has to be cut shorter to stay within 1 MiB.
        for (const Event& e : r.events) EXPECT_LE(e.data.size(), 1u << 20) << name;
        // r.mutex is still held here, so this close must not bring another event: the callback
        // would wait for that lock.
        EXPECT_EQ(AudioOutClose(handle), 1);
    }
}

TEST_F(SonoluxTest, RunningOutOfMemoryWhilePlayingEndsTheSoundNotTheProcess) {
    const std::u16string path = WriteWav("many.wav", 48000, 1024, 1024);
    Recorder r;
    const uint32_t handle = Open(r, path);
    ASSERT_NE(handle, 0u);
    // Set before the threshold, because operator new looks at the spared thread as soon as the
    // threshold is not 0. The test's own thread must be spared, or its own larger allocations
    // would throw.
    g_failSpared = std::this_thread::get_id();
    g_failAllocationsFrom = 64 * 1024;  // a block of 1024 channels is far more
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    // Kept in a variable so that allocations work again before the ASSERT, which could leave the
    // test with the threshold still set and make later tests fail.
    const bool ended = r.WaitFor(5);
    g_failAllocationsFrom = 0;
    ASSERT_TRUE(ended);
    const std::vector<int32_t> codes = r.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 6), 1);
    EXPECT_EQ(codes.back(), 5);
    // Played again with memory to spare, it plays through.
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5, 2));
    // 1024 frames of 1024 channels at 2 bytes are 2 MiB.
    EXPECT_EQ(r.PlayedBytes(), 1024u * 1024 * 2);
}

TEST_F(SonoluxTest, OpensOnlyRegularFilesAndNeverWaitsForAWriter) {
    const std::string fifo = s_dir + "/fifo.wav";
    // Opening a FIFO for reading blocks until a writer comes, and none does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string garbage = s_dir + "/garbage.wav";
    FILE* f = std::fopen(garbage.c_str(), "wb");
    std::fputs("RIFF....WAVEnot a sound", f);
    std::fclose(f);
    // Counted after the test's own files are closed, so a difference at the end comes from the
    // refused opens.
    const size_t fds = ProcEntries("/proc/self/fd").size();
    for (const std::string& path : {fifo, std::string("/dev/zero"), s_dir, garbage}) {
        Recorder r;
        // Opened on another thread, so that the test can notice a blocked open after 2 seconds and
        // report it.
        std::future<uint32_t> open =
            std::async(std::launch::async, [&] { return Open(r, Wide(path)); });
        if (open.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
            ADD_FAILURE() << path << " blocked the open";
            // A writer lets the blocked open go on.
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
            open.wait();
        }
        EXPECT_EQ(open.get(), 0u) << path;
    }
    EXPECT_EQ(ProcEntries("/proc/self/fd").size(), fds);
}

TEST_F(SonoluxTest, ItsFilesAreClosedOnExec) {
    const std::u16string path = WriteWav("cloexec.wav", 8000, 1, 800);
    const std::set<int> before = ProcEntries("/proc/self/fd");
    Recorder r;
    const uint32_t handle = Open(r, path);
    ASSERT_NE(handle, 0u);
    int opened = 0;
    for (int fd : ProcEntries("/proc/self/fd")) {
        if (before.count(fd) != 0)
            continue;
        ++opened;
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    // Without a descriptor to look at, the loop above would pass having checked nothing.
    EXPECT_GE(opened, 1);
}

TEST_F(SonoluxTest, AnEndedSoundHoldsNoThreadAndNoFileUntilPlayedAgain) {
    const std::u16string path = WriteWav("ended.wav", 8000, 1, 800);  // 100 ms
    const size_t threads = ProcEntries("/proc/self/task").size();
    const size_t fds = ProcEntries("/proc/self/fd").size();
    // Created at full size, since the library holds the address of each Recorder and a mutex
    // cannot be moved.
    std::vector<Recorder> recorders(8);
    for (Recorder& r : recorders) {
        ASSERT_NE(Open(r, path), 0u);
        ASSERT_EQ(AudioOutPlay(r.handle, 0), 1);
    }
    for (Recorder& r : recorders) ASSERT_TRUE(r.WaitFor(5));
    // Event 5 comes a little before the thread ends, so the threads are waited for before the
    // descriptors are counted.
    EXPECT_TRUE(ThreadsDropTo(threads));
    EXPECT_EQ(ProcEntries("/proc/self/fd").size(), fds);

    // Still valid: it plays again from its start, and seeks after its end.
    Recorder& r = recorders.front();
    ASSERT_EQ(AudioOutPlay(r.handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5, 2));
    EXPECT_EQ(r.PlayedBytes(), 800u * 2);
    // Makes sure that the seek below meets a sound whose thread is gone.
    ASSERT_TRUE(ThreadsDropTo(threads));
    ASSERT_EQ(AudioOutSeek(r.handle, 50), 1);
    ASSERT_EQ(AudioOutPlay(r.handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(5, 3));
    // From 50 ms to the end at 100 ms: 400 frames, 800 bytes.
    EXPECT_EQ(r.PlayedBytes(), 400u * 2);
    EXPECT_EQ(AudioOutGetWholeDuration(r.handle), 100u);
}

TEST_F(SonoluxTest, ClosingDoesNotWaitOutTheBlockBeingPlayed) {
    // At 1 Hz one block is one second of sound.
    const std::u16string path = WriteWav("slow1.wav", 1, 1, 60);
    std::vector<Recorder> recorders(16);
    for (Recorder& r : recorders) {
        ASSERT_NE(Open(r, path), 0u);
        ASSERT_EQ(AudioOutPlay(r.handle, 0), 1);
    }
    // Event 1 shows that a sound has started, so the closes below meet sounds at work.
    for (Recorder& r : recorders) ASSERT_TRUE(r.WaitFor(1));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(AudioOutClose(recorders.back().handle), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(UnInitSonolux(), 1);
    // 15 sounds are still open. Waiting out a block of one second for each in turn would take up
    // to 15 seconds, so they have to be stopped in the middle of their blocks.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
