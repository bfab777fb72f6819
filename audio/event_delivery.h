// Delivery of audio events to the one JS event function, on the loop thread.
#pragma once

#include <node.h>

// Node 6 runs one environment for the whole process and has no cleanup hooks; later hosts
// end environments (workers) before the process and clean up after each.
#define BRISOLA_CLEANUP_HOOKS (NODE_MAJOR_VERSION >= 12)

// Binds the wake-up to the loop of the calling (loop) thread and opens g_audioEvents.
// Once per process; the environment's teardown closes both.
void BindAudioEvents(v8::Isolate* isolate, v8::Local<v8::Context> context);
// The function every event of every sound goes to (g_eventCallback).
void SetEventCallback(v8::Isolate* isolate, v8::Local<v8::Function> callback);
