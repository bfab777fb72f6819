// What brisola's JS functions do once their arguments have passed: the calls into the
// Sonolux library and the core's bookkeeping around them. Plain C++, on the loop thread of
// `pLoop` (the calling thread's part of the core, null when it has none).
#pragma once

#include <stdint.h>

class CAudioCore;
struct CAudioLoop;

bool InitAudio();
// The library's UnInitSonolux, then every clock of the thread is forgotten.
void UnInitAudio(CAudioCore& core, CAudioLoop* pLoop);
// Opens through the library with CAudioCore::OnAudioOutEvent and `user`; a zeroed clock
// for whatever handle came back (an existing one stays as it was), and its events go to
// pLoop from then on.
uint32_t OpenSound(CAudioCore& core, CAudioLoop* pLoop, int32_t device, const char16_t* path,
                   void* user);
// When *pHandle is not 0: the library's close, then *pHandle = 0, then the clock erased.
void CloseSound(CAudioCore& core, CAudioLoop* pLoop, uint32_t* pHandle);
bool PlaySound(uint32_t hAudioOut, int32_t flag);
bool SetSoundSpeed(uint32_t hAudioOut, int32_t speed);
// On success the clock's base becomes `position` (or `start`).
bool SeekSound(CAudioCore& core, CAudioLoop* pLoop, uint32_t hAudioOut, int32_t position);
bool SetSoundRange(CAudioCore& core, CAudioLoop* pLoop, uint32_t hAudioOut, int32_t start,
                   int32_t bound);
bool SetSoundEventMask(uint32_t hAudioOut, uint32_t mask);
uint32_t SoundWholeDuration(uint32_t hAudioOut);

// UTF-8 to a new NUL-terminated UTF-16 buffer (free with delete[]). 0 on success, otherwise
// an HRESULT-style code and *pOut is null.
uint32_t Utf8ToWide(const char* text, char16_t** pOut);
