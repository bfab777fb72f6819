// Delivery of audio events to the JS event function of the thread that opened the sound,
// on that thread's loop, with the sound's CAuEngine object.
#pragma once

#include <node.h>
#include <stdint.h>

class CAudioCore;
struct CAudioLoop;

// Node 6 runs one environment, in one thread, for the whole process and has no cleanup
// hooks; later hosts (ADDON_PER_THREAD) run workers, whose environments end before the
// process, and load brisola in each thread (context-aware) with each its own state.

// The process's core. Held for the process: library threads may post while it exits.
CAudioCore& TheAudioCore();
// The calling thread's part of the core; null before BindAudioEvents, or when it failed.
CAudioLoop* ThisAudioLoop();

// Binds the calling (loop) thread's wake-up to its loop and joins the core. Once per
// thread; the environment's teardown closes the thread's wake-up and leaves the core.
void BindAudioEvents(v8::Isolate* isolate, v8::Local<v8::Context> context);
// The function every event of every sound of this thread goes to (g_eventCallback).
void SetEventCallback(v8::Isolate* isolate, v8::Local<v8::Function> callback);

// The object the events of `hAudioOut` name from now on, held weakly: once it has been
// collected they name none (undefined). Forgotten with the sound's close (every sound's
// with UnInitSonolux).
void SetSoundEngine(v8::Isolate* isolate, uint32_t hAudioOut, v8::Local<v8::Object> engine);
void ForgetSoundEngine(uint32_t hAudioOut);
void ForgetAllSoundEngines();
