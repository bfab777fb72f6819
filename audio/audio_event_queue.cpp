// The event queue between the library's threads and the loop threads.
#include "audio_event_queue.h"

void CAudioEventQueue::Open(WakeFunction wake, void* pContext) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = wake;
    m_pWakeContext = pContext;
    m_bOpen = true;
}

int CAudioEventQueue::Post(AudioEventRecord* pRecord) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bOpen) {
        lock.unlock();
        FreeAudioEventRecord(pRecord);
        return kClosed;
    }
    const bool wasEmpty = m_records.IsEmpty();
    m_records.Append(pRecord);
    // A non-empty queue already has a wake-up on its way: the consumer takes everything.
    return wasEmpty && m_wake != nullptr ? m_wake(m_pWakeContext) : 0;
}

AudioEventRecord* CAudioEventQueue::TakeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.TakeAll();
}

void CAudioEventQueue::Close() {
    AudioEventRecord* records = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = false;
        m_wake = nullptr;
        records = m_records.TakeAll();
    }
    FreeRecords(records);
}
