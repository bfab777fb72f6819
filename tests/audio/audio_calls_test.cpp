// The library calls behind the JS functions, checked against the stand-in library: what
// is passed through, what happens to the clocks, and the UTF-8 to UTF-16 path conversion.
#include <gtest/gtest.h>

#ifdef _WIN32
// Without the multimedia header, whose PlaySound macro would rename ours.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "audio_calls.h"
#include "audio_core.h"
#include "platform.h"
#include "sonolux_standin.h"

namespace {

class AudioCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Standin() = StandinState();
        m_pLoop = m_core.Join([](void*) { return 0; }, nullptr);
    }

    uint32_t Open(int32_t device, const char16_t* path, void* user) {
        return OpenSound(m_core, m_pLoop, device, path, user);
    }
    AudioOutState* Clock(uint32_t handle) { return m_pLoop->clocks.Find(handle); }

    CAudioCore m_core;
    CAudioLoop* m_pLoop = nullptr;
};

TEST_F(AudioCallsTest, OpenPassesEverythingThroughAndKeepsAnExistingClock) {
    int user = 0;
    Standin().dwOpenHandle = 0x80000001u;
    const uint32_t handle = Open(-7, u"s\u00F6und.wav", &user);
    EXPECT_EQ(handle, 0x80000001u);
    EXPECT_EQ(Standin().nLastDevice, -7);
    EXPECT_EQ(Standin().strLastPath, u"s\u00F6und.wav");
    EXPECT_EQ(Standin().pLastUser, &user);
    EXPECT_EQ(Standin().callback, &CAudioCore::OnAudioOutEvent);
    ASSERT_NE(Clock(handle), nullptr);

    Clock(handle)->dPlayedMs = 42;
    Standin().dwOpenHandle = handle;  // the library hands the same handle out again
    Open(-1, u"b.wav", nullptr);
    EXPECT_EQ(Clock(handle)->dPlayedMs, 42);
    EXPECT_EQ(m_pLoop->clocks.Size(), 1u);

    // A failed open is not detected: handle 0 gets a clock like any other.
    Standin().dwOpenHandle = 0;
    EXPECT_EQ(Open(-1, u"", nullptr), 0u);
    EXPECT_NE(Clock(0), nullptr);
}

TEST_F(AudioCallsTest, CloseCallsTheLibraryOnceAndForgetsTheClock) {
    uint32_t handle = Open(-1, u"a.wav", nullptr);
    CloseSound(m_core, m_pLoop, &handle);
    EXPECT_EQ(handle, 0u);
    CloseSound(m_core, m_pLoop, &handle);
    EXPECT_EQ(Standin().nCloseCalls, 1);
    EXPECT_EQ(m_pLoop->clocks.Size(), 0u);
}

TEST_F(AudioCallsTest, FailuresLeaveTheBaseAndSuccessWithoutAClockStillSucceeds) {
    const uint32_t handle = Open(-1, u"a.wav", nullptr);
    ASSERT_TRUE(SeekSound(m_core, m_pLoop, handle, 700));
    Standin().nResult = 0;
    EXPECT_FALSE(SeekSound(m_core, m_pLoop, handle, 900));
    EXPECT_FALSE(SetSoundRange(m_core, m_pLoop, handle, 900, 1000));
    EXPECT_EQ(Clock(handle)->dwBaseMs, 700u);
    EXPECT_EQ(Standin().nLastArgs[0], 900);
    EXPECT_EQ(Standin().nLastArgs[1], 1000);
    Standin().nResult = 1;
    EXPECT_TRUE(SeekSound(m_core, m_pLoop, 99, 10));  // no clock: a debug report, still true
}

TEST_F(AudioCallsTest, PassesHandlesAndValuesUnchanged) {
    Standin().dwDuration = 0xFFFFFFFFu;
    EXPECT_EQ(SoundWholeDuration(0), 0xFFFFFFFFu);
    EXPECT_TRUE(SetSoundEventMask(5, 0xFFFFFFFFu));
    EXPECT_EQ(Standin().dwLastMask, 0xFFFFFFFFu);
    EXPECT_TRUE(PlaySound(0, 1));
    EXPECT_EQ(Standin().dwLastHandle, 0u);
    EXPECT_EQ(Standin().nLastArgs[0], 1);
    EXPECT_TRUE(SetSoundSpeed(3, -50));
    EXPECT_EQ(Standin().nLastArgs[0], -50);
    Standin().nResult = 0;
    EXPECT_FALSE(PlaySound(3, 0));
    EXPECT_FALSE(InitAudio());
}

TEST_F(AudioCallsTest, UnInitForgetsEveryClock) {
    Open(-1, u"a.wav", nullptr);
    Open(-1, u"b.wav", nullptr);
    UnInitAudio(m_core, m_pLoop);
    EXPECT_EQ(Standin().nUnInitCalls, 1);
    EXPECT_EQ(m_pLoop->clocks.Size(), 0u);
}

// Windows takes each byte of an encoded surrogate as a broken sequence of its own; wine 8,
// which runs the Windows tests here, takes the first two bytes as one.
bool UnderWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(Utf8ToWideTest, ConvertsLikeTheSystemConverter) {
    struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"C:\\sounds\\a.wav", u"C:\\sounds\\a.wav"},
        {"t\xC3\xB6n \xE9\x9F\xB3", u"t\u00F6n \u97F3"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},  // a surrogate pair
        {"a\xFF"
         "b\xC3",
         u"a\uFFFD"
         u"b\uFFFD"},  // stray and cut-off bytes
        // an encoded surrogate
        {"\xED\xA0\x80", UnderWine() ? u"\uFFFD\uFFFD" : u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        char16_t* wide = nullptr;
        EXPECT_EQ(Utf8ToWide(c.utf8, &wide), 0u);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(std::u16string(wide), c.utf16) << c.utf8;
        delete[] wide;
    }
    char16_t* wide = nullptr;
    EXPECT_EQ(Utf8ToWide(nullptr, &wide), 0x80070057u);
    EXPECT_EQ(Utf8ToWide("a", nullptr), 0x80070057u);

    // The system converter's own failure: a buffer too small.
    char16_t small[2];
    uint32_t error = 0;
    EXPECT_EQ(platform::Utf8ToUtf16("abc", small, 2, &error), 0);
    EXPECT_EQ(error, 122u);
    EXPECT_EQ(platform::Utf8ToUtf16("abc", nullptr, 0, &error), 4);
}

}  // namespace
