// Delivery of audio events to the JS event function of the thread that opened the sound,
// on that thread's loop.
#pragma once

#include <node.h>
#include <stdint.h>

// Node 6 runs one environment, in one thread, for the whole process and has no cleanup
// hooks; later hosts (ADDON_PER_THREAD) run workers, whose environments end before the
// process, and load brisola in each thread (context-aware) with each its own state.

// Binds the calling (loop) thread's wake-up to its loop and opens g_audioEvents. Once per
// thread; the environment's teardown closes the thread's wake-up, the last one
// g_audioEvents.
void BindAudioEvents(v8::Isolate* isolate, v8::Local<v8::Context> context);
// The function every event of every sound of this thread goes to (g_eventCallback).
void SetEventCallback(v8::Isolate* isolate, v8::Local<v8::Function> callback);

// Around the library's open on a loop thread: from EndSoundOpen on, the events of
// `hAudioOut` (those the library reported during the open too) reach this thread.
void BeginSoundOpen();
void EndSoundOpen(uint32_t hAudioOut);
// After a close, or UnInitSonolux: later events of the sound (of every sound of this
// thread) have no owner and are dropped.
void ForgetSound(uint32_t hAudioOut);
void ForgetAllSounds();
