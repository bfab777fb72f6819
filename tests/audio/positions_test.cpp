// The playback clock: what each event does to a sound's AudioOutState and what the JS
// function receives, including seeks, play ranges and the library's close; and BytesToMs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "audio_calls.h"
#include "audio_core.h"
#include "platform.h"
#include "sonolux_standin.h"

namespace {

// One step of a case: an event the library signals, or a call the JS side makes.
struct Step {
    enum Kind { kFormat, kEvent, kSeek, kRange, kClose, kUnInit, kDrain } kind;
    int32_t nCode = 0;   // kEvent: the code; kFormat: payload length
    int64_t nValue = 0;  // kFormat: bytes per second; kEvent: payload length; kSeek/kRange: ms
};

// Event 1 with the rate in its payload. In the cases 18 is the length whose rate is taken, and 40
// a malformed one whose rate is ignored.
Step Format(uint32_t bytesPerSec, int32_t length = 18) {
    return {Step::kFormat, length, bytesPerSec};
}
// Event 4: the length of the payload is the number of bytes played, and its contents stay zero.
// 8000 bytes at 16000 a second are 500 ms.
Step Played(int32_t bytes) {
    return {Step::kEvent, 4, bytes};
}
Step Event(int32_t code) {
    return {Step::kEvent, code, 0};
}
Step Seek(int32_t ms) {
    return {Step::kSeek, 0, ms};
}
Step Range(int32_t start) {
    return {Step::kRange, 0, start};
}
Step Close() {
    return {Step::kClose};
}
Step UnInit() {
    return {Step::kUnInit};
}
Step Drain() {
    return {Step::kDrain};
}

struct PositionCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls;  // what the JS function receives, as "f(code[, position])"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PositionCase; without it a failing case would be printed as raw bytes.
void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class PositionTest : public ::testing::TestWithParam<PositionCase> {
protected:
    void SetUp() override {
        Standin() = StandinState();
        // The function given here does nothing, so queued events wait until DrainInto fetches
        // them, and a case decides when delivery happens.
        m_pLoop = m_core.Join([](void*) { return 0; }, nullptr);
    }

    // Stands for one turn of the loop: takes the list of queued records, lets the loop's clocks
    // turn each into a delivery and appends it as text. A delivery without arguments adds nothing.
    void DrainInto(std::vector<std::string>& calls) {
        for (AudioEventRecord* record = m_core.TakeEvents(m_pLoop); record != nullptr;) {
            // Read before the record is freed, since the link lives in the record.
            AudioEventRecord* next = record->pNext;
            const AudioDelivery d = m_pLoop->clocks.HandleAudioEvent(*record);
            FreeAudioEventRecord(record);
            if (d.nArgs == 1)
                calls.push_back("f(" + std::to_string(d.nCode) + ")");
            if (d.nArgs == 2) {
                calls.push_back("f(" + std::to_string(d.nCode) + ", " +
                                std::to_string(d.nPosition) + ")");
            }
            record = next;
        }
    }

    CAudioCore m_core;
    CAudioLoop* m_pLoop = nullptr;
};

TEST_P(PositionTest, DeliversWhatTheClockSays) {
    const PositionCase& c = GetParam();
    uint32_t handle = OpenSound(m_core, m_pLoop, -1, u"a.wav", nullptr);
    std::vector<std::string> calls;
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::kFormat: {
                std::vector<uint8_t> format(static_cast<size_t>(step.nCode), 0);
                const uint32_t rate = static_cast<uint32_t>(step.nValue);
                // Writes the rate low byte first at offset 8, where the format holds bytes per
                // second: 16000 is 0x3E80, so bytes 8 and 9 become 0x80 and 0x3E. The second
                // condition keeps a payload shorter than 12 bytes from being overrun.
                for (int i = 0; i < 4 && 8 + i < step.nCode; ++i) {
                    format[8 + i] = static_cast<uint8_t>(rate >> (8 * i));
                }
                StandinSignal(handle, 1, format.data(), step.nCode);
                break;
            }
            case Step::kEvent: {
                // One byte more than is reported, so that data() points at a real byte even for a
                // length of 0.
                std::vector<uint8_t> payload(static_cast<size_t>(step.nValue) + 1, 0);
                StandinSignal(handle, step.nCode, payload.data(),
                              static_cast<int32_t>(step.nValue));
                break;
            }
            // Without the drain, events signalled before the seek would be handled after it: in
            // SeekAloneKeepsThePlayedTime the first position would come out as 3000 instead of
            // 500.
            case Step::kSeek:
                DrainInto(calls);  // the JS call runs between loop turns
                EXPECT_TRUE(SeekSound(m_core, m_pLoop, handle, static_cast<int32_t>(step.nValue)));
                break;
            case Step::kRange:
                DrainInto(calls);
                EXPECT_TRUE(
                    SetSoundRange(m_core, m_pLoop, handle, static_cast<int32_t>(step.nValue), -1));
                break;
            // No drain here or at kUnInit: the cases check that events still queued at that point
            // are not delivered by the drain at the end.
            case Step::kClose:
                CloseSound(m_core, m_pLoop, &handle);  // events already signalled are still queued
                break;
            case Step::kUnInit:
                UnInitAudio(m_core, m_pLoop);
                break;
            case Step::kDrain:
                DrainInto(calls);
                break;
        }
    }
    DrainInto(calls);
    EXPECT_EQ(c.calls, calls);
}

