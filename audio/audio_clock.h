// The playback clock of each sound a loop thread opened: what each event does to it, and
// what the JS event function receives for the event. Loop thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>

#include "audio_event_record.h"

struct AudioOutState {
    uint32_t dwBytesPerSec;
    int32_t nLastEvent;  // 0 before the first start, then kSonoluxEventStart or kSonoluxEventEnd
    double dPlayedMs;
    uint32_t dwBaseMs;
};

// What the JS event function receives for one event.
struct AudioDelivery {
    int nArgs;  // 0: nothing to deliver; 1: (nCode); 2: (nCode, nPosition)
    int32_t nCode;
    int32_t nPosition;
    uint32_t hAudioOut;  // the sound the event belongs to
};

double BytesToMs(uint32_t bytes, uint32_t rate);

// One entry per handle opened on the thread and not closed since.
class CAudioClocks {
public:
    // A zeroed clock for the handle; an existing one stays as it was.
    void Add(uint32_t hAudioOut);
    void Erase(uint32_t hAudioOut);
    void Clear();
    size_t Size() const { return m_states.size(); }
    // The handle's clock, or null when the handle has no entry (with a debug message, the
    // first time for that handle).
    AudioOutState* Find(uint32_t hAudioOut);
    // Updates the sound's clock for the record and says what to deliver.
    AudioDelivery HandleAudioEvent(const AudioEventRecord& record);

private:
    std::map<uint32_t, AudioOutState> m_states;
    std::set<uint32_t> m_reported;  // handles whose miss has been reported
};
