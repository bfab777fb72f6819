// The JS side of audio events. The library's threads post every event into the core's
// inbox; each thread that loaded brisola (the main thread, each worker) has one libuv async
// handle bound to its loop, its own event function and its part of the core. At each
// wake-up a thread takes its events from the core, which routes what the inbox holds in the
// same step, and calls its stored JS function through node::MakeCallback for each, in the
// order the library signalled them: (code, position or undefined, the sound's CAuEngine or
// undefined).
#include "event_delivery.h"

#include <nan.h>
#include <uv.h>

#include <map>

#include "addon_module.h"
#include "audio_core.h"
#include "audio_diagnostic.h"

namespace {

using v8::Context;
using v8::Function;
using v8::Global;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

// One thread's delivery. Its V8 handles and async handle are touched on its thread only.
struct CThreadDelivery {
    Isolate* pIsolate = nullptr;
    uv_async_t* pAsync = nullptr;
    Global<Context> context;
    Global<Function> eventCallback;                // g_eventCallback of this thread
    Nan::AsyncResource* pAsyncResource = nullptr;  // the async context events run in
    CAudioLoop* pLoop = nullptr;                   // its part of the core
    // The CAuEngine object of each open sound, weak: emptied when it is collected.
    std::map<uint32_t, Global<Object>> engines;
};

// The calling thread's delivery; null before BindAudioEvents. Node 6 has one thread.
thread_local CThreadDelivery* g_pDelivery = nullptr;

CAudioCore& g_audioCore = *new CAudioCore();

int WakeLoop(void* pContext) {
    return uv_async_send(static_cast<uv_async_t*>(pContext));
}

void EngineCollected(const v8::WeakCallbackInfo<Global<Object>>& info) {
    info.GetParameter()->Reset();
}

void EmitAudioEvent(CThreadDelivery& delivery, const AudioDelivery& event) {
    Isolate* isolate = delivery.pIsolate;
    HandleScope scope(isolate);
    if (delivery.eventCallback.IsEmpty() || delivery.context.IsEmpty()) {
        AUDIO_DIAGNOSTIC("no event function to deliver to");
        return;
    }
    Local<Function> callback = delivery.eventCallback.Get(isolate);
    Local<Context> context = delivery.context.Get(isolate);
    Context::Scope contextScope(context);
    Local<Value> undefined = v8::Undefined(isolate);
    Local<Value> engine = undefined;
    auto it = delivery.engines.find(event.hAudioOut);
    if (it != delivery.engines.end() && !it->second.IsEmpty())
        engine = it->second.Get(isolate);
    // A function reading only the first argument, or the first two of event 4, sees what
    // it always has; the position stays undefined for the other events.
    Local<Value> argv[3] = {
        Integer::New(isolate, event.nCode),
        event.nArgs == 2 ? Local<Value>(Integer::New(isolate, event.nPosition)) : undefined,
        engine};
    // MakeCallback runs queued ticks and promise jobs afterwards; a throw is left to the
    // host's uncaught-exception handling.
    Nan::MaybeLocal<Value> ignored =
        delivery.pAsyncResource->runInAsyncScope(context->Global(), callback, 3, argv);
    (void)ignored;
}

// libuv merges sends, so each wake-up takes everything handed to this thread.
void UvCallback(uv_async_t* async) {
    CThreadDelivery* self = static_cast<CThreadDelivery*>(async->data);
    if (self->pLoop == nullptr)
        return;
    AudioEventRecord* mine = g_audioCore.TakeEvents(self->pLoop);
    while (mine != nullptr) {
        AudioEventRecord* next = mine->pNext;
        const AudioDelivery delivery = self->pLoop->clocks.HandleAudioEvent(*mine);
        FreeAudioEventRecord(mine);
        if (delivery.nArgs > 0)
            EmitAudioEvent(*self, delivery);
        mine = next;
        // The event function may have ended this thread's delivery.
        if (g_pDelivery != self) {
            FreeRecords(mine);
            return;
        }
    }
}

#if ADDON_PER_THREAD
// The environment of this thread ends: its sounds' later events are dropped, its wake-up
// is closed and its V8 handles are released. The last one closes the core's inbox.
void Teardown(void*) {
    CThreadDelivery* self = g_pDelivery;
    if (self == nullptr)
        return;
    g_audioCore.Leave(self->pLoop);
    uv_close(reinterpret_cast<uv_handle_t*>(self->pAsync),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); });
    delete self->pAsyncResource;
    self->engines.clear();
    self->eventCallback.Reset();
    self->context.Reset();
    delete self;
    g_pDelivery = nullptr;
}
#else
// Node 6 closes no handles at exit: the library's threads only stop waking the loop.
void CloseAtExit(void*) {
    if (g_pDelivery != nullptr) {
        g_audioCore.Leave(g_pDelivery->pLoop);
        g_pDelivery->pLoop = nullptr;
    }
}
#endif

}  // namespace

CAudioCore& TheAudioCore() {
    return g_audioCore;
}

CAudioLoop* ThisAudioLoop() {
    return g_pDelivery != nullptr ? g_pDelivery->pLoop : nullptr;
}

void BindAudioEvents(Isolate* isolate, Local<Context> context) {
    if (g_pDelivery != nullptr)
        return;
    uv_loop_t* loop = Nan::GetCurrentEventLoop();
    uv_async_t* async = new uv_async_t();
    if (loop == nullptr || uv_async_init(loop, async, UvCallback) != 0) {
        delete async;
        AUDIO_DIAGNOSTIC("the event wake-up could not be bound to the loop");
        return;
    }
    uv_unref(reinterpret_cast<uv_handle_t*>(async));  // playing sounds do not keep the process
    CThreadDelivery* self = new CThreadDelivery();
    self->pIsolate = isolate;
    self->pAsync = async;
    async->data = self;
    self->context.Reset(isolate, context);
    self->pAsyncResource = new Nan::AsyncResource("brisola:AudioEvent");
    g_pDelivery = self;
    self->pLoop = g_audioCore.Join(WakeLoop, async);
#if ADDON_PER_THREAD
    node::AddEnvironmentCleanupHook(isolate, Teardown, nullptr);
#else
    node::AtExit(CloseAtExit);  // once: node 6 binds in its one thread only
#endif
}

void SetEventCallback(Isolate* isolate, Local<Function> callback) {
    if (g_pDelivery != nullptr)
        g_pDelivery->eventCallback.Reset(isolate, callback);
}

void SetSoundEngine(Isolate* isolate, uint32_t hAudioOut, Local<Object> engine) {
    if (g_pDelivery == nullptr)
        return;
    Global<Object>& held = g_pDelivery->engines[hAudioOut];
    held.Reset(isolate, engine);
    held.SetWeak(&held, EngineCollected, v8::WeakCallbackType::kParameter);
}

void ForgetSoundEngine(uint32_t hAudioOut) {
    if (g_pDelivery != nullptr)
        g_pDelivery->engines.erase(hAudioOut);
}

void ForgetAllSoundEngines() {
    if (g_pDelivery != nullptr)
        g_pDelivery->engines.clear();
}
