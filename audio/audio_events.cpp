// Event records, the event queue, the playback clocks and the position arithmetic.
#include "audio_events.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "platform.h"

void ReportDiagnostic(const char* file, int line, const char* text) {
    char message[512];
    std::snprintf(message, sizeof message, "brisola: %s(%d): %s\n", file, line, text);
    platform::DebugOutput(message);
}

AudioEventRecord* NewAudioEventRecord(uint32_t hAudioOut, int32_t nEvent, const void* data,
                                      int32_t nDataLen) {
    const size_t payload = nDataLen > 0 ? static_cast<size_t>(nDataLen) : 0;
    void* block = std::malloc(sizeof(AudioEventRecord) + payload);
    if (block == nullptr)
        return nullptr;
    AudioEventRecord* record = new (block) AudioEventRecord();
    record->pNext = nullptr;
    record->hAudioOut = hAudioOut;
    record->nEvent = nEvent;
    record->nDataLen = nDataLen;
    record->pData = nullptr;
    if (payload > 0) {
        uint8_t* copy = static_cast<uint8_t*>(block) + sizeof(AudioEventRecord);
        std::memcpy(copy, data, payload);
        record->pData = copy;
    }
    return record;
}

void FreeAudioEventRecord(AudioEventRecord* pRecord) {
    std::free(pRecord);
}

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
    pRecord->pNext = nullptr;
    const bool wasEmpty = m_pHead == nullptr;
    *m_ppTail = pRecord;
    m_ppTail = &pRecord->pNext;
    // A non-empty queue already has a wake-up on its way: the consumer takes everything.
    return wasEmpty && m_wake != nullptr ? m_wake(m_pWakeContext) : 0;
}

AudioEventRecord* CAudioEventQueue::TakeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    AudioEventRecord* head = m_pHead;
    m_pHead = nullptr;
    m_ppTail = &m_pHead;
    return head;
}

void CAudioEventQueue::Close() {
    AudioEventRecord* head = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = false;
        m_wake = nullptr;
        head = m_pHead;
        m_pHead = nullptr;
        m_ppTail = &m_pHead;
    }
    while (head != nullptr) {
        AudioEventRecord* next = head->pNext;
        FreeAudioEventRecord(head);
        head = next;
    }
}

CAudioEventQueue& g_audioEvents = *new CAudioEventQueue();

int32_t SONOLUX_CALL OnAudioOutEvent(uint32_t hAudioOut, void*, int32_t nEvent, const void* data,
                                     int32_t nDataLen) {
    AudioEventRecord* record = NewAudioEventRecord(hAudioOut, nEvent, data, nDataLen);
    if (record == nullptr)
        return -ENOMEM;  // nothing to post; the library only sees the code
    return g_audioEvents.Post(record);
}

thread_local std::map<uint32_t, AudioOutState> g_audioStates;

AudioOutState* FindAudioState(uint32_t hAudioOut) {
    auto it = g_audioStates.find(hAudioOut);
    if (it == g_audioStates.end()) {
        // A closed sound's late events all miss: one message per handle is enough. Handles
        // are not reused, so the set is only bounded against a very long run.
        thread_local std::set<uint32_t> reported;
        if (reported.size() >= 4096)
            reported.clear();
        // The text, spelling included, is the one the application's debugger logs have
        // always shown for this case, and what their readers search for.
        if (reported.insert(hAudioOut).second)
            platform::DebugOutput("UvCallabck: catch out_of_range exception.");
        return nullptr;
    }
    return &it->second;
}

double BytesToMs(uint32_t bytes, uint32_t rate) {
    if (rate == 0)
        return 0.0;
    const uint32_t q = bytes / rate;
    const uint32_t r = bytes % rate;
    return static_cast<double>(static_cast<uint32_t>(q * 1000u)) +
           (static_cast<double>(r) / static_cast<double>(rate)) * 1000.0;
}

namespace {

// The low 32 bits of the position truncated toward zero, as a signed value. The played
// time and the base are never negative, so this is the whole part modulo 2^32, which
// fmod gives exactly at any magnitude.
int32_t PositionMs(const AudioOutState& state) {
    const double position = state.dPlayedMs + 0.5 + static_cast<double>(state.dwBaseMs);
    const double low = std::fmod(std::trunc(position), 4294967296.0);
    return static_cast<int32_t>(static_cast<uint32_t>(low));
}

uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

AudioDelivery HandleAudioEvent(const AudioEventRecord& record) {
    AudioDelivery delivery{0, record.nEvent, 0};
    AudioOutState* state = FindAudioState(record.hAudioOut);
    if (state == nullptr)
        return delivery;
    switch (record.nEvent) {
        case kSonoluxEventStart:
            state->dPlayedMs = 0;
            if (record.nDataLen == 18) {
                state->dwBytesPerSec = ReadLe32(record.pData + 8);  // WAVEFORMATEX nAvgBytesPerSec
                state->nLastEvent = kSonoluxEventStart;
            } else {
                AUDIO_DIAGNOSTIC("event 1 without an 18-byte wave format");
            }
            break;
        case kSonoluxEventPlayed:
            state->dPlayedMs +=
                BytesToMs(static_cast<uint32_t>(record.nDataLen), state->dwBytesPerSec);
            break;
        case kSonoluxEventEnd:
            state->nLastEvent = kSonoluxEventEnd;
            break;
        default:
            break;
    }
    if (record.nEvent != kSonoluxEventPlayed) {
        delivery.nArgs = 1;
    } else if (state->nLastEvent != kSonoluxEventEnd) {
        delivery.nArgs = 2;
        delivery.nPosition = PositionMs(*state);
    }
    return delivery;
}
