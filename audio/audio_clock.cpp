// The playback clocks and the position arithmetic.
#include "audio_clock.h"

#include <cmath>

#include "audio_diagnostic.h"
#include "platform.h"
#include "sonolux.h"

void CAudioClocks::Add(uint32_t hAudioOut) {
    m_states.emplace(hAudioOut, AudioOutState{});
}

void CAudioClocks::Erase(uint32_t hAudioOut) {
    m_states.erase(hAudioOut);
}

void CAudioClocks::Clear() {
    m_states.clear();
}

AudioOutState* CAudioClocks::Find(uint32_t hAudioOut) {
    auto it = m_states.find(hAudioOut);
    if (it == m_states.end()) {
        // A closed sound's late events all miss: one message per handle is enough. Handles
        // are not reused, so the set is only bounded against a very long run.
        if (m_reported.size() >= 4096)
            m_reported.clear();
        // The text, spelling included, is the one the application's debugger logs have
        // always shown for this case, and what their readers search for.
        if (m_reported.insert(hAudioOut).second)
            platform::DebugOutput("brisola", "UvCallabck: catch out_of_range exception.");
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

AudioDelivery CAudioClocks::HandleAudioEvent(const AudioEventRecord& record) {
    AudioDelivery delivery{0, record.nEvent, 0, record.hAudioOut};
    AudioOutState* state = Find(record.hAudioOut);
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
