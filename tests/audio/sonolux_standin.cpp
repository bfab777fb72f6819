// The stand-in Sonolux library of the event-handling tests.
#include "sonolux_standin.h"

// Answers the Sonolux calls from one StandinState that all functions here share. A test sets the
// answers, lets the code under test make its calls, then reads back the handle and arguments that
// arrived last. AudioOutFileOpen stores the callback and StandinSignal runs it on the caller's own
// thread, so an open has to come before the first signal.
StandinState& Standin() {
    static StandinState state;
    return state;
}

// The handle is passed on unchecked, so events can be signalled for a closed sound; the user
// pointer is null, not pLastUser.
int32_t StandinSignal(uint32_t hAudioOut, int32_t event, const void* data, int32_t length) {
    return Standin().callback(hAudioOut, nullptr, event, data, length);
}

extern "C" {

int32_t InitSonolux(void) {
    return Standin().nResult;
}

int32_t UnInitSonolux(void) {
    ++Standin().nUnInitCalls;
    return 1;
}

uint32_t AudioOutFileOpen(int32_t device, const char16_t* path, SonoluxEventCallback callback,
                          void* user) {
    StandinState& s = Standin();
    ++s.nOpenCalls;
    s.nLastDevice = device;
    s.strLastPath = path;
    s.callback = callback;
    s.pLastUser = user;
    // From the default 1, two opens give 1 and 2. A 0 set by the test stays 0, so later opens fail
    // too.
    const uint32_t handle = s.dwOpenHandle;
    if (handle != 0)
        ++s.dwOpenHandle;
    return handle;
}

int32_t AudioOutClose(uint32_t hAudioOut) {
    ++Standin().nCloseCalls;
    Standin().dwLastHandle = hAudioOut;
    return 1;
}

int32_t AudioOutPlay(uint32_t hAudioOut, int32_t flag) {
    Standin().dwLastHandle = hAudioOut;
    Standin().nLastArgs[0] = flag;
    return Standin().nResult;
}

int32_t AudioOutSetSpeed(uint32_t hAudioOut, int32_t speed) {
    Standin().dwLastHandle = hAudioOut;
    Standin().nLastArgs[0] = speed;
    return Standin().nResult;
}

int32_t AudioOutSeek(uint32_t hAudioOut, int32_t position) {
    Standin().dwLastHandle = hAudioOut;
    Standin().nLastArgs[0] = position;
    return Standin().nResult;
}

int32_t AudioOutSetDuration(uint32_t hAudioOut, int32_t start, int32_t bound) {
    Standin().dwLastHandle = hAudioOut;
    Standin().nLastArgs[0] = start;
    Standin().nLastArgs[1] = bound;
    return Standin().nResult;
}

int32_t AudioOutSetEventMask(uint32_t hAudioOut, uint32_t mask) {
    Standin().dwLastHandle = hAudioOut;
    Standin().dwLastMask = mask;
    return Standin().nResult;
}

uint32_t AudioOutGetWholeDuration(uint32_t hAudioOut) {
    Standin().dwLastHandle = hAudioOut;
    return Standin().dwDuration;
}

}  // extern "C"
