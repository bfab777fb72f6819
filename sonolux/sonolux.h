// The Sonolux audio library's interface: open a sound file, play it on an output device
// on a thread of its own, and report playback events through a callback.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
// CMake defines sonolux_EXPORTS while it builds the DLL itself; a library linked in
// statically (a stand-in) defines SONOLUX_STATIC for itself and its users.
#if defined(SONOLUX_STATIC)
#define SONOLUX_API
#elif defined(sonolux_EXPORTS)
#define SONOLUX_API __declspec(dllexport)
#else
#define SONOLUX_API __declspec(dllimport)
#endif
#define SONOLUX_CALL __stdcall
#else
#define SONOLUX_API __attribute__((visibility("default")))
#define SONOLUX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Event codes passed to the callback.
enum {
    kSonoluxEventStart = 1,   // playback (re)starts; data: 18-byte WAVEFORMATEX of the audio
    kSonoluxEventPause = 2,   // playback paused; no data
    kSonoluxEventResume = 3,  // playback resumed after a pause; no data
    kSonoluxEventPlayed = 4,  // length = bytes of the sound's own format just played
    kSonoluxEventEnd = 5,     // the sound or its play range ended
    kSonoluxEventError = 6,   // decoding or output failed; data: NUL-terminated UTF-8 text
};

// Event mask: bit (code - 1) selects code. New sounds report everything.
#define SONOLUX_EVENT_BIT(code) (1u << ((code)-1))
#define SONOLUX_EVENTS_ALL 0xFFFFFFFFu

// Device numbers: the default output, or the null output that only keeps time. 0 to
// count - 1 name the playback devices in the order the platform counts them.
enum { kSonoluxDefaultDevice = -1, kSonoluxNullDevice = -2 };

// Speed is in percent of the normal tempo; pitch is kept.
enum { kSonoluxSpeedNormal = 100, kSonoluxSpeedMin = 25, kSonoluxSpeedMax = 400 };

// Called on the sound's playback thread (or on the thread of the call that caused the
// event). `data` points at `length` readable bytes whenever `length` is above 0; it is
// valid during the call only. The result is not used.
typedef int32_t(SONOLUX_CALL* SonoluxEventCallback)(uint32_t hAudioOut, void* user, int32_t event,
                                                    const void* data, int32_t length);

// Every function answers non-zero for success unless it says otherwise.
SONOLUX_API int32_t SONOLUX_CALL InitSonolux(void);
// Closes every open sound (waiting for its thread).
SONOLUX_API int32_t SONOLUX_CALL UnInitSonolux(void);
// Opens `path` (NUL-terminated UTF-16) paused at its start. Returns the sound's handle,
// or 0 when the file cannot be decoded or the device number is unknown.
SONOLUX_API uint32_t SONOLUX_CALL AudioOutFileOpen(int32_t device, const char16_t* path,
                                                   SonoluxEventCallback callback, void* user);
// Stops the sound's thread, waits for it, and forgets the handle.
SONOLUX_API int32_t SONOLUX_CALL AudioOutClose(uint32_t hAudioOut);
// flag 0 plays, 1 pauses.
SONOLUX_API int32_t SONOLUX_CALL AudioOutPlay(uint32_t hAudioOut, int32_t flag);
SONOLUX_API int32_t SONOLUX_CALL AudioOutSetSpeed(uint32_t hAudioOut, int32_t speed);
// Moves to `position` ms (0 to the whole duration) and reports event 1 before returning.
SONOLUX_API int32_t SONOLUX_CALL AudioOutSeek(uint32_t hAudioOut, int32_t position);
// Plays from `start` ms up to `bound` ms (a negative bound: to the end); moves to start.
SONOLUX_API int32_t SONOLUX_CALL AudioOutSetDuration(uint32_t hAudioOut, int32_t start,
                                                     int32_t bound);
SONOLUX_API int32_t SONOLUX_CALL AudioOutSetEventMask(uint32_t hAudioOut, uint32_t mask);
// The sound's whole duration in ms; 0 for an unknown handle.
SONOLUX_API uint32_t SONOLUX_CALL AudioOutGetWholeDuration(uint32_t hAudioOut);

#ifdef __cplusplus
}
#endif
