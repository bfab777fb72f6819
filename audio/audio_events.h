// Audio events on their way from the library's threads to the loop thread: the event
// records, the locked first-in-first-out queue that carries them, the playback clock of
// each sound and the position arithmetic. Plain C++; the JS side is event_delivery.cpp.
#pragma once

#include <stdint.h>

#include <map>
#include <mutex>

#include "sonolux.h"

// Internal consistency failures: a debug report naming the source line; handling goes on.
void ReportDiagnostic(const char* file, int line, const char* text);
#define AUDIO_DIAGNOSTIC(text) ReportDiagnostic(__FILE__, __LINE__, text)

// One event, allocated by the library's thread and freed on the loop thread after it has
// been handled. The payload copy follows the fields in the same block.
struct AudioEventRecord {
    AudioEventRecord* pNext;  // the queue's link
    uint32_t hAudioOut;
    int32_t nEvent;
    int32_t nDataLen;
    const uint8_t* pData;  // the payload copy; null when nDataLen <= 0
};

// Null when the block cannot be allocated.
AudioEventRecord* NewAudioEventRecord(uint32_t hAudioOut, int32_t nEvent, const void* data,
                                      int32_t nDataLen);
void FreeAudioEventRecord(AudioEventRecord* pRecord);

// Many threads post, the loop thread takes everything at each wake-up. The wake-up is sent
// only when the queue turns non-empty, with the lock held, so it never races with Close.
class CAudioEventQueue {
public:
    using WakeFunction = int (*)(void* pContext);
    static constexpr int kClosed = -1;  // Post's result when nothing is accepted

    CAudioEventQueue() = default;
    CAudioEventQueue(const CAudioEventQueue&) = delete;
    CAudioEventQueue& operator=(const CAudioEventQueue&) = delete;
    ~CAudioEventQueue() { Close(); }

    // Accept events from now on and wake the consumer through `wake`.
    void Open(WakeFunction wake, void* pContext);
    // Appends the record (the queue owns it from here) and returns the wake-up's result, 0
    // when none was needed; kClosed when not open (the record is freed).
    int Post(AudioEventRecord* pRecord);
    // All queued records, oldest first, linked through pNext; the caller frees them.
    AudioEventRecord* TakeAll();
    // Stops accepting and frees what is queued.
    void Close();

private:
    std::mutex m_mutex;
    AudioEventRecord* m_pHead = nullptr;
    AudioEventRecord** m_ppTail = &m_pHead;
    bool m_bOpen = false;
    WakeFunction m_wake = nullptr;
    void* m_pWakeContext = nullptr;
};

// Lives for the process: library threads may post while it exits.
extern CAudioEventQueue& g_audioEvents;

// The callback given to the library with every open. Any thread.
int32_t SONOLUX_CALL OnAudioOutEvent(uint32_t hAudioOut, void* user, int32_t nEvent,
                                     const void* data, int32_t nDataLen);

// The playback clock of one sound.
struct AudioOutState {
    uint32_t dwBytesPerSec;
    int32_t nLastEvent;  // 0 before the first start, then kSonoluxEventStart or kSonoluxEventEnd
    double dPlayedMs;
    uint32_t dwBaseMs;
};

// One entry per handle opened and not closed. Each loop thread has its own: the sounds it
// opened.
extern thread_local std::map<uint32_t, AudioOutState> g_audioStates;

// The handle's clock, or null when the handle has no entry (with a debug message, the first
// time for that handle).
AudioOutState* FindAudioState(uint32_t hAudioOut);

double BytesToMs(uint32_t bytes, uint32_t rate);

// What the JS event function receives for one event.
struct AudioDelivery {
    int nArgs;  // 0: nothing to deliver; 1: (nCode); 2: (nCode, nPosition)
    int32_t nCode;
    int32_t nPosition;
};

// Updates the sound's clock for the record and says what to deliver. Loop thread.
AudioDelivery HandleAudioEvent(const AudioEventRecord& record);
