// Our Sonolux library on its null output: what it reports while playing written WAV files,
// the play range, speeds, the event mask, and the values it refuses.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "sonolux.h"

namespace {

struct Event {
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
        if (hAudioOut != self->handle && self->handle != 0)
            self->wrongHandle = true;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        self->events.push_back(
            {code, std::vector<uint8_t>(bytes, bytes + (length > 0 ? length : 0))});
        self->cv.notify_all();
        return 0;
    }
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

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

class SonoluxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char dir[] = "/tmp/sonolux-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        s_dir = dir;
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + s_dir).c_str()); }
    void TearDown() override { UnInitSonolux(); }

    // A 16-bit PCM WAV file of `frames` frames.
    static std::u16string WriteWav(const char* name, unsigned rate, unsigned channels,
                                   unsigned frames) {
        const std::string path = s_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        const uint32_t dataBytes = frames * channels * 2;
        auto put32 = [f](uint32_t v) {
            for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
        };
        auto put16 = [f](unsigned v) {
            std::fputc(static_cast<int>(v & 0xFF), f);
            std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
        };
        std::fputs("RIFF", f);
        put32(36 + dataBytes);
        std::fputs("WAVEfmt ", f);
        put32(16);
        put16(1);
        put16(channels);
        put32(rate);
        put32(rate * channels * 2);
        put16(channels * 2);
        put16(16);
        std::fputs("data", f);
        put32(dataBytes);
        for (uint32_t i = 0; i < dataBytes / 2; ++i) put16((i * 37) & 0x3FFF);
        std::fclose(f);
        return std::u16string(path.begin(), path.end());
    }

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
    EXPECT_GE(codes.size(), 5u);
    for (size_t i = 1; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], 4);
    EXPECT_EQ(r.PlayedBytes(), 4410u * 4);
    EXPECT_FALSE(r.wrongHandle);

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
    uint32_t seed = 1;
    for (int16_t& s : samples) s = static_cast<int16_t>((seed = seed * 1103515245 + 12345) >> 16);
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    // Garbage three quarters in, past the first blocks.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::fseek(f, std::ftell(f) * 3 / 4, SEEK_SET);
    for (int i = 0; i < 400; ++i) std::fputc(i % 2 == 0 ? 0x00 : 0xFF, f);
    std::fclose(f);

    for (int32_t speed : {100, 150}) {
        Recorder r;
        const uint32_t handle = Open(r, std::u16string(path.begin(), path.end()));
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(AudioOutSetSpeed(handle, speed), 1);
        ASSERT_EQ(AudioOutPlay(handle, 0), 1);
        ASSERT_TRUE(r.WaitFor(5)) << speed;
        const std::vector<int32_t> codes = r.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 6), 1) << speed;
        EXPECT_EQ(codes.back(), 5) << speed;
        AudioOutClose(handle);
    }
}

TEST_F(SonoluxTest, EverySpeedPlaysEveryByteOnce) {
    const std::u16string path = WriteWav("mono.wav", 16000, 1, 16000 * 16 / 100);  // 160 ms
    for (int32_t speed : {25, 50, 80, 100, 150, 200, 400}) {
        Recorder r;
        const uint32_t handle = Open(r, path);
        ASSERT_EQ(AudioOutSetSpeed(handle, speed), 1);
        ASSERT_EQ(AudioOutPlay(handle, 0), 1);
        ASSERT_TRUE(r.WaitFor(5)) << speed;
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
    EXPECT_EQ(r.PlayedBytes(), 200u * 8 * 2);

    ASSERT_EQ(AudioOutSeek(handle, 200), 1);  // within the range, up to its bound
    const std::vector<int32_t> codes = r.Codes();
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(4, static_cast<int>(std::count(codes.begin(), codes.end(), 4)) + 1));
    ASSERT_EQ(AudioOutPlay(handle, 1), 1);
    ASSERT_TRUE(r.WaitFor(2));
    ASSERT_EQ(AudioOutPlay(handle, 0), 1);
    ASSERT_TRUE(r.WaitFor(3));
    ASSERT_TRUE(r.WaitFor(5, 2));
    EXPECT_EQ(r.PlayedBytes(), 100u * 8 * 2);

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

}  // namespace
