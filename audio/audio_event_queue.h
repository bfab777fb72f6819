// The locked first-in-first-out queue that carries audio events from the library's
// threads to the loop threads.
#pragma once

#include <mutex>

#include "audio_event_record.h"

// Many threads post, a consumer takes everything at each wake-up. The wake-up is sent only
// when the queue turns non-empty, with the lock held, so it never races with Close.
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
    CRecordList m_records;
    bool m_bOpen = false;
    WakeFunction m_wake = nullptr;
    void* m_pWakeContext = nullptr;
};
