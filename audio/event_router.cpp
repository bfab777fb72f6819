// The router of audio events between loop threads.
#include "event_router.h"

#include <algorithm>

namespace {

int WakeRouter(void* pContext) {
    return static_cast<CAudioEventRouter*>(pContext)->WakeAll();
}

}  // namespace

// Lock order: m_mutex, then the inbox's lock, then m_wakeMutex.
void CAudioEventRouter::AddConsumer(CEventConsumer* pConsumer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    {
        std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
        m_wakeList.push_back(pConsumer);
    }
    if (++m_nConsumers == 1)
        m_inbox.Open(WakeRouter, this);
}

void CAudioEventRouter::RemoveConsumer(CEventConsumer* pConsumer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ForgetAllLocked(pConsumer);
    FreeRecords(pConsumer->events.TakeAll());
    if (--m_nConsumers == 0) {
        m_inbox.Close();
        FreeRecords(m_waiting.TakeAll());
    }
    std::lock_guard<std::mutex> wakeLock(m_wakeMutex);
    m_wakeList.erase(std::remove(m_wakeList.begin(), m_wakeList.end(), pConsumer),
                     m_wakeList.end());
}

int CAudioEventRouter::WakeAll() {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    int result = 0;
    for (CEventConsumer* consumer : m_wakeList) {
        const int rc = consumer->wake(consumer->pWakeContext);
        if (result == 0)
            result = rc;
    }
    return result;
}

void CAudioEventRouter::HandAll(AudioEventRecord* records, CEventConsumer* self) {
    while (records != nullptr) {
        AudioEventRecord* next = records->pNext;
        Hand(records, self);
        records = next;
    }
}

void CAudioEventRouter::Hand(AudioEventRecord* pRecord, CEventConsumer* self) {
    auto it = m_owners.find(pRecord->hAudioOut);
    if (it != m_owners.end()) {
        it->second->events.Append(pRecord);
        if (it->second != self)
            it->second->wake(it->second->pWakeContext);
    } else if (m_nOpening > 0) {
        m_waiting.Append(pRecord);
    } else if (self != nullptr) {
        self->events.Append(pRecord);
    } else {
        FreeAudioEventRecord(pRecord);
    }
}

AudioEventRecord* CAudioEventRouter::Take(CEventConsumer* self) {
    // Taken and handed over under one lock: a second consumer that takes later records
    // cannot hand them over before these.
    std::lock_guard<std::mutex> lock(m_mutex);
    HandAll(m_inbox.TakeAll(), self);
    return self->events.TakeAll();
}

void CAudioEventRouter::BeginOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nOpening;
}

void CAudioEventRouter::EndOpen(uint32_t hAudioOut, CEventConsumer* self) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_nOpening;
        if (self != nullptr)
            m_owners[hAudioOut] = self;
        // What waited is handed again: the new sound's events go to `self`; with no open
        // left under way, the rest has no owner.
        HandAll(m_waiting.TakeAll(), self);
        wake = self != nullptr && !self->events.IsEmpty();
    }
    if (wake)
        self->wake(self->pWakeContext);  // handled in a later turn of the loop, as always
}

void CAudioEventRouter::Forget(uint32_t hAudioOut, CEventConsumer* self) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_owners.find(hAudioOut);
    if (it != m_owners.end() && it->second == self)
        m_owners.erase(it);
}

void CAudioEventRouter::ForgetAll(CEventConsumer* self) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ForgetAllLocked(self);
}

void CAudioEventRouter::ForgetAllLocked(CEventConsumer* self) {
    for (auto it = m_owners.begin(); it != m_owners.end();) {
        it = it->second == self ? m_owners.erase(it) : std::next(it);
    }
}
