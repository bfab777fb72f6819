// The library calls behind brisola's JS functions, and the path conversion they use.
#include "audio_calls.h"

#include <cstring>
#include <new>

#include "audio_core.h"
#include "audio_diagnostic.h"
#include "platform.h"
#include "sonolux.h"

namespace {

// Keeps the core's clocks and event routing in step with the Sonolux calls that open, close or
// move a sound. An open is bracketed by BeginOpen and EndOpen. Close, seek and range call the
// library first and touch the core afterwards, the last two only when the library reports success.
constexpr uint32_t kInvalidArgument = 0x80070057;  // E_INVALIDARG
constexpr uint32_t kOutOfMemory = 0x8007000E;      // E_OUTOFMEMORY

// Zero and codes with the top bit set pass unchanged; a positive code keeps its low 16 bits under
// 0x8007, so 5 becomes 0x80070005.
uint32_t ErrorToResult(uint32_t error) {
    if (static_cast<int32_t>(error) <= 0)
        return error;
    return 0x80070000u | (error & 0xFFFFu);
}

// Sets the base of a sound the library has just moved.
void SetBase(CAudioCore& core, CAudioLoop* pLoop, uint32_t hAudioOut, int32_t ms) {
    AudioOutState* state = core.FindClock(pLoop, hAudioOut);
    if (state == nullptr) {
        AUDIO_DIAGNOSTIC("no clock for a sound the library moved");
        return;
    }
    // A negative `ms` wraps here and is undone when the position is cut to 32 signed bits: -1 is
    // stored as 4294967295, and with 100 ms played the position reads 99. The played time stays
    // until the next start event zeroes it.
    state->dwBaseMs = static_cast<uint32_t>(ms);
}

}  // namespace

bool InitAudio() {
    return InitSonolux() != 0;
}

void UnInitAudio(CAudioCore& core, CAudioLoop* pLoop) {
    UnInitSonolux();
    core.ForgetAll(pLoop);
}

uint32_t OpenSound(CAudioCore& core, CAudioLoop* pLoop, int32_t device, const char16_t* path,
                   void* user) {
    // Must precede the library call, whose threads can report events before the handle is known
    // here.
    core.BeginOpen();
    const uint32_t handle = AudioOutFileOpen(device, path, &CAudioCore::OnAudioOutEvent, user);
    core.EndOpen(pLoop, handle);
    return handle;
}

void CloseSound(CAudioCore& core, CAudioLoop* pLoop, uint32_t* pHandle) {
    // Copied because Forget still needs the handle after *pHandle is zeroed.
    const uint32_t handle = *pHandle;
    if (handle == 0)
        return;
    AudioOutClose(handle);
    *pHandle = 0;
    core.Forget(pLoop, handle);
}

bool PlaySound(uint32_t hAudioOut, int32_t flag) {
    return AudioOutPlay(hAudioOut, flag) != 0;
}

bool SetSoundSpeed(uint32_t hAudioOut, int32_t speed) {
    return AudioOutSetSpeed(hAudioOut, speed) != 0;
}

bool SeekSound(CAudioCore& core, CAudioLoop* pLoop, uint32_t hAudioOut, int32_t position) {
    if (AudioOutSeek(hAudioOut, position) == 0)
        return false;
    SetBase(core, pLoop, hAudioOut, position);
    return true;
}

bool SetSoundRange(CAudioCore& core, CAudioLoop* pLoop, uint32_t hAudioOut, int32_t start,
                   int32_t bound) {
    if (AudioOutSetDuration(hAudioOut, start, bound) == 0)
        return false;
    SetBase(core, pLoop, hAudioOut, start);
    return true;
}

bool SetSoundEventMask(uint32_t hAudioOut, uint32_t mask) {
    return AudioOutSetEventMask(hAudioOut, mask) != 0;
}

uint32_t SoundWholeDuration(uint32_t hAudioOut) {
    return AudioOutGetWholeDuration(hAudioOut);
}

uint32_t Utf8ToWide(const char* text, char16_t** pOut) {
    if (text == nullptr || pOut == nullptr)
        return kInvalidArgument;
    uint32_t error = 0;
    // The first pass, without a buffer, only asks for the length.
    const int units = platform::Utf8ToUtf16(text, nullptr, 0, &error);
    if (units == 0)
        return ErrorToResult(error);
    char16_t* buffer = new (std::nothrow) char16_t[static_cast<size_t>(units) + 1];
    if (buffer == nullptr)
        return kOutOfMemory;
    // The second pass may write at most `units` elements, so the extra zeroed one always
    // terminates the string.
    std::memset(buffer, 0, (static_cast<size_t>(units) + 1) * sizeof(char16_t));
    *pOut = buffer;
    if (platform::Utf8ToUtf16(text, buffer, units, &error) == 0) {
        delete[] buffer;
        *pOut = nullptr;
        return ErrorToResult(error);
    }
    return 0;
}
