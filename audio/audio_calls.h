// What brisola's JS functions do once their arguments have passed: the calls into the
// Sonolux library and the bookkeeping of g_audioStates around them. Plain C++, loop thread.
#pragma once

#include <stdint.h>

bool InitAudio();
// The library's UnInitSonolux, then every clock is forgotten.
void UnInitAudio();
// Opens through the library with OnAudioOutEvent and `user`; inserts a zeroed clock for
// whatever handle came back (an existing entry stays as it was).
uint32_t OpenSound(int32_t device, const char16_t* path, void* user);
// When *pHandle is not 0: the library's close, then *pHandle = 0, then the clock erased.
void CloseSound(uint32_t* pHandle);
bool PlaySound(uint32_t hAudioOut, int32_t flag);
bool SetSoundSpeed(uint32_t hAudioOut, int32_t speed);
// On success the clock's base becomes `position` (or `start`).
bool SeekSound(uint32_t hAudioOut, int32_t position);
bool SetSoundRange(uint32_t hAudioOut, int32_t start, int32_t bound);
bool SetSoundEventMask(uint32_t hAudioOut, uint32_t mask);
uint32_t SoundWholeDuration(uint32_t hAudioOut);

// UTF-8 to a new NUL-terminated UTF-16 buffer (free with delete[]). 0 on success, otherwise
// an HRESULT-style code and *pOut is null.
uint32_t Utf8ToWide(const char* text, char16_t** pOut);
