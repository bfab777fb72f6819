// A stand-in for the Sonolux library, linked in its place by the event-handling tests: it
// records what it was called with, answers what the test sets, and signals events
// through the callback it was given, from whatever thread calls StandinSignal.
#pragma once

#include <stdint.h>

#include <string>

#include "sonolux.h"

struct StandinState {
    // What the next calls answer.
    uint32_t dwOpenHandle = 1;  // AudioOutFileOpen's result; then incremented when not 0
    int32_t nResult = 1;        // every other function's result
    uint32_t dwDuration = 0;
    // What the calls received.
    int nOpenCalls = 0;
    int nCloseCalls = 0;
    int nUnInitCalls = 0;
    uint32_t dwLastHandle = 0;
    int32_t nLastArgs[2] = {0, 0};
    uint32_t dwLastMask = 0;
    int32_t nLastDevice = 0;
    std::u16string strLastPath;
    void* pLastUser = nullptr;
    SonoluxEventCallback callback = nullptr;
};

// Reset by each test.
StandinState& Standin();

// Calls the callback given to the latest open, as the library's thread would.
int32_t StandinSignal(uint32_t hAudioOut, int32_t event, const void* data, int32_t length);
