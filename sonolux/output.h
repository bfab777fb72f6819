// Where a sound's PCM goes: the ALSA playback device, or a null output that consumes the
// audio in real time so a machine without a sound card keeps the same clock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace sonolux {

class COutput {
public:
    virtual ~COutput() = default;
    // Plays interleaved 16-bit frames; returns when the device has taken them (the null
    // output: when they would have finished playing). False when the device failed.
    virtual bool Write(const int16_t* pFrames, size_t nFrames) = 0;
    // Waits until everything written has been played.
    virtual void Finish() = 0;
    // Playback stops for a while (pause, seek): what is queued may be dropped.
    virtual void Interrupt() = 0;
    // From any thread: the sound is closing, so Write and Finish return without waiting
    // from now on.
    virtual void Cancel() = 0;
};

// Opens `device` (kSonoluxDefaultDevice, kSonoluxNullDevice, or 0 to count - 1) for the
// given format. Falls back to the null output when the device does not open; null only
// for a device number that names no device.
std::unique_ptr<COutput> OpenOutput(int32_t device, unsigned nRate, unsigned nChannels);

// For the fuzzer: the null output consumes audio at once instead of in real time.
void SetNullOutputRealTime(bool bRealTime);

}  // namespace sonolux