// The expected positions are a base plus the time played. A seek or a range start sets the base,
// event 1 sets the played bytes back to 0 but keeps the base, and event 5 silences event 4 until
// the next event 1. RoundsHalfUp has 99.6 and 99.4 ms, giving 100 and 99. In WrapsToThirtyTwoBits
// the base -2 is 4294967294 unsigned, and adding 3000 wraps to 2998.
INSTANTIATE_TEST_SUITE_P(
    Clock, PositionTest,
    ::testing::Values(
        PositionCase{"TwoHalfSeconds",
                     {Format(16000), Played(8000), Played(8000)},
                     {"f(1)", "f(4, 500)", "f(4, 1000)"}},
        PositionCase{
            "SeekThenStart", {Seek(2500), Format(16000), Played(4000)}, {"f(1)", "f(4, 2750)"}},
        PositionCase{
            "RangeThenStart", {Range(1200), Format(16000), Played(4000)}, {"f(1)", "f(4, 1450)"}},
        PositionCase{"SeekAloneKeepsThePlayedTime",
                     {Format(16000), Played(8000), Seek(2500), Played(1600)},
                     {"f(1)", "f(4, 500)", "f(4, 3100)"}},
        PositionCase{"RoundsHalfUp",
                     {Format(10000), Played(996), Format(10000), Played(994)},
                     {"f(1)", "f(4, 100)", "f(1)", "f(4, 99)"}},
        PositionCase{"EmptyBlockKeepsThePosition",
                     {Format(16000), Played(1600), Played(0)},
                     {"f(1)", "f(4, 100)", "f(4, 100)"}},
        PositionCase{
            "EndSilencesPlayedUntilTheNextStart",
            {Format(16000), Played(8000), Event(5), Played(8000), Format(16000), Played(8000)},
            {"f(1)", "f(4, 500)", "f(5)", "f(1)", "f(4, 500)"}},
        PositionCase{"EndThenSeekStillSilent",
                     {Format(16000), Event(5), Seek(100), Played(1600)},
                     {"f(1)", "f(5)"}},
        PositionCase{"MalformedFormatKeepsTheRateAndResetsThePlayedTime",
                     {Format(16000), Played(8000), Format(32000, 40), Played(8000)},
                     {"f(1)", "f(4, 500)", "f(1)", "f(4, 500)"}},
        PositionCase{
            "MalformedFormatFirst", {Format(16000, 40), Played(8000)}, {"f(1)", "f(4, 0)"}},
        PositionCase{"NoRateReportsTheBaseOnly", {Seek(300), Played(8000)}, {"f(4, 300)"}},
        PositionCase{
            "OtherCodesOneArgumentNoChange",
            {Format(16000), Played(1600), Event(2), Event(3), Event(6), Event(-7), Played(1600)},
            {"f(1)", "f(4, 100)", "f(2)", "f(3)", "f(6)", "f(-7)", "f(4, 200)"}},
        PositionCase{"NegativeSeekIsReadUnsigned", {Seek(-1), Played(0)}, {"f(4, -1)"}},
        PositionCase{
            "WrapsToThirtyTwoBits", {Seek(-2), Format(1000), Played(3000)}, {"f(1)", "f(4, 2998)"}},
        PositionCase{"CloseDropsWhatIsQueued",
                     {Format(16000), Played(8000), Drain(), Played(8000), Event(5), Close()},
                     {"f(1)", "f(4, 500)"}},
        PositionCase{"UnInitDropsWhatIsQueued", {Format(16000), Played(8000), UnInit()}, {}}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

// Whole seconds and the remainder are converted apart: 530964 bytes at 176400 a second are 3
// seconds, or 3000 ms, plus 1764 bytes, or 10 ms. A rate of 0 gives 0 ms instead of a division by
// zero.
TEST(BytesToMsTest, SplitsWholeSecondsFromTheRest) {
    struct {
        uint32_t bytes, rate;
        double ms;
    } cases[] = {
        {0, 16000, 0.0},
        {8000, 0, 0.0},
        {8000, 16000, 500.0},
        {16000, 16000, 1000.0},
        {1, 3, 1000.0 / 3.0},
        {176400 * 3 + 1764, 176400, 3010.0},
        // The whole seconds are multiplied in 32 bits: 4294967295000 wraps.
        {0xFFFFFFFFu, 1, 4294966296.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(BytesToMs(c.bytes, c.rate), c.ms) << c.bytes << " at " << c.rate;
    }
}

#ifdef _WIN32
// Without a debugger, OutputDebugString raises an exception that carries the text; a
// vectored handler sees it before anything else does.
std::string* g_pDebugText = nullptr;

// Takes the text out of the exception and lets the program go on. It writes through g_pDebugText
// without a check, so DebugOutputOf sets the pointer before installing this handler and clears it
// after removing it.
LONG CALLBACK CollectDebugText(EXCEPTION_POINTERS* pInfo) {
    const EXCEPTION_RECORD& record = *pInfo->ExceptionRecord;
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
        *g_pDebugText += reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    // The wide form carries its text twice, as UTF-16 in parameter 1 and as ANSI in parameter 3;
    // the latter fits the char string.
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C && record.NumberParameters >= 4) {
        *g_pDebugText += reinterpret_cast<const char*>(record.ExceptionInformation[3]);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}
#endif

// What `work` writes as diagnostics: standard error on POSIX, the debugger output on
// Windows.
std::string DebugOutputOf(const std::function<void()>& work) {
#ifdef _WIN32
    std::string text;
    g_pDebugText = &text;
    void* pHandler = AddVectoredExceptionHandler(1, CollectDebugText);
    work();
    RemoveVectoredExceptionHandler(pHandler);
    g_pDebugText = nullptr;
    return text;
#else
    ::testing::internal::CaptureStderr();
    work();
    return ::testing::internal::GetCapturedStderr();
#endif
}

}  // namespace

// NODE_DEBUG set to `value` (null: unset) while it lives, read afresh by the diagnostics.
class NodeDebugScope {
public:
    explicit NodeDebugScope(const char* value) {
        // The text is copied before Set runs, since changing the environment may invalidate what
        // getenv returned. m_bHad keeps unset apart from set to an empty value.
        const char* before = std::getenv("NODE_DEBUG");
        m_bHad = before != nullptr;
        if (m_bHad)
            m_strBefore = before;
        Set(value);
    }
    ~NodeDebugScope() { Set(m_bHad ? m_strBefore.c_str() : nullptr); }

private:
    static void Set(const char* value) {
#ifdef _WIN32
        // _putenv_s with an empty value removes the variable, so null and an empty string have the
        // same effect here.
        _putenv_s("NODE_DEBUG", value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv("NODE_DEBUG", value, 1);
        } else {
            unsetenv("NODE_DEBUG");
        }
#endif
        // Has to follow the change of the variable, or the old setting could be read again and
        // kept.
        platform::ForgetDebugSetting();
    }
    bool m_bHad = false;
    std::string m_strBefore;
};

// No sound is open in these clocks, so both handles are unknown: 100 events must give two messages
// and no delivery.
TEST(UnknownHandleTest, IsReportedOnceForEachHandle) {
    NodeDebugScope debug("brisola");
    CAudioClocks clocks;
    const std::string message = "UvCallabck: catch out_of_range exception.";
    const std::string written = DebugOutputOf([&clocks] {
        for (int i = 0; i < 50; ++i) {
            for (uint32_t handle : {9001u, 9002u}) {
                AudioEventRecord* record = NewAudioEventRecord(handle, 4, "ab", 2);
                EXPECT_EQ(clocks.HandleAudioEvent(*record).nArgs, 0);
                FreeAudioEventRecord(record);
            }
        }
    });
    size_t count = 0;
    for (size_t at = written.find(message); at != std::string::npos;
         at = written.find(message, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
#ifndef _WIN32
    EXPECT_EQ(written, message + "\n" + message + "\n");
#endif
}

#ifndef _WIN32
// On POSIX the library's diagnostics are node's debug output of the section "brisola".
TEST(UnknownHandleTest, IsWrittenOnlyWhenNodeDebugNamesBrisola) {
    // Commas separate names, case is ignored, an empty name is skipped, and * stands for any run
    // of characters while the whole name must match: bri* and *sol* fit, b*z and brisolax do not.
    // Spaces are not trimmed.
    const struct {
        const char* value;
        bool written;
    } cases[] = {
        {nullptr, false},     {"", false},           {"fs,net", false}, {"brisolax", false},
        {" brisola", false},  {"brisola", true},     {"BRISOLA", true}, {"fs,brisola", true},
        {"brisola,fs", true}, {"bri*", true},        {"*", true},       {"*sol*", true},
        {"b*z", false},       {"fs,,brisola", true},
    };
    uint32_t handle = 9100;
    for (const auto& c : cases) {
        NodeDebugScope debug(c.value);
        CAudioClocks clocks;
        const std::string written = DebugOutputOf([&clocks, &handle] {
            // A new handle for each case, 9101 first, so that reporting a handle once cannot
            // silence a later case.
            AudioEventRecord* record = NewAudioEventRecord(++handle, 4, "ab", 2);
            clocks.HandleAudioEvent(*record);
            FreeAudioEventRecord(record);
        });
        EXPECT_EQ(!written.empty(), c.written) << (c.value != nullptr ? c.value : "(unset)");
    }
}
#endif
